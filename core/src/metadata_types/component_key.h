// The identity of one component: its metadata type and its API name.
#pragma once

#include <compare>
#include <string>

#include "metadata_types/metadata_type.h"

namespace quillmark::metadata_types {

// Equal when type and name bytes are equal. Ordered by type, then by name as unsigned bytes
// (std::string compares through char_traits<char>, which compares as unsigned char), a name
// that is a prefix of another first. Every set and map of keys relies on this order.
struct ComponentKey {
  MetadataType type;
  // Taken as given: any UTF-8 text, possibly empty.
  std::string name;

  friend bool operator==(const ComponentKey&, const ComponentKey&) = default;
  friend std::strong_ordering operator<=>(const ComponentKey&, const ComponentKey&) = default;
};

} // namespace quillmark::metadata_types
