// Reading a small user-chosen file whole, with a byte limit that holds whatever sits at the path.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/os_error.h"

namespace quillmark::platform {

// The path names something other than a regular file or a folder (a named pipe, a device).
struct NotRegularFile {
  friend bool operator==(const NotRegularFile&, const NotRegularFile&) = default;
};

// More than the limit could be read.
struct FileTooLarge {
  friend bool operator==(const FileTooLarge&, const FileTooLarge&) = default;
};

using BoundedReadError = std::variant<OsError, NotRegularFile, FileTooLarge>;

// "Not a regular file" for NotRegularFile, the OsError's text; empty for FileTooLarge, which
// callers word themselves.
std::string describe_bounded_read_error(const BoundedReadError& error);

// The file's bytes, symbolic links followed. Opened without blocking, so a named pipe with no
// writer cannot hang the caller, and refused unless it is a regular file (a folder gives EISDIR).
// At most `limit` + 1 bytes are read from the opened file, so a file that grows after its size was
// checked, or a device that reports size 0 and never ends, still gives FileTooLarge.
std::expected<std::string, BoundedReadError>
read_regular_file_bounded(const std::filesystem::path& path, std::uintmax_t limit);

} // namespace quillmark::platform
