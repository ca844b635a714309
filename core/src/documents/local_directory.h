// A folder of a local source tree, walked without ever following a symbolic link.
//
// A repository's working tree is not ours: a committed link may point anywhere on the machine.
// So a folder is opened once, by a handle that refuses links, and every entry below it is judged
// and read through that handle: a link swapped in after an entry was judged is refused by the
// kernel rather than followed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_conventions.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace quillmark::documents {

// Read without following a link: a link is `Other`, whatever it points at.
enum class EntryKind { RegularFile, Directory, Other };

struct DirectoryEntry {
  // The name as the file system holds it, used to open the entry.
  std::string raw_name;
  // The same name as text, every invalid UTF-8 sequence replaced by U+FFFD; name rules and
  // ordering look at this one.
  std::string name;
  EntryKind kind = EntryKind::Other;
  // The folder's path joined with the raw name, for snapshots and messages.
  std::filesystem::path path;
};

// The two failure texts of one listing: opening the folder, and obtaining one entry.
struct ListingTexts {
  std::string_view list;
  std::string_view entry;
};

class LocalDirectory {
 public:
  // Nothing when the path cannot be examined or is not a real directory (a link to one is not);
  // an `Io` error with `list_text` when it is one but cannot be opened.
  static std::expected<std::optional<LocalDirectory>, MetadataDocumentError>
  open(const std::filesystem::path& path, std::string_view list_text);

  // The same for the entry `raw_name` of this folder.
  std::expected<std::optional<LocalDirectory>, MetadataDocumentError>
  open_subdirectory(std::string_view raw_name, std::string_view list_text) const;

  // Every entry but "." and "..", in the order the system returns them. An entry whose kind
  // cannot be read is left out. Failing to start the enumeration gives `texts.list`, failing
  // to obtain an entry `texts.entry`.
  std::expected<std::vector<DirectoryEntry>, MetadataDocumentError>
  entries(ListingTexts texts) const;

  // The kind of the entry `raw_name`, read without following a link; nothing when its status
  // cannot be read.
  std::optional<EntryKind> entry_kind(std::string_view raw_name) const;

  // The whole content of the regular file `raw_name`; `Io` with `read_text` when it cannot be
  // opened without following a link, is no longer a regular file, or cannot be read.
  std::expected<std::string, MetadataDocumentError> read_file(std::string_view raw_name,
                                                              std::string_view read_text) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  LocalDirectory(platform::UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  platform::UniqueFd fd_;
  std::filesystem::path path_;
};

// The whole content of the regular file at `path`, opened without following a link at its last
// component; the operating-system error otherwise.
std::expected<std::string, platform::OsError> read_regular_file(const std::filesystem::path& path);

} // namespace quillmark::documents
