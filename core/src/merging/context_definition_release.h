// The release version of a ContextDefinition document: where it stands, dotted versions, and
// lowering a version higher than the target's to the target's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::merging {

struct ReleaseVersionLocation {
  // Trimmed of white space.
  std::string text;
  // The whole content between the tags, white space included, in the full text (leading
  // byte-order marks included).
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ReleaseVersionLocation&, const ReleaseVersionLocation&) = default;
};

inline constexpr std::string_view kContextDefinitionUnclosed =
    "the context definition document has no closing root element";

// The first top-level `releaseVersion`, or none.
std::expected<std::optional<ReleaseVersionLocation>, std::string>
read_context_definition_release_version(std::string_view text);

// "60.0" is {60, 0}; none for anything but dot-separated runs of ASCII digits that fit 64 bits.
std::optional<std::vector<std::uint64_t>> parse_dotted_version(std::string_view text);

struct ReleaseVersionRewrite {
  std::string text;
  // The document's version as read, trimmed.
  std::string former_version;
  // The target's version, trimmed, exactly as it now stands in the document.
  std::string new_version;
};

// The document with its release version lowered to `target_version` when the document's is
// higher; none when it is not, or when either version is not a dotted version.
std::expected<std::optional<ReleaseVersionRewrite>, std::string>
rewrite_release_version(std::string_view text, std::string_view target_version);

} // namespace quillmark::merging
