// Expanding a typed repository path.
#include "git/repo_path.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

// Quote pairs a path pasted from a document or a terminal may arrive in.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kQuotePairs{{
    {"\"", "\""},
    {"'", "'"},
    {"\u00AB", "\u00BB"},
    {"\u2018", "\u2019"},
    {"\u201C", "\u201D"},
}};

// Gives none when the variable is unset, empty or not valid UTF-8, so home_directory falls through
// to its next candidate instead of returning a broken path.
std::optional<std::filesystem::path> usable_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || !text::validate_utf8(value)) {
    return std::nullopt;
  }
  return std::filesystem::path{value};
}

// Removes at most one layer, using the first pair in kQuotePairs that both opens and closes the
// text; the size check keeps a lone quote from matching itself. The curly pairs are several bytes
// each in UTF-8, and the check counts bytes.
std::string_view without_quote_pair(std::string_view text) {
  for (const auto& [open, close] : kQuotePairs) {
    // At least two characters: the opening and the closing one are not the same character.
    if (text.size() >= open.size() + close.size() && text.starts_with(open) &&
        text.ends_with(close)) {
      return text.substr(open.size(), text.size() - open.size() - close.size());
    }
  }
  return text;
}

} // namespace

// HOME is tried first and USERPROFILE only when HOME is unusable.
std::optional<std::filesystem::path> home_directory() {
  if (auto home = usable_variable("HOME")) {
    return home;
  }
  return usable_variable("USERPROFILE");
}

std::filesystem::path expand_repository_path(std::string_view typed,
                                             const std::optional<std::filesystem::path>& home) {
  const std::string as_typed{typed};
  struct stat status {};
  // A path that already names an existing directory exactly as typed is kept untouched, so a
  // folder whose real name has surrounding blanks or quotes is not altered.
  if (::stat(as_typed.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return std::filesystem::path{as_typed};
  }
  // Trim, unquote, trim again: `  "~/repo " ` trims to `"~/repo "`, unquotes to `~/repo `, and
  // trims to `~/repo`.
  const std::string_view cleaned =
      text::trim_white_space(without_quote_pair(text::trim_white_space(typed)));
  // Without a home directory a leading "~" stays literal.
  if (!home || cleaned.empty()) {
    return std::filesystem::path{std::string{cleaned}};
  }
  if (cleaned == "~") {
    return *home;
  }
  // Only "~" alone or "~/..." is expanded; a form such as "~name/x" is returned as typed.
  if (cleaned.starts_with("~/")) {
    return *home / std::string{cleaned.substr(2)};
  }
  return std::filesystem::path{std::string{cleaned}};
}

} // namespace quillmark::git
