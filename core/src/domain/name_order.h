// Name orders without regard to letter case: the Apex test candidate list and the org list.
#pragma once

#include <string_view>

namespace quillmark::domain {

// Compares the full Unicode lower-case forms byte by byte (so "é" sorts by its UTF-8 bytes,
// after every ASCII letter). Names with equal lower-case forms are not less either way, so a
// stable sort keeps them in their input order.
bool lowercased_name_less(std::string_view a, std::string_view b);

// As `lowercased_name_less`, then, for equal lower-case forms, the texts themselves (so "Dev"
// sorts before "dev"). A strict order for a stable sort.
bool lowercased_then_exact_less(std::string_view a, std::string_view b);

} // namespace quillmark::domain
