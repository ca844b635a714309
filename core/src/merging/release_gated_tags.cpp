// Cuts release-gated elements out of a metadata document in one forward pass.
#include "merging/release_gated_tags.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "merging/metadata_edits.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {

namespace {

// `strip_release_gated_tags` finds a rule by `metadata_type` with `std::ranges::find`, so the
// first rule of a type is the one used. Its `tag` names the top-level element to look at, and its
// `value` is the text that gets the element cut.
constexpr std::array<ReleaseGatedRule, 2> kReleaseGatedRules = {{
    {"ExpressionSetDefinition", "usageSubtype", "RevenueCloud"},
    {"PricingRecipe", "pricingUsageSubType", "RevenueCloud"},
}};

// One top-level element with the gated tag. `value` is its raw text. The range runs from the '<'
// of its start tag to `reader.position()` after its end tag, in body offsets.
struct Candidate {
  std::string value;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The gated element being read: the offset of its start tag and the raw text gathered so far.
struct GatedCapture {
  std::size_t start = 0;
  std::string value;
};

std::string wrong_root(std::string_view metadata_type) {
  return fmt::format("root element must be {}", metadata_type);
}

// The gated tag's candidates with positions in the body.
std::expected<std::vector<Candidate>, std::string> read_candidates(std::string_view body,
                                                                   const ReleaseGatedRule& rule) {
  xml::PullReader reader(body);
  std::vector<Candidate> candidates;
  std::optional<GatedCapture> capture;
  // 0 is outside the root, 1 is inside the root, 2 is inside one of the root's direct children,
  // and deeper values are inside those children.
  std::size_t depth = 0;
  bool root_seen = false;
  bool root_closed = false;
  xml::Event current;
  while (reader.next_into(current)) {
    const std::size_t before = current.begin;
    const bool named_like_root =
        current.is_element_start() && metadata_local_name(current) == rule.metadata_type;
    switch (current.kind) {
    case xml::EventKind::StartTag:
      if (depth == 0) {
        if (!named_like_root) {
          return std::unexpected(wrong_root(rule.metadata_type));
        }
        root_seen = true;
      } else if (depth == 1 && !capture && metadata_local_name(current) == rule.tag) {
        capture = GatedCapture{before, {}};
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      // A self-closing root of the right name is a whole document without children, not a
      // missing root: it simply holds nothing to remove.
      if (depth == 0) {
        if (!named_like_root) {
          return std::unexpected(wrong_root(rule.metadata_type));
        }
        root_seen = true;
        root_closed = true;
      }
      break;
    // Only text directly inside the captured child is gathered, as `current.raw`. Text of elements
    // nested inside it is not included, so the comparison is against the child's own text as
    // written.
    case xml::EventKind::Text:
      if (depth == 2 && capture) {
        capture->value.append(current.raw);
      }
      break;
    case xml::EventKind::EndTag:
      // Closing a direct child turns its capture into a candidate whose end is the reader position
      // just past the end tag.
      if (depth == 2) {
        if (capture) {
          candidates.push_back({std::move(capture->value), capture->start, reader.position()});
          capture.reset();
        }
        depth = 1;
      } else if (depth > 2) {
        --depth;
      } else {
        root_closed = true;
        depth = 0;
      }
      break;
    default:
      break;
    }
  }
  // The loop stops at the end of input and also when the tokenizer fails. The failure is reported
  // first, so its description is not hidden behind the root checks.
  if (const auto& failure = reader.failure()) {
    return std::unexpected(failure->description);
  }
  if (!root_seen) {
    return std::unexpected(wrong_root(rule.metadata_type));
  }
  if (!root_closed) {
    return std::unexpected(std::string(kGatedDocumentNotClosed));
  }
  return candidates;
}

} // namespace

std::expected<std::optional<ReleaseGatedRemoval>, std::string>
strip_release_gated_tags(std::string_view text, std::string_view metadata_type) {
  // A type with no rule returns nothing before any check, so even a text that is not UTF-8 passes
  // through untouched.
  const auto rule =
      std::ranges::find(kReleaseGatedRules, metadata_type, &ReleaseGatedRule::metadata_type);
  if (rule == kReleaseGatedRules.end()) {
    return std::nullopt;
  }
  if (auto valid = check_document_utf8(text); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // Candidate positions are relative to the body, and `offset` moves them into `text`. Copying
  // starts at 0, so the byte-order marks stay in the output.
  const std::size_t offset = byte_order_mark_prefix(text).size();
  auto candidates = read_candidates(text.substr(offset), *rule);
  if (!candidates) {
    return std::unexpected(std::move(candidates.error()));
  }
  // `tag` and `value` view the constexpr rule strings, so they stay valid after the call.
  ReleaseGatedRemoval removal{{}, rule->tag, rule->value, 0};
  removal.text.reserve(text.size());
  std::size_t copied = 0;
  for (const Candidate& candidate : *candidates) {
    // Whitespace around the value is ignored: "\n  RevenueCloud \n" matches, and any other value
    // keeps its element.
    if (text::trim_white_space(candidate.value) != rule->value) {
      continue;
    }
    // Candidates come in document order, so each cut lies after the text already copied. The bytes
    // between the previous cut and this one are appended, then copying skips to the cut's end.
    const CutRange cut = line_cut_range(text, offset + candidate.start, offset + candidate.end);
    removal.text.append(text.substr(copied, cut.start - copied));
    copied = cut.end;
    ++removal.removed;
  }
  // With no cut made, the partly built text is dropped and the caller keeps its own.
  if (removal.removed == 0) {
    return std::nullopt;
  }
  removal.text.append(text.substr(copied));
  return removal;
}

} // namespace quillmark::merging
