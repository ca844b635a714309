// RE2 helpers: patterns compiled once, literal escaping and replace-all.
// Matching itself is RE2's own API: RE2::FullMatch(text, pattern), RE2::PartialMatch, …
//
// RE2's `\s` matches ASCII white space only. For Unicode white space spell the class out,
// e.g. `kUnicodeWhiteSpaceClass` below, and compile with UTF-8 input (RE2's default).
#pragma once

#include <string>
#include <string_view>

#include "regex/re2.h"

namespace quillmark::regex {

// The 25 Unicode White_Space code points as an RE2 character class.
inline constexpr std::string_view kUnicodeWhiteSpaceClass =
    R"([\t\n\v\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";

// A pattern compiled on first use and reused afterwards. Declare it as a function-local
// static (`static const Pattern kName{R"(...)"};`): construction is then thread-safe and
// RE2 objects are safe for concurrent matching. A pattern that does not compile is a
// programming fault and throws std::logic_error.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern, const RE2::Options& options = RE2::DefaultOptions);
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  const RE2& re() const { return re_; }
  operator const RE2&() const { return re_; }

 private:
  RE2 re_;
};

// Escapes every character that has a meaning in RE2 syntax.
std::string escape_literal(std::string_view text);

// Throws std::logic_error, a programming fault, when `rewrite` names a group the pattern lacks.
void check_rewrite(const RE2& pattern, std::string_view rewrite);

// Replaces every non-overlapping match of `pattern` in `text`; `\0`–`\9` in `rewrite`
// refer to groups and `\\` is a backslash. A rewrite naming a group the pattern lacks is a
// programming fault and throws std::logic_error.
std::string replace_all(std::string_view text, const RE2& pattern, std::string_view rewrite);

} // namespace quillmark::regex
