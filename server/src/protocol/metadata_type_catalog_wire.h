// The metadata type catalogue as the selection screens offer it: the selectable types and the
// categories under which the client files them.
#pragma once

#include "json/json.h"

namespace quillmark::protocol {

// One {"id","label","category"} object per selectable type: the specific and generic types in
// catalogue order, then the Revenue Cloud record types in registry order.
json::Json serialize_metadata_types();

// One {"id","label","records"} object per category that holds a selectable type, in category
// number order; "records" tells whether one of those types is built from records.
json::Json serialize_metadata_categories();

} // namespace quillmark::protocol
