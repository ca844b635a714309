// Whether two orgs can already match Revenue Cloud records by the key fields they have.
#pragma once

#include "cli/schema_catalog.h"
#include "domain/name_list_texts.h"

namespace quillmark::app {

// The field the org preparation creates on every Revenue Cloud object.
using domain::kExternalIdFieldName;

// Walks the registry objects both listings know: each must carry the preparation field in
// both orgs, or in neither but share a key field name; stops at the first that does not.
bool external_keys_cover_registry(const cli::ExternalKeyFieldListing& source,
                                  const cli::ExternalKeyFieldListing& target);

} // namespace quillmark::app
