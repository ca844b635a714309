// Bounded whole-file reads through one descriptor: the checks and the read see the same file.
#include "platform/bounded_file_read.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace quillmark::platform {
namespace {

// The text describe_bounded_read_error gives for NotRegularFile.
constexpr std::string_view kNotRegularText = "Not a regular file";

std::unexpected<BoundedReadError> os_failure(int number) {
  return std::unexpected(BoundedReadError{OsError{number}});
}

} // namespace

// Checks OsError, then NotRegularFile; any other alternative falls through to the empty text.
std::string describe_bounded_read_error(const BoundedReadError& error) {
  if (const auto* os = std::get_if<OsError>(&error)) {
    return os->text();
  }
  if (std::holds_alternative<NotRegularFile>(error)) {
    return std::string(kNotRegularText);
  }
  return {};
}

std::expected<std::string, BoundedReadError>
read_regular_file_bounded(const std::filesystem::path& path, std::uintmax_t limit) {
  // O_NONBLOCK: opening a named pipe for reading otherwise waits for a writer, for good.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // errno is read straight after the failed call, before anything can overwrite it.
  if (fd.get() < 0) {
    return os_failure(errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return os_failure(errno);
  }
  // A folder is reported as an OsError carrying EISDIR, not as NotRegularFile.
  if (S_ISDIR(status.st_mode)) {
    return os_failure(EISDIR);
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(BoundedReadError{NotRegularFile{}});
  }
  // A file already larger than the limit is refused before any byte is read.
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    return std::unexpected(BoundedReadError{FileTooLarge{}});
  }
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    // Asks for at most one byte past the limit. With limit 10, an 11-byte file fills bytes to 11,
    // the loop ends and FileTooLarge follows; a 10-byte file asks for 1 more, reads 0 and returns.
    const std::uintmax_t wanted = std::min<std::uintmax_t>(sizeof buffer, limit + 1 - bytes.size());
    const ssize_t count = ::read(fd.get(), buffer, static_cast<std::size_t>(wanted));
    if (count < 0) {
      // A read interrupted by a signal is retried with the same request.
      if (errno == EINTR) {
        continue;
      }
      return os_failure(errno);
    }
    if (count == 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return std::unexpected(BoundedReadError{FileTooLarge{}});
}

} // namespace quillmark::platform
