// The chosen components of a comparison: per metadata type, the ticked API names.
#pragma once

#include <map>
#include <set>
#include <string>

#include "metadata_types/metadata_type.h"

namespace quillmark::domain {

// Ordered by type, names by their bytes; a type without names has no entry. For CustomField
// the names are object API names. Never holds a DataRecord type.
using SelectionMap = std::map<metadata_types::MetadataType, std::set<std::string>>;

} // namespace quillmark::domain
