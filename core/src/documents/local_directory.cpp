// Folders and files of a local source tree, reached only through handles that refuse links.
#include "documents/local_directory.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/entry_path.h"
#include "text/utf8.h"

namespace quillmark::documents {
namespace {

// O_DIRECTORY makes the open fail on anything but a folder. O_NOFOLLOW makes it fail when the last
// part of the path is a symbolic link.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: should a fifo be swapped in after the entry was judged, opening it must not hang.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The deleter for unique_ptr<DIR>. closedir also closes the descriptor the DIR owns.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Symbolic links, fifos, sockets and devices all map to Other, since callers stat without
// following links.
EntryKind kind_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) {
    return EntryKind::RegularFile;
  }
  if (S_ISDIR(status.st_mode)) {
    return EntryKind::Directory;
  }
  return EntryKind::Other;
}

// Wraps an errno value, with the caller's message, as an I/O document error.
std::unexpected<MetadataDocumentError> io_error(std::string_view message, int number) {
  return std::unexpected(MetadataDocumentError::io(message, platform::OsError{number}));
}

// Reads the regular file `name` relative to `dir_fd` (AT_FDCWD for a path of its own).
std::expected<std::string, platform::OsError> read_regular_file_at(int dir_fd, const char* name) {
  // With O_NOFOLLOW, a link at the final part of the name makes openat fail, so a file is never
  // read through a link.
  platform::UniqueFd fd(::openat(dir_fd, name, kFileFlags));
  if (fd.get() < 0) {
    return std::unexpected(platform::OsError{errno});
  }
  struct stat status {};
  // fstat checks what was actually opened, not what the name referred to when it was listed.
  if (::fstat(fd.get(), &status) != 0) {
    return std::unexpected(platform::OsError{errno});
  }
  if (!S_ISREG(status.st_mode)) {
    // Judged a regular file a moment ago; a device or fifo now stands in its place.
    return std::unexpected(platform::OsError{S_ISDIR(status.st_mode) ? EISDIR : EINVAL});
  }
  std::string content;
  char buffer[65536];
  // Reads in 64 KiB chunks until read returns 0, retrying a read interrupted by a signal (EINTR).
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return std::unexpected(platform::OsError{errno});
    }
    if (count == 0) {
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

// A successful result holding no folder, which callers treat as nothing to list rather than as an
// error.
std::expected<std::optional<LocalDirectory>, MetadataDocumentError> no_directory() {
  return std::optional<LocalDirectory>();
}

} // namespace

std::expected<std::optional<LocalDirectory>, MetadataDocumentError>
LocalDirectory::open(const std::filesystem::path& path, std::string_view list_text) {
  const std::string entry = platform::entry_path(path);
  struct stat status {};
  // lstat does not follow links, so a link to a folder counts as no folder. Any lstat failure is
  // also reported as missing rather than as an error.
  if (::lstat(entry.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return no_directory();
  }
  // The entry can change between the lstat and this open; a failure here becomes an I/O error
  // carrying list_text.
  platform::UniqueFd fd(::open(entry.c_str(), kDirectoryFlags));
  if (fd.get() < 0) {
    return io_error(list_text, errno);
  }
  return std::optional<LocalDirectory>(LocalDirectory(std::move(fd), path));
}

std::expected<std::optional<LocalDirectory>, MetadataDocumentError>
LocalDirectory::open_subdirectory(std::string_view raw_name, std::string_view list_text) const {
  const std::string name(raw_name);
  // Both a missing entry and one that is not a folder count as absent.
  if (entry_kind(name) != EntryKind::Directory) {
    return no_directory();
  }
  platform::UniqueFd fd(::openat(fd_.get(), name.c_str(), kDirectoryFlags));
  if (fd.get() < 0) {
    return io_error(list_text, errno);
  }
  return std::optional<LocalDirectory>(LocalDirectory(std::move(fd), path_ / name));
}

std::expected<std::vector<DirectoryEntry>, MetadataDocumentError>
LocalDirectory::entries(ListingTexts texts) const {
  // fdopendir takes its descriptor over, so it gets a fresh one of the same folder: each
  // enumeration starts at the first entry and the folder's own handle stays ours.
  const int copy = ::openat(fd_.get(), ".", kDirectoryFlags);
  if (copy < 0) {
    return io_error(texts.list, errno);
  }
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
  // fdopendir does not take over `copy` when it fails, so the copy is closed here.
  if (!dir) {
    const int number = errno;
    ::close(copy);
    return io_error(texts.list, number);
  }
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on error, and clearing errno first tells the two
    // apart.
    errno = 0;
    const struct dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      if (errno != 0) {
        return io_error(texts.entry, errno);
      }
      return entries;
    }
    const std::string_view raw_name = item->d_name;
    if (raw_name == "." || raw_name == "..") {
      continue;
    }
    // An entry that vanished after readdir returned it fails fstatat and is skipped.
    const std::optional<EntryKind> kind = entry_kind(raw_name);
    if (!kind) {
      continue;
    }
    // raw_name keeps the exact bytes for reopening the entry, while name is their lossy UTF-8
    // decoding.
    entries.push_back(DirectoryEntry{.raw_name = std::string(raw_name),
                                     .name = text::decode_utf8_lossy(raw_name),
                                     .kind = *kind,
                                     .path = path_ / raw_name});
  }
}

std::optional<EntryKind> LocalDirectory::entry_kind(std::string_view raw_name) const {
  const std::string name(raw_name);
  struct stat status {};
  // AT_SYMLINK_NOFOLLOW reports on a link itself, which kind_of maps to Other.
  if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return kind_of(status);
}

std::expected<std::string, MetadataDocumentError>
LocalDirectory::read_file(std::string_view raw_name, std::string_view read_text) const {
  auto content = read_regular_file_at(fd_.get(), std::string(raw_name).c_str());
  if (!content) {
    // Only the errno number is kept from the failure, and read_text supplies the message.
    return io_error(read_text, content.error().number);
  }
  return std::move(*content);
}

std::expected<std::string, platform::OsError> read_regular_file(const std::filesystem::path& path) {
  // AT_FDCWD makes a relative path resolve against the working directory.
  return read_regular_file_at(AT_FDCWD, platform::entry_path(path).c_str());
}

} // namespace quillmark::documents
