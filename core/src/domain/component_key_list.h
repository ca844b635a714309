// Membership in a plain list of component keys.
#pragma once

#include <algorithm>
#include <span>

#include "metadata_types/component_key.h"

namespace quillmark::domain {

// Same type (tag and index) and the same name bytes; false for an empty list.
inline bool component_keys_contain(std::span<const metadata_types::ComponentKey> keys,
                                   const metadata_types::ComponentKey& key) {
  return std::ranges::find(keys, key) != keys.end();
}

} // namespace quillmark::domain
