// An operating-system failure carried as a value: the error number and its message text.
#pragma once

#include <string>

#include "platform/io_error.h"

namespace quillmark::platform {

struct OsError {
  int number = 0;

  // "No such file or directory (os error 2)": the form every message shows.
  std::string text() const { return platform::os_error_text(number); }

  friend bool operator==(const OsError&, const OsError&) = default;
};

} // namespace quillmark::platform
