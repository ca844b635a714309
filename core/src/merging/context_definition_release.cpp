// Reading, comparing and lowering the release version of a ContextDefinition document.
#include "merging/context_definition_release.h"

#include <algorithm>
#include <charconv>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/simple_xml_events.h"
#include "merging/metadata_edits.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::merging {

// Depth counts open elements, so the root's children start at depth 1 and their text sits at depth
// 2. Capture starts at the first top-level releaseVersion in the metadata namespace and ends when
// its end tag brings the depth back to 1. Offsets are shifted by the length of the marks so they
// index the full text.
std::expected<std::optional<ReleaseVersionLocation>, std::string>
read_context_definition_release_version(std::string_view text) {
  const std::string_view body = documents::skip_byte_order_marks(text);
  const std::size_t shift = text.size() - body.size();
  xml::PullReader reader(body);
  std::optional<ReleaseVersionLocation> found;
  bool capturing = false;
  std::size_t capture_start = 0;
  std::string buffer;
  std::size_t depth = 0;
  bool root_closed = false;
  xml::Event e;
  while (reader.next_into(e)) {
    switch (e.kind) {
    case xml::EventKind::StartTag:
      if (depth == 1 && !found && !capturing && documents::is_metadata_namespace(e) &&
          e.local_name == "releaseVersion") {
        capturing = true;
        // The range runs from just after the start tag to the start of the end tag, so it covers
        // only the content.
        capture_start = e.end;
        buffer.clear();
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      // A self-closed root is a whole document without a release version.
      if (depth == 0) {
        root_closed = true;
      }
      break;
    case xml::EventKind::Text:
      // Each text piece is trimmed before it is joined, and the result is trimmed again when it is
      // stored; text in elements nested deeper than depth 2 is ignored.
      if (capturing && depth == 2) {
        buffer += text::trim_white_space(documents::xml_text_to_string(e.content));
      }
      break;
    case xml::EventKind::Reference:
      if (capturing && depth == 2) {
        // A reference that cannot be resolved contributes nothing to the version text.
        buffer += documents::resolve_general_reference(e.name).value_or(std::string());
      }
      break;
    case xml::EventKind::EndTag:
      // Depth stops at zero, so a stray end tag cannot wrap the count around.
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && capturing) {
        found = ReleaseVersionLocation{std::string(text::trim_white_space(buffer)),
                                       capture_start + shift, e.begin + shift};
        capturing = false;
      }
      if (depth == 0) {
        root_closed = true;
      }
      break;
    default:
      break;
    }
  }
  // A reader failure is reported ahead of an unclosed root, even if a version was already
  // captured.
  if (const auto& failure = reader.failure()) {
    return std::unexpected(documents::reader_error_detail(reader, body, *failure));
  }
  if (!root_closed) {
    return std::unexpected(std::string(kContextDefinitionUnclosed));
  }
  return found;
}

// Example: " 61.0 " is trimmed and gives {61, 0}. "61." fails on its empty last part, "1..2" fails
// on the empty middle part, and a part above the 64-bit maximum makes from_chars report an error,
// which also gives none.
std::optional<std::vector<std::uint64_t>> parse_dotted_version(std::string_view text) {
  text = text::trim_white_space(text);
  if (text.empty()) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> version;
  while (true) {
    const std::size_t point = text.find('.');
    const std::string_view part = text.substr(0, point);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) {
      return std::nullopt;
    }
    version.push_back(value);
    if (point == std::string_view::npos) {
      return version;
    }
    text.remove_prefix(point + 1);
  }
}

std::expected<std::optional<ReleaseVersionRewrite>, std::string>
rewrite_release_version(std::string_view text, std::string_view target_version) {
  auto location = read_context_definition_release_version(text);
  if (!location) {
    return std::unexpected(std::move(location.error()));
  }
  // A document without a release version has nothing to lower.
  if (!*location) {
    return std::nullopt;
  }
  const auto document = parse_dotted_version((*location)->text);
  const auto target = parse_dotted_version(target_version);
  if (!document || !target) {
    return std::nullopt;
  }
  // Missing components count as 0, so 61 and 61.0 are the same release.
  const std::size_t length = std::max(document->size(), target->size());
  // The first differing component decides. For example, 62.0 against 61 differs at index 0 with 62
  // higher, so the document is rewritten to "61"; 61.0 against 61 never differs and 60.5 against
  // 61 is lower, and both give none.
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t ours = i < document->size() ? (*document)[i] : 0;
    const std::uint64_t theirs = i < target->size() ? (*target)[i] : 0;
    if (ours == theirs) {
      continue;
    }
    if (ours < theirs) {
      return std::nullopt;
    }
    // The trimmed target replaces the whole content between the tags, including any white space
    // around the old value.
    const std::string replacement(text::trim_white_space(target_version));
    return ReleaseVersionRewrite{
        splice_text(text, (*location)->start, (*location)->end, replacement),
        std::move((*location)->text), replacement};
  }
  return std::nullopt;
}

} // namespace quillmark::merging
