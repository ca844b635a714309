// Writing one metadata file into a work folder without ever leaving it: every folder on the way
// is opened from a descriptor on the work folder without following links, so a link committed
// in a branch (a folder such as classes pointing outside the repository) cannot redirect a
// write, and a differently spelled existing name is refused on file systems that fold case.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "git/repository_error.h"
#include "platform/unique_fd.h"

namespace quillmark::git {

// The not-a-regular-file refusal naming the entry's file name; the unsafe-path text alone when
// the path has none.
RepositoryError not_regular_entry_error(const std::filesystem::path& path);

// The folder `relative` ("/"-separated, "" for the work folder itself) below the work folder,
// opened without following any link; missing folders are created (0777 before the umask) when
// `create` is set. A link or a non-folder on the way is refused as not a regular entry; a folder
// that is missing without `create` gives ENOENT in `missing`.
struct OpenedFolder {
  platform::UniqueFd fd;
  bool missing = false;
};
std::expected<OpenedFolder, RepositoryError>
open_folder_beneath(const std::filesystem::path& work_folder, std::string_view relative,
                    bool create);

// Writes (creates or truncates) the file at `relative` below the work folder.
std::expected<void, RepositoryError> write_metadata_file(const std::filesystem::path& work_folder,
                                                         std::string_view relative,
                                                         std::string_view text);

// What is at `relative`: nothing, a regular file (its text is read when `read` is set), or a
// refusal for anything else (a link included).
struct BeneathEntry {
  bool exists = false;
  std::string text;
};
std::expected<BeneathEntry, RepositoryError>
look_up_regular_file(const std::filesystem::path& work_folder, std::string_view relative,
                     bool read);

// The bytes of the regular file at `relative` as they stand (no UTF-8 check), looked up as
// `look_up_regular_file` does. A failed read is not an error here but its operating system
// error number, EFBIG when the file holds more than `limit` bytes, so that the caller words it.
struct BeneathBytes {
  bool exists = false;
  std::string bytes;
  int read_error = 0;
};
std::expected<BeneathBytes, RepositoryError>
read_regular_file_beneath(const std::filesystem::path& work_folder, std::string_view relative,
                          std::uintmax_t limit);

} // namespace quillmark::git
