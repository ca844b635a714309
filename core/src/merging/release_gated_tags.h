// Removal of top-level elements whose value a product release gates, for the few metadata types
// that carry one; whole lines are cut and every other byte stays.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::merging {

inline constexpr std::string_view kGatedDocumentNotClosed =
    "the document has no closing root element";

struct ReleaseGatedRule {
  std::string_view metadata_type;
  std::string_view tag;
  std::string_view value;
};

// What was removed, so that the caller can report the change.
struct ReleaseGatedRemoval {
  std::string text;
  std::string_view tag;
  std::string_view value;
  std::size_t removed = 0;
};

// Nothing when the type has no rule (the text is then not read) or no element holds the gated
// value; otherwise the new text. Failures (a text that is not UTF-8, "root element must be
// {type}", the unclosed root, the tokenizer's description) leave the caller's text as it is.
std::expected<std::optional<ReleaseGatedRemoval>, std::string>
strip_release_gated_tags(std::string_view text, std::string_view metadata_type);

} // namespace quillmark::merging
