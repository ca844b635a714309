// Reading a package.xml manifest into its types sections.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::manifests {

// Manifests are small; anything larger is refused before it is read.
inline constexpr std::uintmax_t kManifestSizeLimit = 5'242'880;

// One <types> element as read: its first non-blank name and its non-blank members, each trimmed
// of white space at its ends, in document order with duplicates kept.
struct ManifestSection {
  std::string name;
  std::vector<std::string> members;

  friend bool operator==(const ManifestSection&, const ManifestSection&) = default;
};

enum class ManifestReadErrorKind {
  Read,     // the file's metadata or bytes could not be read, or they are not UTF-8
  TooLarge, // longer than kManifestSizeLimit
  Parse,    // malformed XML or a manifest that breaks the manifest's rules
};

struct ManifestReadError {
  ManifestReadErrorKind kind;
  // The operating system's or UTF-8 decoder's text (Read), empty (TooLarge), or the parse text.
  std::string message;

  friend bool operator==(const ManifestReadError&, const ManifestReadError&) = default;
};

// Checks the size, reads the file (symbolic links followed) as UTF-8 and parses it.
std::expected<std::vector<ManifestSection>, ManifestReadError>
read_package_xml_file(const std::filesystem::path& path);

// The sections in document order, or the parse text: "root element must be Package" (also for
// anything but white space, comments and processing instructions beside the one root), "a types
// section has no name", "doctype is not allowed", "unexpected end of document" (also for a text
// without a root), "a member holds a control character" (one left inside a trimmed member),
// "unknown entity: {name}", a control character that XML does not allow, or the XML reader's or
// UTF-8 decoder's own text. Elements are matched by local name whatever their namespace; only
// <name> and <members> inside <types> are read.
std::expected<std::vector<ManifestSection>, std::string> parse_package_xml(std::string_view text);

} // namespace quillmark::manifests
