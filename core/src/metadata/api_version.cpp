// The API version pattern, compiled once.
#include "metadata/api_version.h"

#include "regex/pattern.h"

namespace quillmark::metadata {

const RE2& api_version_pattern() {
  // A function-local static: compiled once, thread-safely, and safe for concurrent matching.
  static const regex::Pattern kPattern{R"(^[0-9]+(?:\.[0-9]+)?$)"};
  return kPattern;
}

} // namespace quillmark::metadata
