// Following the references of layouts, custom fields and object children to further objects.
#include "dependency/object_family_steps.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "dependency/custom_field_scanners.h"
#include "documents/value_set_reader.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {
namespace {

using metadata_types::is_namespaced_custom_name;
using metadata_types::object_kind_from_api_name;

// Everything before the first '.', or the whole text when there is none, since find gives npos and
// substr(0, npos) keeps it all; "Account.Industry" gives "Account".
std::string_view object_part(std::string_view reference) {
  return reference.substr(0, reference.find('.'));
}

// The referrer text that invalid-name warnings from the custom field steps carry.
std::string custom_field_referrer(std::string_view component) {
  return fmt::format("custom field '{}'", component);
}

// A custom field counts as local when it ends in "__c" and is_namespaced_custom_name rejects it,
// so a packaged field like a namespaced "__c" name is not local.
bool is_local_custom_field(std::string_view name) {
  return name.ends_with("__c") && !is_namespaced_custom_name(name);
}

// A related list "Child__c.Lookup__c" shows the child object's custom fields when its lookup
// field, one of its columns or its sort field is a local custom field.
bool shows_child_custom_fields(const documents::LayoutRelatedList& list) {
  // The names come from the lookup part after the '.', each column and the sort field, all
  // gathered by is_listed_custom_name into `candidates`; the list counts when any gathered name is
  // not namespaced.
  std::vector<std::string> candidates;
  // With no '.', npos + 1 wraps to 0 and the whole related list name is checked;
  // expand_layout_fields only calls this when a '.' is present.
  is_listed_custom_name(candidates, list.related_list.substr(list.related_list.find('.') + 1));
  for (const std::string& field : list.fields) {
    is_listed_custom_name(candidates, field);
  }
  if (list.sort_field) {
    is_listed_custom_name(candidates, *list.sort_field);
  }
  return std::any_of(candidates.begin(), candidates.end(),
                     [](const std::string& name) { return !is_namespaced_custom_name(name); });
}

// Follows each object, in byte order, that is a valid member name; `targets` also bring the
// object itself, the others only its custom fields.
void follow_referenced_objects(const std::set<std::string>& objects,
                               const std::set<std::string>& targets, std::string_view component,
                               const SelectionMap& selection, KeySet& keys,
                               domain::DependencyWarnings& warnings) {
  // Iterating a std::set gives the byte order the result keys keep no matter how the references
  // were found.
  for (const std::string& object : objects) {
    // An invalid object name is reported with the custom field as referrer and contributes no key
    // at all.
    if (!is_valid_member_name(object)) {
      warn_invalid_member_name(warnings, "Object", object, custom_field_referrer(component));
      continue;
    }
    // Only a target whose kind object_kind_from_api_name knows also brings the object's own key; a
    // filter-only object gets just its custom fields.
    if (targets.contains(object)) {
      if (const auto kind = object_kind_from_api_name(object)) {
        find_indexed_member(selection, keys, {*kind, object});
      }
    }
    find_indexed_member(selection, keys, {MetadataType::CustomField, object});
  }
}

} // namespace

// Only field items are looked at, and the scan stops at the first local custom field found.
bool has_local_custom_reference(const documents::LayoutModel& model) {
  for (const documents::LayoutSection& section : model.sections) {
    for (const std::vector<documents::LayoutItem>& column : section.columns) {
      for (const documents::LayoutItem& item : column) {
        const auto* field = std::get_if<documents::LayoutFieldItem>(&item);
        if (field != nullptr && is_local_custom_field(field->field)) {
          return true;
        }
      }
    }
  }
  return false;
}

// A layout name is "Object-Layout Name": the text before the first '-' is the object, so
// "Account-Account Layout" follows Account. A name with no '-' is skipped before the document is
// parsed.
StepKeys expand_layout_fields(const std::vector<ComponentRecord>& layouts,
                              const SelectionMap& selection) {
  KeySet keys;
  for (const ComponentRecord& layout : layouts) {
    const std::string& name = layout.key.name;
    const std::size_t dash = name.find('-');
    if (dash == std::string::npos) {
      continue;
    }
    // A document that does not parse is passed over silently, as the header states.
    const auto model = documents::parse_layout_model(name, layout.metadata, layout.path);
    if (!model) {
      continue;
    }
    if (has_local_custom_reference(*model)) {
      follow_object(selection, keys, std::string_view(name).substr(0, dash));
    }
    // A related list "Child__c.Lookup__c" follows Child__c, but only when the list shows one of
    // its local custom fields.
    for (const documents::LayoutRelatedList& list : model->related_lists) {
      const std::size_t dot = list.related_list.find('.');
      if (dot != std::string::npos && shows_child_custom_fields(list)) {
        follow_object(selection, keys, std::string_view(list.related_list).substr(0, dot));
      }
    }
  }
  return step_keys(std::move(keys));
}

// Each field's lookup targets and filter fields become objects to follow; an unreadable document
// is warned about and adds nothing.
StepKeys expand_custom_field_lookups(const std::vector<ComponentRecord>& fields,
                                     const SelectionMap& selection,
                                     domain::DependencyWarnings& warnings) {
  KeySet keys;
  for (const ComponentRecord& field : fields) {
    const auto references = scan_custom_field_lookups(field.key.name, field.metadata);
    if (!references) {
      warn_unreadable_document(warnings, "custom field", field.key.name);
      continue;
    }
    std::set<std::string> targets;
    // Only non-namespaced custom objects, platform events and custom metadata types ("__c", "__e",
    // "__mdt") are targets; a standard target such as Account is not followed through this path.
    for (const std::string& target : references->reference_targets) {
      if (!is_namespaced_custom_name(target) &&
          (target.ends_with("__c") || target.ends_with("__e") || target.ends_with("__mdt"))) {
        targets.insert(target);
      }
    }
    // Filter fields add their objects with custom fields only: a target "Invoice__c" and a filter
    // "Account.Type" bring Invoice__c with its object key and Account's custom fields alone.
    std::set<std::string> objects = targets;
    for (const std::string& reference : references->filter_fields) {
      objects.emplace(object_part(reference));
    }
    follow_referenced_objects(objects, targets, field.key.name, selection, keys, warnings);
  }
  return step_keys(std::move(keys));
}

// The summarized field, the foreign key and the filter fields all name objects, each reduced to
// the part before its '.'.
StepKeys expand_custom_field_summaries(const std::vector<ComponentRecord>& fields,
                                       const SelectionMap& selection,
                                       domain::DependencyWarnings& warnings) {
  KeySet keys;
  for (const ComponentRecord& field : fields) {
    const auto references = scan_custom_field_summaries(field.key.name, field.metadata);
    if (!references) {
      warn_unreadable_document(warnings, "custom field", field.key.name);
      continue;
    }
    std::set<std::string> objects;
    for (const std::optional<std::string>& single :
         {references->summarized_field, references->summary_foreign_key}) {
      if (single) {
        objects.emplace(object_part(*single));
      }
    }
    for (const std::string& reference : references->filter_fields) {
      objects.emplace(object_part(reference));
    }
    // A summary brings every object it names, with the object itself when it has a kind.
    follow_referenced_objects(objects, objects, field.key.name, selection, keys, warnings);
  }
  return step_keys(std::move(keys));
}

// If the catalogue has no GlobalValueSet type, the step yields nothing for any field.
StepKeys expand_global_value_sets(const std::vector<ComponentRecord>& fields,
                                  const SelectionMap& selection,
                                  domain::DependencyWarnings& warnings) {
  const auto value_set_type = metadata_types::metadata_type_from_name("GlobalValueSet");
  if (!value_set_type) {
    return {};
  }
  KeySet keys;
  for (const ComponentRecord& field : fields) {
    const auto value_set = documents::read_field_value_set_name(field.key.name, field.metadata);
    if (!value_set) {
      warn_unreadable_document(warnings, "custom field", field.key.name);
      continue;
    }
    // The outer optional is empty only for an unreadable document; an empty inner one means the
    // field uses no global value set and is skipped without a warning, as is a namespaced set.
    if (!*value_set || metadata_types::is_namespaced_name(**value_set)) {
      continue;
    }
    if (!is_valid_member_name(**value_set)) {
      warn_invalid_member_name(warnings, "Global value set", **value_set,
                               fmt::format("'{}'", field.key.name));
      continue;
    }
    find_indexed_member(selection, keys, {*value_set_type, **value_set});
  }
  return step_keys(std::move(keys));
}

// `request_selection` maps each type to its selected names; only types whose descriptor places
// them under an object are read, so "Account.MyView" leads to Account.
StepKeys expand_object_children(const SelectionMap& request_selection,
                                const SelectionMap& selection,
                                const std::set<std::string>& object_names) {
  KeySet keys;
  for (const auto& [type, names] : request_selection) {
    // Revenue Cloud record types have no descriptor and are never object children.
    if (type.is_data_record() || !std::holds_alternative<metadata_types::ObjectChild>(
                                     metadata_types::type_descriptor(type).path_template)) {
      continue;
    }
    for (const std::string& name : names) {
      const auto parts = metadata_types::split_dotted_name(name);
      if (!parts) {
        continue;
      }
      const std::string parent(parts->first);
      // A parent whose kind object_kind_from_api_name does not give is skipped entirely.
      const auto kind = object_kind_from_api_name(parent);
      if (!kind) {
        continue;
      }
      find_indexed_member(selection, keys, {*kind, parent});
      // A parent the target already has gets its object key only; its custom fields are not pulled
      // in for a child alone.
      if (!object_names.contains(parent)) {
        find_indexed_member(selection, keys, {MetadataType::CustomField, parent});
      }
    }
  }
  return step_keys(std::move(keys));
}

} // namespace quillmark::dependency
