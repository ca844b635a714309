// Paths shown inside user messages.
#include "domain/path_for_message.h"

#include "domain/git_text_sanitizing.h"
#include "metadata_types/path_safety.h"
#include "text/control_characters.h"
#include "text/utf8.h"

namespace quillmark::domain {
namespace {

// Counted in Unicode scalar values by take_scalar_values, not in bytes, so a multi-byte character
// is never split.
constexpr std::size_t kMaxShownCharacters = 60;

bool is_absolute(std::string_view path) {
  return path.starts_with('/') || path.starts_with('\\') || metadata_types::has_drive_prefix(path);
}

} // namespace

std::string path_for_message(std::string_view path) {
  // Masking runs first, so credentials are removed even when the cut below would keep only part of
  // them.
  std::string masked = domain::sanitize_git_text(path);
  std::string_view shown = masked;
  if (is_absolute(shown)) {
    // With no separator (a drive prefix alone, as in "C:x"), find_last_of gives npos and npos + 1
    // wraps to 0, keeping the whole text; "/home/u/x.txt" becomes "x.txt", and a trailing
    // separator leaves an empty text.
    shown = shown.substr(shown.find_last_of("/\\") + 1);
  }
  // Control characters are replaced before the cut, so the limit counts the replaced text.
  const std::string cleaned = text::replace_control_characters(shown);
  return std::string(text::take_scalar_values(cleaned, kMaxShownCharacters));
}

} // namespace quillmark::domain
