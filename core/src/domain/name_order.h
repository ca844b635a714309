// The order of the org list: aliases without regard to letter case, ties by their bytes.
#pragma once

#include <string_view>

namespace quillmark::cli::catalogs {

// Compares the full Unicode lower-case forms byte by byte; when those are equal, the texts
// themselves (so "Dev" sorts before "dev"). A strict order for a stable sort.
bool lowercased_then_exact_less(std::string_view a, std::string_view b);

} // namespace quillmark::cli::catalogs
