// The check that a name can go into a query text unquoted and unescaped.
#pragma once

#include <string_view>

namespace quillmark::cli::catalogs {

// Not empty, an ASCII letter first, then only ASCII letters, digits and "_".
bool is_valid_api_identifier(std::string_view text);

} // namespace quillmark::cli::catalogs
