// Following expression sets and context definitions to the components they name.
#include "dependency/expression_set_steps.h"

#include <fmt/format.h>

#include "dependency/expression_set_scanners.h"
#include "merging/expression_set_definition_versions.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {
namespace {

using metadata_types::is_namespaced_name;
using metadata_types::metadata_type_from_name;

// The scanners have already removed standard and namespaced names. Here only the member-name form
// is checked, with the component named as the referrer.
void follow_context_definitions(const std::set<std::string>& names, MetadataType type,
                                std::string_view component, const SelectionMap& selection,
                                KeySet& keys, domain::DependencyWarnings& warnings) {
  for (const std::string& name : names) {
    if (!is_valid_member_name(name)) {
      warn_invalid_member_name(warnings, "Context definition", name,
                               fmt::format("'{}'", component));
      continue;
    }
    find_indexed_member(selection, keys, {type, name});
  }
}

} // namespace

StepKeys expand_expression_sets(const std::vector<ComponentRecord>& records,
                                const SelectionMap& selection,
                                domain::DependencyWarnings& warnings) {
  // With either type missing from the catalogue, this step proposes nothing and gives no warnings.
  const auto decision_table = metadata_type_from_name("DecisionTable");
  const auto context_definition = metadata_type_from_name("ContextDefinition");
  if (!decision_table || !context_definition) {
    return {};
  }
  const auto version = metadata_type_from_name("ExpressionSetDefinitionVersion");
  const auto definition = metadata_type_from_name("ExpressionSetDefinition");
  KeySet keys;
  for (const ComponentRecord& record : records) {
    const std::string& name = record.key.name;
    // A version's parent definition is followed only when both types are known. The version still
    // goes through the scan below.
    if (version && definition && record.key.type == *version) {
      const auto parent =
          merging::read_expression_set_version_element(record.metadata, "expressionSetDefinition");
      // A failed read warns but does not skip the record; the scan below still runs. An absent
      // element proposes nothing.
      if (!parent) {
        warn_unreadable_document(warnings, "Expression Set", name);
      } else if (*parent && !is_namespaced_name((*parent)->text)) {
        const std::string& parent_name = (*parent)->text;
        // Uses the same plain-identifier rule as is_valid_member_name.
        if (!metadata_types::is_plain_identifier(parent_name)) {
          warn_invalid_member_name(warnings, "Expression Set Definition", parent_name,
                                   fmt::format("'{}'", name));
        } else {
          find_indexed_member(selection, keys, {*definition, parent_name});
        }
      }
    }
    // The scan runs on every record, definitions and versions alike. An unparsable version can
    // therefore warn once above and once here.
    const auto references = scan_expression_set_context_refs(name, record.metadata);
    if (!references) {
      warn_unreadable_document(warnings, "Expression Set", name);
      continue;
    }
    for (const std::string& table : references->decision_table_names) {
      // Namespaced decision tables are skipped without a warning, unlike malformed names.
      if (is_namespaced_name(table)) {
        continue;
      }
      if (!is_valid_member_name(table)) {
        warn_invalid_member_name(warnings, "Decision table", table, fmt::format("'{}'", name));
        continue;
      }
      find_indexed_member(selection, keys, {*decision_table, table});
    }
    follow_context_definitions(references->context_definition_names, *context_definition, name,
                               selection, keys, warnings);
  }
  return step_keys(std::move(keys));
}

StepKeys expand_context_definitions(const std::vector<ComponentRecord>& records,
                                    const SelectionMap& selection,
                                    domain::DependencyWarnings& warnings) {
  const auto context_definition = metadata_type_from_name("ContextDefinition");
  if (!context_definition) {
    return {};
  }
  KeySet keys;
  for (const ComponentRecord& record : records) {
    const std::string& name = record.key.name;
    const auto references = scan_context_definition_references(name, record.metadata);
    if (!references) {
      warn_unreadable_document(warnings, "Context Definition", name);
      continue;
    }
    // Hydrated fields count only for their object: the field comparison is per object.
    std::set<std::string> objects = references->mapped_objects;
    // For example, "Account.Tier__c" adds only "Account". A reference that split_dotted_name
    // cannot split adds nothing.
    for (const std::string& field : references->field_references) {
      if (const auto parts = metadata_types::split_dotted_name(field)) {
        objects.emplace(parts->first);
      }
    }
    // The set merges an object that is both mapped and hydrated, so it is judged and warned about
    // once.
    for (const std::string& object : objects) {
      if (!is_valid_member_name(object)) {
        warn_invalid_member_name(warnings, "Object", object,
                                 fmt::format("Context Definition '{}'", name));
        continue;
      }
      follow_object(selection, keys, object);
    }
    follow_context_definitions(references->context_definition_names, *context_definition, name,
                               selection, keys, warnings);
  }
  // Keys from every record are merged into one set and returned in ComponentKey order.
  return step_keys(std::move(keys));
}

} // namespace quillmark::dependency
