// Fixed English texts for errno values, so messages read the same under every locale.
#include "platform/io_error.h"

#include <cerrno>
#include <optional>
#include <span>

#include <fmt/format.h>

namespace quillmark::platform {
namespace {

// One row of a lookup table: an errno value and the fixed text shown for it.
struct ErrnoText {
  int errnum;
  std::string_view text;
};

// The C-locale texts of the GNU C library.
constexpr ErrnoText kDescriptions[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENAMETOOLONG, "File name too long"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {ENODATA, "No data available"},
    {ETIME, "Timer expired"},
    {EPROTO, "Protocol error"},
    {EOVERFLOW, "Value too large for defined data type"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {ENOTSOCK, "Socket operation on non-socket"},
    {EOPNOTSUPP, "Operation not supported"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {EADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, "Cannot assign requested address"},
    {ENETDOWN, "Network is down"},
    {ENETUNREACH, "Network is unreachable"},
    {ECONNABORTED, "Software caused connection abort"},
    {ECONNRESET, "Connection reset by peer"},
    {ENOBUFS, "No buffer space available"},
    {EISCONN, "Transport endpoint is already connected"},
    {ENOTCONN, "Transport endpoint is not connected"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, "Connection refused"},
    {EHOSTUNREACH, "No route to host"},
    {EALREADY, "Operation already in progress"},
    {EINPROGRESS, "Operation now in progress"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
    {ECANCELED, "Operation canceled"},
};

// Errors with a kind of their own; every other number reads "other error".
constexpr ErrnoText kKinds[] = {
    {ENOENT, "entity not found"},
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
    {EEXIST, "entity already exists"},
    {EINVAL, "invalid input parameter"},
    {EPIPE, "broken pipe"},
    {EAGAIN, "operation would block"},
    {EINTR, "operation interrupted"},
    {ETIMEDOUT, "timed out"},
    {ECONNREFUSED, "connection refused"},
    {ECONNRESET, "connection reset"},
    {ECONNABORTED, "connection aborted"},
    {ENOTCONN, "not connected"},
    {EADDRINUSE, "address in use"},
    {EADDRNOTAVAIL, "address not available"},
    {ENETDOWN, "network down"},
    {ENETUNREACH, "network unreachable"},
    {EHOSTUNREACH, "host unreachable"},
    {ENOTDIR, "not a directory"},
    {EISDIR, "is a directory"},
    {ENOTEMPTY, "directory not empty"},
    {EROFS, "read-only filesystem or storage medium"},
    {ENOSPC, "no storage space"},
    {EDQUOT, "filesystem quota exceeded"},
    {ENAMETOOLONG, "filename too long"},
    {EMLINK, "too many links"},
    {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
    {EXDEV, "cross-device link or rename"},
    {EBUSY, "resource busy"},
    {ENOMEM, "out of memory"},
    {ETXTBSY, "executable file is busy"},
    {EFBIG, "file too large"},
    {E2BIG, "argument list too long"},
    {ESPIPE, "seek on unseekable file"},
    {ESTALE, "stale network file handle"},
    {EDEADLK, "deadlock"},
    {ENOSYS, "unsupported"},
};

// Linear scan of the rows; if two rows shared a number, the earlier one would be the one returned.
std::optional<std::string_view> find_text(std::span<const ErrnoText> rows, int errnum) {
  for (const ErrnoText& row : rows) {
    if (row.errnum == errnum) {
      return row.text;
    }
  }
  return std::nullopt;
}

} // namespace

// Numbers missing from the description table, zero and negative values included, are formatted
// instead: 0 gives "Unknown error 0".
std::string os_error_description(int errnum) {
  if (const auto text = find_text(kDescriptions, errnum)) {
    return std::string(*text);
  }
  return fmt::format("Unknown error {}", errnum);
}

// Appends the number to the description, so an unlisted 9999 reads "Unknown error 9999 (os error
// 9999)".
std::string os_error_text(int errnum) {
  return fmt::format("{} (os error {})", os_error_description(errnum), errnum);
}

// The kind table is separate from the description table: EIO has a description but no kind, so its
// kind reads "other error", while EPERM and EACCES share "permission denied".
std::string io_error_kind_text(int errnum) {
  return std::string(find_text(kKinds, errnum).value_or(kOtherErrorText));
}

} // namespace quillmark::platform
