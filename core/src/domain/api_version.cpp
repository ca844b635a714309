// The API version pattern, compiled once.
#include "domain/api_version.h"

#include "regex/pattern.h"

namespace quillmark::domain {

const RE2& api_version_pattern() {
  // A function-local static: compiled once, thread-safely, and safe for concurrent matching.
  static const regex::Pattern kPattern{R"(^[0-9]+(?:\.[0-9]+)?$)"};
  return kPattern;
}

} // namespace quillmark::domain
