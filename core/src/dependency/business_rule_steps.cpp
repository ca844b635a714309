// Following decision tables, dataset links and pricing recipes to the objects, tables and
// procedures they name.
#include "dependency/business_rule_steps.h"

#include <fmt/format.h>

#include "dependency/business_rule_scanners.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {
namespace {

using metadata_types::is_namespaced_name;
using metadata_types::metadata_type_from_name;

// A named component of another type: namespaced names are someone else's and are passed over
// silently; a name a retrieval would refuse is warned about.
void follow_named(const SelectionMap& selection, KeySet& keys, domain::DependencyWarnings& warnings,
                  std::string_view kind, const std::string& name, MetadataType type,
                  std::string_view referrer) {
  // The namespace test comes first, so a namespaced name never draws an invalid-name warning.
  if (is_namespaced_name(name)) {
    return;
  }
  if (!is_valid_member_name(name)) {
    warn_invalid_member_name(warnings, kind, name, referrer);
    return;
  }
  // Valid local names go to find_indexed_member as a key of the given type.
  find_indexed_member(selection, keys, {type, name});
}

} // namespace

// Scans each decision table and follows every local custom object it names, warning instead of
// failing on an unreadable document or an invalid object name.
StepKeys expand_decision_tables(const std::vector<ComponentRecord>& tables,
                                const SelectionMap& selection,
                                domain::DependencyWarnings& warnings) {
  KeySet keys;
  for (const ComponentRecord& table : tables) {
    const auto references = scan_decision_table_references(table.key.name, table.metadata);
    if (!references) {
      // Only this table is skipped; the rest are still scanned.
      warn_unreadable_document(warnings, "Decision Table", table.key.name);
      continue;
    }
    std::set<std::string> objects = references->custom_objects;
    for (const std::string& field : references->custom_fields) {
      // Each field's owning object is the part before the first dot, so "Loan__c.Score__c" also
      // follows "Loan__c"; the set merges it with objects named directly.
      objects.insert(field.substr(0, field.find('.')));
    }
    for (const std::string& object : objects) {
      if (!is_valid_member_name(object)) {
        warn_invalid_member_name(warnings, "Object", object,
                                 fmt::format("Decision Table '{}'", table.key.name));
        continue;
      }
      follow_object(selection, keys, object);
    }
  }
  // The keys collected across all tables are returned together.
  return step_keys(std::move(keys));
}

StepKeys expand_decision_table_dataset_links(const std::vector<ComponentRecord>& links,
                                             const SelectionMap& selection,
                                             domain::DependencyWarnings& warnings) {
  // Without a DecisionTable type in the catalogue the step returns no keys and scans no link.
  const auto decision_table = metadata_type_from_name("DecisionTable");
  if (!decision_table) {
    return {};
  }
  KeySet keys;
  for (const ComponentRecord& link : links) {
    const auto references = scan_decision_table_link(link.key.name, link.metadata);
    if (!references) {
      warn_unreadable_document(warnings, "Decision Table Dataset Link", link.key.name);
      continue;
    }
    // The table name goes through follow_named, so a namespaced name is passed over and an invalid
    // one is warned about.
    if (references->decision_table_name) {
      follow_named(selection, keys, warnings, "Decision table", *references->decision_table_name,
                   *decision_table, fmt::format("'{}'", link.key.name));
    }
    if (const auto& object = references->source_object) {
      // An invalid source object is warned about and not followed.
      if (!is_valid_member_name(*object)) {
        warn_invalid_member_name(warnings, "Object", *object,
                                 fmt::format("Decision Table Dataset Link '{}'", link.key.name));
      } else if (metadata_types::object_kind_from_api_name(*object)) {
        // Standard objects need nothing deployed; only custom ones are followed.
        follow_object(selection, keys, *object);
      }
    }
  }
  return step_keys(std::move(keys));
}

StepKeys expand_pricing_recipes(const std::vector<ComponentRecord>& recipes,
                                const SelectionMap& selection,
                                domain::DependencyWarnings& warnings) {
  // Both types must be known; if either is missing, no recipe is scanned and no key is returned.
  const auto definition = metadata_type_from_name("ExpressionSetDefinition");
  const auto decision_table = metadata_type_from_name("DecisionTable");
  if (!definition || !decision_table) {
    return {};
  }
  KeySet keys;
  for (const ComponentRecord& recipe : recipes) {
    const auto references = scan_pricing_recipe_references(recipe.key.name, recipe.metadata);
    if (!references) {
      warn_unreadable_document(warnings, "Pricing Recipe", recipe.key.name);
      continue;
    }
    // Built once per recipe and shared by the warnings of all its procedure and table names.
    const std::string referrer = fmt::format("Pricing Recipe '{}'", recipe.key.name);
    for (const std::string& procedure : references->procedure_names) {
      // Procedure names are looked up as ExpressionSetDefinition components, lookup table names as
      // DecisionTable components.
      follow_named(selection, keys, warnings, "Procedure", procedure, *definition, referrer);
    }
    for (const std::string& table : references->lookup_table_names) {
      follow_named(selection, keys, warnings, "Decision table", table, *decision_table, referrer);
    }
  }
  return step_keys(std::move(keys));
}

} // namespace quillmark::dependency
