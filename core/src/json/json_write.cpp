// Writing JSON values as compact or two-space indented text.
#include <nlohmann/json.hpp>

#include "json/json.h"

namespace quillmark::json {
namespace {

// Characters outside ASCII are written as they are, not as \u escapes. Ill-formed UTF-8 in
// a string or key is written with U+FFFD in its place rather than throwing, so one stray
// byte from a child process cannot lose a whole response or file.
std::string write(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string write_compact(const Json& value) {
  return write(value, -1);
}

std::string write_indented(const Json& value) {
  return write(value, 2);
}

} // namespace quillmark::json
