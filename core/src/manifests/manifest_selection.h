// Resolving the sections of an imported manifest into metadata types and component names.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "domain/selection_map.h"
#include "manifests/manifest_reader.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::manifests {

struct ManifestSelection {
  // CustomField holds object API names, as its components are listed by object.
  domain::SelectionMap selection;
  // Types whose member list held the wildcard "*".
  std::set<metadata_types::MetadataType> whole_types;
  // One sentence per skipped section or member and per widened field, in visiting order.
  std::vector<std::string> warnings;
};

// Never fails: an unknown type or a namespaced member is skipped with a warning, a field member
// is widened to its object with a warning.
ManifestSelection resolve_manifest_sections(const std::vector<ManifestSection>& sections);

} // namespace quillmark::manifests
