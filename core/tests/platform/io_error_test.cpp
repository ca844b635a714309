// Operating-system error texts are fixed English, whatever the locale, and each errno has
// its kind words.
#include <cerrno>
#include <clocale>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/io_error.h"

namespace quillmark::platform {
namespace {

// Each errno is checked twice: the bare description, and the full text, which appends " (os error
// N)" with the same number, so ENOENT gives "No such file or directory (os error 2)".
TEST(IoError, DescribesCommonErrorsWithTheirNumber) {
  struct Case {
    int errnum;
    std::string_view text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EPERM, "Operation not permitted"},
      {EEXIST, "File exists"},
      {ENOTDIR, "Not a directory"},
      {EISDIR, "Is a directory"},
      {ENOTEMPTY, "Directory not empty"},
      {EINVAL, "Invalid argument"},
      {ENOSPC, "No space left on device"},
      {EROFS, "Read-only file system"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files in system"},
      {EAGAIN, "Resource temporarily unavailable"},
      {EINTR, "Interrupted system call"},
      {EPIPE, "Broken pipe"},
      {EBADF, "Bad file descriptor"},
      {ENOMEM, "Cannot allocate memory"},
      {ENAMETOOLONG, "File name too long"},
      {ELOOP, "Too many levels of symbolic links"},
      {EXDEV, "Invalid cross-device link"},
      {EBUSY, "Device or resource busy"},
      {ETIMEDOUT, "Connection timed out"},
      {ECONNREFUSED, "Connection refused"},
      {ENOEXEC, "Exec format error"},
      {E2BIG, "Argument list too long"},
      {ECHILD, "No child processes"},
      {ESRCH, "No such process"},
      {EIO, "Input/output error"},
      {ETXTBSY, "Text file busy"},
      {EFBIG, "File too large"},
      {EMLINK, "Too many links"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os_error_description(c.errnum), c.text);
    EXPECT_EQ(os_error_text(c.errnum),
              std::string(c.text) + " (os error " + std::to_string(c.errnum) + ")");
  }
}

// Numbers without an entry, negative ones included, keep their value in the text and fall into the
// "other error" kind.
TEST(IoError, UnknownNumbersSayUnknown) {
  EXPECT_EQ(os_error_text(9999), "Unknown error 9999 (os error 9999)");
  EXPECT_EQ(os_error_text(-3), "Unknown error -3 (os error -3)");
  EXPECT_EQ(io_error_kind_text(9999), "other error");
}

TEST(IoError, TextsDoNotFollowTheLocale) {
  // Taken before any locale change, so every later text is compared against it.
  const std::string before = os_error_text(ENOENT);
  // Whatever locales this machine has, the text must not change with them.
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8", ""};
  for (const char* locale : locales) {
    // setlocale returns null for a locale this machine lacks, and such locales are skipped; the
    // empty name takes the locale from the environment.
    if (std::setlocale(LC_ALL, locale) != nullptr) {
      EXPECT_EQ(os_error_text(ENOENT), before) << locale;
    }
  }
  // Resets the process-wide locale so later tests in the same run are not affected.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(before, "No such file or directory (os error 2)");
}

#ifdef __GLIBC__
// On glibc, every number from 1 to 133 that the table knows must read exactly as strerror does in
// the C locale; numbers the table calls unknown are skipped, so the table may leave some out but
// must not disagree.
TEST(IoError, TableMatchesTheCLocaleTextsOfThisSystem) {
  std::setlocale(LC_ALL, "C");
  for (int errnum = 1; errnum < 134; ++errnum) {
    const std::string ours = os_error_description(errnum);
    if (!ours.starts_with("Unknown error")) {
      EXPECT_EQ(ours, std::strerror(errnum)) << errnum;
    }
  }
}
#endif

// Several numbers share a kind (EACCES and EPERM are both permission denied), and numbers without
// their own kind, such as EMFILE and EIO, read "other error" even though their descriptions
// differ.
TEST(IoError, NamesTheKindOfEachError) {
  struct Case {
    int errnum;
    std::string_view kind;
  };
  const Case cases[] = {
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
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {ENOTEMPTY, "directory not empty"},
      {EROFS, "read-only filesystem or storage medium"},
      {ENOSPC, "no storage space"},
      {ENAMETOOLONG, "filename too long"},
      {EMLINK, "too many links"},
      {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
      {EXDEV, "cross-device link or rename"},
      {EBUSY, "resource busy"},
      {ENOMEM, "out of memory"},
      {ETXTBSY, "executable file is busy"},
      {EFBIG, "file too large"},
      {E2BIG, "argument list too long"},
      {EIO, "other error"},
      {EBADF, "other error"},
      {ENOEXEC, "other error"},
      {ECHILD, "other error"},
      {ESRCH, "other error"},
      {EMFILE, "other error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(io_error_kind_text(c.errnum), c.kind) << c.errnum;
  }
  // These two texts stand for no errno and are checked as plain constants.
  EXPECT_EQ(kInvalidDataText, "invalid data");
  EXPECT_EQ(kUnexpectedEofText, "unexpected end of file");
}

} // namespace
} // namespace quillmark::platform
