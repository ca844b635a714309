// Following permission set groups to their permission sets and custom metadata records to
// their types.
#include "dependency/group_and_record_steps.h"

#include <fmt/format.h>

#include "dependency/document_reference_scan.h"
#include "documents/value_set_reader.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {

StepKeys expand_permission_set_groups(const std::vector<ComponentRecord>& groups,
                                      const SelectionMap& selection,
                                      domain::DependencyWarnings& warnings) {
  const auto permission_set = metadata_types::metadata_type_from_name("PermissionSet");
  if (!permission_set) {
    return {};
  }
  KeySet keys;
  for (const ComponentRecord& group : groups) {
    const auto members =
        documents::read_permission_set_group_members(group.key.name, group.metadata);
    if (!members) {
      warn_unreadable_document(warnings, "Permission Set Group", group.key.name);
      continue;
    }
    for (const std::string& member : *members) {
      if (metadata_types::is_namespaced_name(member)) {
        continue;
      }
      // A member name comes straight from the document and goes on into a retrieval manifest:
      // one the retrieval would refuse is reported here instead of failing the comparison.
      if (!is_valid_member_name(member)) {
        warn_invalid_member_name(warnings, "Permission set", member,
                                 fmt::format("Permission Set Group '{}'", group.key.name));
        continue;
      }
      find_indexed_member(selection, keys, {*permission_set, member});
    }
  }
  return step_keys(std::move(keys));
}

StepKeys expand_custom_metadata_records(const std::vector<ComponentRecord>& records,
                                        const SelectionMap& selection,
                                        domain::DependencyWarnings& warnings) {
  KeySet keys;
  for (const ComponentRecord& record : records) {
    const std::string& name = record.key.name;
    const auto fields = read_custom_metadata_record_or_warn(name, record.metadata, warnings);
    if (!fields) {
      continue;
    }
    if (!is_valid_member_name(fields->type_name)) {
      warn_invalid_member_name(warnings, "Object", fields->type_name,
                               fmt::format("Custom Metadata record '{}'", name));
      continue;
    }
    follow_object(selection, keys, fields->type_name);
  }
  return step_keys(std::move(keys));
}

} // namespace quillmark::dependency
