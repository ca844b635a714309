// Descriptor-relative tree removal: openat and unlinkat with O_NOFOLLOW on every level.
#include "retrieval/workspace_removal.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmark::retrieval {
namespace {

using platform::OsError;

constexpr int kRemovalDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirectoryStreamCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

// The names are read before anything is removed, so the listing never sees its own changes.
std::expected<std::vector<std::string>, OsError> entry_names(int directory) {
  // fdopendir takes the descriptor over, so it gets a duplicate of the caller's.
  const int duplicate = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    return std::unexpected(OsError{errno});
  }
  const std::unique_ptr<DIR, DirectoryStreamCloser> stream(::fdopendir(duplicate));
  if (!stream) {
    const int error = errno;
    ::close(duplicate);
    return std::unexpected(OsError{error});
  }
  // A descriptor that was read before keeps its position; start from the first entry.
  ::rewinddir(stream.get());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return std::unexpected(OsError{errno});
      }
      return names;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
}

std::expected<void, OsError> remove_entry_at(int directory, const std::string& name);

std::expected<void, OsError> remove_subdirectory_at(int directory, const std::string& name) {
  auto child = open_directory_at(directory, name);
  if (!child) {
    const int error = child.error().number;
    if (error == ENOENT) {
      return {};
    }
    // Replaced by a link or a file since it was looked at: remove that entry, never follow it.
    if (error == ELOOP || error == ENOTDIR) {
      return remove_entry_at(directory, name);
    }
    return std::unexpected(child.error());
  }
  if (auto emptied = remove_directory_contents(child->get()); !emptied) {
    return emptied;
  }
  if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(OsError{errno});
  }
  return {};
}

std::expected<void, OsError> remove_entry_at(int directory, const std::string& name) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::expected<void, OsError>{} : std::unexpected(OsError{errno});
  }
  if (S_ISDIR(status.st_mode)) {
    return remove_subdirectory_at(directory, name);
  }
  if (::unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT) {
    return {};
  }
  // A folder put in the file's place after it was looked at.
  if (errno == EISDIR) {
    return remove_subdirectory_at(directory, name);
  }
  return std::unexpected(OsError{errno});
}

} // namespace

std::expected<platform::UniqueFd, OsError> open_directory_at(int parent, const std::string& name) {
  const int descriptor = ::openat(parent, name.c_str(), kRemovalDirectoryFlags);
  if (descriptor < 0) {
    return std::unexpected(OsError{errno});
  }
  return platform::UniqueFd(descriptor);
}

std::expected<void, OsError> remove_directory_contents(int directory) {
  auto names = entry_names(directory);
  if (!names) {
    return std::unexpected(names.error());
  }
  for (const std::string& name : *names) {
    if (auto removed = remove_entry_at(directory, name); !removed) {
      return removed;
    }
  }
  return {};
}

} // namespace quillmark::retrieval
