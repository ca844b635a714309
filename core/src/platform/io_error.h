// English texts for operating-system errors, independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::platform {

// "No such file or directory (os error 2)"; "Unknown error N (os error N)" for numbers
// outside the table. Never strerror: its text follows the locale.
std::string os_error_text(int errnum);

// The English description alone ("No such file or directory"), or "Unknown error N".
std::string os_error_description(int errnum);

// The lower-case kind words for an errno ("entity not found", "permission denied", …);
// "other error" for numbers without a kind of their own.
std::string io_error_kind_text(int errnum);

// Kinds that do not come from an errno.
inline constexpr std::string_view kInvalidDataText = "invalid data";
inline constexpr std::string_view kUnexpectedEofText = "unexpected end of file";
inline constexpr std::string_view kOtherErrorText = "other error";

} // namespace quillmark::platform
