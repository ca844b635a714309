// Access to the two static descriptor tables for the catalogue's own lookups; other modules
// go through type_catalogue.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "metadata_types/metadata_type.h"
#include "metadata_types/type_descriptor.h"

namespace quillmark::metadata_types {

// The thirteen specific types. `tag` must be one of them.
std::string_view specific_type_name(MetadataTag tag);
const TypeDescriptor& specific_type_descriptor(MetadataTag tag);
// Exact, case-sensitive comparison with the specific names in tag order.
std::optional<MetadataTag> find_specific_type(std::string_view name);

// The 151 generic types, indexed in byte order of their type names. `index` must be below
// kGenericTypeCount.
std::string_view generic_type_name(std::size_t index);
const TypeDescriptor& generic_type_descriptor(std::size_t index);
// Binary search by type name (which is also the package.xml name of every generic row).
std::optional<std::size_t> find_generic_type(std::string_view name);

} // namespace quillmark::metadata_types
