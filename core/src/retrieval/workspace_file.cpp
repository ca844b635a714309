// Whole-file writes that never follow a link at the file's own name.
#include "retrieval/workspace_file.h"

#include <cerrno>

#include <fcntl.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace quillmark::retrieval {

std::expected<void, platform::OsError> write_workspace_file(const std::filesystem::path& path,
                                                            std::string_view text) {
  // O_TRUNC empties an existing file first, so a shorter text leaves no old tail behind. The mode
  // 0666 is narrowed by the process umask when the file is created.
  platform::UniqueFd descriptor(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (descriptor.get() < 0) {
    return std::unexpected(platform::OsError{errno});
  }
  // The close is checked as well, since a write error can surface only then. Because of
  // short-circuit evaluation, close is tried here only after write_all succeeded.
  if (!platform::write_all(descriptor.get(), text) || !descriptor.close()) {
    return std::unexpected(platform::OsError{errno});
  }
  return {};
}

} // namespace quillmark::retrieval
