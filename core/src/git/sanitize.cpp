// Cleaning of text that git or the Salesforce CLI printed before it reaches a message or a log.
#include "git/sanitize.h"

#include "regex/pattern.h"

namespace quillmark::git {
namespace {

// The user information runs to the first at sign and never across white space (Unicode white
// space, which RE2's `\s` would not cover) or a path separator.
const RE2& credential_url_pattern() {
  static const regex::Pattern kPattern{
      R"((?i)\b([a-z][a-z0-9+.\-]*)://[^\t\n\v\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A})"
      R"(\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}/@]*@)"};
  return kPattern;
}

} // namespace

std::string sanitize_git_text(std::string_view text) {
  // Most texts hold no URL at all; they are returned without running the pattern.
  if (text.find("://") == std::string_view::npos) {
    return std::string{text};
  }
  return regex::replace_all(text, credential_url_pattern(), R"(\1://)");
}

} // namespace quillmark::git
