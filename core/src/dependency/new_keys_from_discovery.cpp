// Turning auto-selected dependencies into selection keys.
#include "dependency/new_keys_from_discovery.h"

#include "dependency/expansion_step_rules.h"
#include "metadata_types/name_rules.h"

namespace quillmark::dependency {

// Each auto-selected reference is checked against the selection as it stands, except a custom
// field: a selection names custom fields by object, so only the part before the '.' is followed. A
// field name without '.' is dropped because split_dotted_name gives nothing. The keys from every
// component's references go into one KeySet, and step_keys turns that into the result.
std::vector<metadata_types::ComponentKey>
new_keys_from_discovery(const domain::DependencyDiscovery::Found& found,
                        const domain::SelectionMap& selection) {
  dependency::KeySet keys;
  for (const auto& [component, references] : found.dependencies) {
    for (const metadata_types::ComponentKey& reference : references) {
      if (reference.type != metadata_types::MetadataType::CustomField) {
        dependency::find_indexed_member(selection, keys, reference);
      } else if (const auto parts = metadata_types::split_dotted_name(reference.name)) {
        // A selection names custom fields by their object.
        dependency::follow_object(selection, keys, parts->first);
      }
    }
  }
  return dependency::step_keys(std::move(keys));
}

} // namespace quillmark::dependency
