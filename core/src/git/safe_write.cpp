// Writing metadata files below a work folder through descriptors that never follow a link.
#include "git/safe_write.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/path_file_name.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "text/utf8.h"

namespace quillmark::git {
namespace {

RepositoryError access_failure(std::string_view text, int error) {
  return {RepositoryErrorKind::FileAccess,
          fmt::format("{}: {}", text, platform::io_error_kind_text(error))};
}

bool is_plain_ascii(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 128) {
      return false;
    }
  }
  return true;
}

// The parent folder ("" for none) and the file name of a "/"-separated relative path.
std::pair<std::string_view, std::string_view> split_last(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) {
    return {std::string_view{}, relative};
  }
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// Whether the folder lists exactly `name`; a lookup that found something under another
// spelling does not.
std::expected<bool, RepositoryError> folder_lists_exactly(int folder, std::string_view name) {
  const int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) {
    return std::unexpected(access_failure("Could not read the metadata directory", errno));
  }
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(listing_fd);
    return std::unexpected(access_failure("Could not read the metadata directory", error));
  }
  bool found = false;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  const int error = errno;
  ::closedir(listing);
  if (!found && error != 0) {
    return std::unexpected(access_failure("Could not read the metadata directory", error));
  }
  return found;
}

} // namespace

RepositoryError not_regular_entry_error(const std::filesystem::path& path) {
  const std::optional<std::string> name = domain::path_file_name(path);
  if (!name) {
    return {RepositoryErrorKind::UnsafePath, std::string{kUnsafeMetadataPathText}};
  }
  return not_regular_file_error(*name);
}

std::expected<OpenedFolder, RepositoryError>
open_folder_beneath(const std::filesystem::path& work_folder, std::string_view relative,
                    bool create) {
  OpenedFolder opened;
  opened.fd = platform::UniqueFd{::open(work_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (opened.fd.get() < 0) {
    return std::unexpected(access_failure("Could not check the metadata file", errno));
  }
  std::string_view rest = relative;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string component{rest.substr(0, slash)};
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (component.empty() || component == ".") {
      continue;
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::UniqueFd next{::openat(opened.fd.get(), component.c_str(), kFlags)};
    if (next.get() < 0 && errno == ENOENT && create) {
      if (::mkdirat(opened.fd.get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(access_failure("Could not create the metadata directory", errno));
      }
      next = platform::UniqueFd{::openat(opened.fd.get(), component.c_str(), kFlags)};
    }
    if (next.get() < 0) {
      const int error = errno;
      if (error == ENOENT) {
        opened.missing = true;
        return opened;
      }
      if (error == ELOOP || error == ENOTDIR) {
        return std::unexpected(not_regular_entry_error(component));
      }
      return std::unexpected(access_failure("Could not check the metadata file", error));
    }
    opened.fd = std::move(next);
  }
  return opened;
}

namespace {

// The folder holding the regular file at `relative`, opened beneath the work folder, and the
// file's name; nothing when either is missing. A link or any other kind of entry is refused.
struct RegularBeneath {
  platform::UniqueFd folder;
  std::string name;
};
std::expected<std::optional<RegularBeneath>, RepositoryError>
find_regular_beneath(const std::filesystem::path& work_folder, std::string_view relative) {
  const auto [parent, name_view] = split_last(relative);
  std::string name{name_view};
  auto folder = open_folder_beneath(work_folder, parent, false);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (folder->missing) {
    return std::nullopt;
  }
  struct stat status {};
  if (::fstatat(folder->fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return std::nullopt;
    }
    return std::unexpected(access_failure("Could not check the metadata file", errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(not_regular_entry_error(name));
  }
  return RegularBeneath{std::move(folder->fd), std::move(name)};
}

} // namespace

std::expected<void, RepositoryError> write_metadata_file(const std::filesystem::path& work_folder,
                                                         std::string_view relative,
                                                         std::string_view text) {
  const auto [parent, name_view] = split_last(relative);
  const std::string name{name_view};
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(
        RepositoryError{RepositoryErrorKind::UnsafePath, std::string{kUnsafeMetadataPathText}});
  }
  auto folder = open_folder_beneath(work_folder, parent, true);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  struct stat status {};
  const bool exists = ::fstatat(folder->fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    return std::unexpected(access_failure("Could not check the metadata file", errno));
  }
  if (exists && is_plain_ascii(name)) {
    auto exact = folder_lists_exactly(folder->fd.get(), name);
    if (!exact) {
      return std::unexpected(std::move(exact.error()));
    }
    if (!*exact) {
      return std::unexpected(case_collision_error(text::decode_utf8_lossy(name)));
    }
  }
  if (exists && !S_ISREG(status.st_mode)) {
    return std::unexpected(not_regular_entry_error(name));
  }
  platform::UniqueFd file{::openat(folder->fd.get(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (file.get() < 0) {
    if (errno == ELOOP) {
      return std::unexpected(not_regular_entry_error(name));
    }
    return std::unexpected(access_failure("Could not write the metadata file", errno));
  }
  if (!platform::write_all(file.get(), text)) {
    return std::unexpected(
        access_failure("Could not write the metadata file", errno == 0 ? EIO : errno));
  }
  if (!file.close()) {
    return std::unexpected(access_failure("Could not write the metadata file", errno));
  }
  return {};
}

std::expected<BeneathBytes, RepositoryError>
read_regular_file_beneath(const std::filesystem::path& work_folder, std::string_view relative,
                          std::uintmax_t limit) {
  auto found = find_regular_beneath(work_folder, relative);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if (!*found) {
    return BeneathBytes{};
  }
  BeneathBytes entry{true, {}, 0};
  platform::UniqueFd file{::openat((*found)->folder.get(), (*found)->name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.get() < 0) {
    entry.read_error = errno;
    return entry;
  }
  std::array<char, 65536> buffer{};
  // At most one byte past the limit is read: enough to tell a file over it without reading on.
  while (entry.bytes.size() <= limit) {
    const std::uintmax_t remaining = limit - entry.bytes.size();
    const std::size_t wanted =
        remaining >= buffer.size() ? buffer.size() : static_cast<std::size_t>(remaining) + 1;
    const ssize_t count = ::read(file.get(), buffer.data(), wanted);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      entry.read_error = errno;
      entry.bytes.clear();
      return entry;
    }
    if (count == 0) {
      return entry;
    }
    entry.bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  entry.read_error = EFBIG;
  entry.bytes.clear();
  return entry;
}

std::expected<BeneathEntry, RepositoryError>
look_up_regular_file(const std::filesystem::path& work_folder, std::string_view relative,
                     bool read) {
  if (!read) {
    auto found = find_regular_beneath(work_folder, relative);
    if (!found) {
      return std::unexpected(std::move(found.error()));
    }
    return BeneathEntry{found->has_value(), {}};
  }
  auto found =
      read_regular_file_beneath(work_folder, relative, std::numeric_limits<std::uintmax_t>::max());
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if (found->read_error != 0) {
    return std::unexpected(access_failure("Could not read the metadata file", found->read_error));
  }
  if (!text::validate_utf8(found->bytes)) {
    return std::unexpected(RepositoryError{
        RepositoryErrorKind::FileAccess,
        fmt::format("Could not read the metadata file: {}", platform::kInvalidDataText)});
  }
  return BeneathEntry{found->exists, std::move(found->bytes)};
}

} // namespace quillmark::git
