// Compiled-once RE2 patterns and the two text helpers built on RE2.
#include "regex/pattern.h"

#include <stdexcept>

namespace quillmark::regex {
namespace {

// A pattern that fails to compile is reported by the exception below; RE2's own logging
// would write to standard error, which the plugin reads as diagnostics.
RE2::Options quiet(const RE2::Options& options) {
  RE2::Options copy = options;
  copy.set_log_errors(false);
  return copy;
}

} // namespace

Pattern::Pattern(std::string_view pattern, const RE2::Options& options)
    : re_(pattern, quiet(options)) {
  if (!re_.ok()) {
    throw std::logic_error("invalid regular expression '" + std::string(pattern) +
                           "': " + re_.error());
  }
}

std::string escape_literal(std::string_view text) {
  return RE2::QuoteMeta(text);
}

void check_rewrite(const RE2& pattern, std::string_view rewrite) {
  std::string error;
  if (!pattern.CheckRewriteString(rewrite, &error)) {
    throw std::logic_error("invalid rewrite '" + std::string(rewrite) + "': " + error);
  }
}

std::string replace_all(std::string_view text, const RE2& pattern, std::string_view rewrite) {
  check_rewrite(pattern, rewrite);
  std::string out(text);
  RE2::GlobalReplace(&out, pattern, rewrite);
  return out;
}

} // namespace quillmark::regex
