// Cleaning of text that git or the Salesforce CLI printed before it reaches a message or a log.
#include "domain/git_text_sanitizing.h"

#include "regex/byte_pattern.h"
#include "regex/pattern.h"

namespace quillmark::domain {
namespace {

// The user information runs to the first at sign and never across white space or a path
// separator. The scheme may follow any character ("2https://…" in a squeezed line), and the
// pattern works on bytes, so a stray byte that is not UTF-8 cannot shield a password.
const RE2& credential_url_pattern() {
  static const regex::Pattern kPattern{R"((?i)([a-z][a-z0-9+.\-]*)://[^\t\n\v\f\r /@]*@)",
                                       regex::byte_options()};
  return kPattern;
}

} // namespace

std::string sanitize_git_text(std::string_view text) {
  // Most texts hold no URL at all; they are returned without running the pattern.
  if (text.find("://") == std::string_view::npos) {
    return std::string{text};
  }
  return regex::replace_all_bytes(text, credential_url_pattern(), R"(\1://)");
}

} // namespace quillmark::domain
