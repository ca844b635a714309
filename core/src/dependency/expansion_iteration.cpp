// The steps, outcome handling and stop rule of one expansion iteration.
#include "dependency/expansion_iteration.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "dependency/business_rule_steps.h"
#include "dependency/expression_set_steps.h"
#include "dependency/group_and_record_steps.h"
#include "dependency/new_keys_from_discovery.h"
#include "dependency/object_family_steps.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency {
namespace {

using Records = std::vector<ComponentRecord>;

// Records are grouped by the steps that read them; CustomFields feeds three steps, the global
// value set, lookup and summary ones.
enum class Bucket {
  Layouts,
  ContextDefinitions,
  PermissionSetGroups,
  DecisionTables,
  ExpressionSets,
  CustomMetadataRecords,
  PricingRecipes,
  DatasetLinks,
  CustomFields,
};

// The bucket of each type the steps read; a type name the catalogue does not know feeds none.
std::map<MetadataType, Bucket> bucket_types() {
  // Layout and CustomField are enumerators and always present; the named types below are added
  // only when the catalogue knows them.
  std::map<MetadataType, Bucket> buckets = {
      {MetadataType::Layout, Bucket::Layouts},
      {MetadataType::CustomField, Bucket::CustomFields},
  };
  const std::pair<std::string_view, Bucket> named[] = {
      {"ContextDefinition", Bucket::ContextDefinitions},
      {"PermissionSetGroup", Bucket::PermissionSetGroups},
      {"DecisionTable", Bucket::DecisionTables},
      {"CustomMetadata", Bucket::CustomMetadataRecords},
      {"PricingRecipe", Bucket::PricingRecipes},
      {"DecisionTableDatasetLink", Bucket::DatasetLinks},
  };
  for (const auto& [name, bucket] : named) {
    if (const auto type = metadata_types::metadata_type_from_name(name)) {
      // emplace does not overwrite, so a type already mapped keeps its first bucket.
      buckets.emplace(*type, bucket);
    }
  }
  // Both expression set types, when known, feed the same bucket.
  for (const MetadataType type : expression_set_definition_types()) {
    buckets.emplace(type, Bucket::ExpressionSets);
  }
  return buckets;
}

void append_new(std::vector<metadata_types::ComponentKey>& new_keys,
                std::vector<metadata_types::ComponentKey> keys) {
  // The linear search keeps first-seen order and drops duplicates, at a cost that grows with the
  // square of the key count.
  for (metadata_types::ComponentKey& key : keys) {
    if (std::find(new_keys.begin(), new_keys.end(), key) == new_keys.end()) {
      new_keys.push_back(std::move(key));
    }
  }
}

} // namespace

std::vector<MetadataType> expression_set_definition_types() {
  std::vector<MetadataType> types;
  for (const std::string_view name :
       {"ExpressionSetDefinition", "ExpressionSetDefinitionVersion"}) {
    // Gives zero, one or two types, definition before version, depending on what the catalogue
    // knows.
    if (const auto type = metadata_types::metadata_type_from_name(name)) {
      types.push_back(*type);
    }
  }
  return types;
}

SelectionMap add_constraint_model_definitions(const SelectionMap& selection) {
  // Works on a copy, so the caller's selection is untouched.
  SelectionMap copy = selection;
  const auto models = copy.find(MetadataType::ConstraintModel);
  if (models == copy.end()) {
    return copy;
  }
  std::vector<std::string> names;
  // Only names accepted by is_plain_api_name are also selected as ExpressionSetDefinition under
  // the same name.
  std::copy_if(models->second.begin(), models->second.end(), std::back_inserter(names),
               [](const std::string& name) { return metadata_types::is_plain_api_name(name); });
  const auto definition = metadata_types::metadata_type_from_name("ExpressionSetDefinition");
  if (names.empty() || !definition) {
    return copy;
  }
  copy[*definition].insert(names.begin(), names.end());
  return copy;
}

std::vector<metadata_types::ComponentKey>
run_expansion_steps(const Records& records, const SelectionMap& request_selection,
                    const SelectionMap& working_selection,
                    const std::set<std::string>& target_object_names,
                    domain::DependencyWarnings& warnings) {
  // Built once on first call as a function-local static, so the catalogue is not asked again.
  static const std::map<MetadataType, Bucket> kBucketTypes = bucket_types();
  std::map<Bucket, Records> buckets;
  for (const ComponentRecord& record : records) {
    if (const auto bucket = kBucketTypes.find(record.key.type); bucket != kBucketTypes.end()) {
      buckets[bucket->second].push_back(record);
    }
  }
  // operator[] yields an empty list for a bucket with no records, so every step still runs.
  const auto bucket = [&](Bucket which) -> const Records& { return buckets[which]; };
  const SelectionMap& working = working_selection;
  // Steps run in this fixed order and append_new keeps each key's first appearance, so the key
  // order follows the step order.
  std::vector<metadata_types::ComponentKey> new_keys;
  append_new(new_keys, expand_layout_fields(bucket(Bucket::Layouts), working));
  append_new(new_keys,
             expand_context_definitions(bucket(Bucket::ContextDefinitions), working, warnings));
  append_new(new_keys,
             expand_permission_set_groups(bucket(Bucket::PermissionSetGroups), working, warnings));
  append_new(new_keys, expand_global_value_sets(bucket(Bucket::CustomFields), working, warnings));
  append_new(new_keys, expand_decision_tables(bucket(Bucket::DecisionTables), working, warnings));
  append_new(new_keys,
             expand_custom_field_lookups(bucket(Bucket::CustomFields), working, warnings));
  append_new(new_keys,
             expand_custom_field_summaries(bucket(Bucket::CustomFields), working, warnings));
  append_new(new_keys, expand_expression_sets(bucket(Bucket::ExpressionSets), working, warnings));
  append_new(new_keys, expand_custom_metadata_records(bucket(Bucket::CustomMetadataRecords),
                                                      working, warnings));
  append_new(new_keys, expand_pricing_recipes(bucket(Bucket::PricingRecipes), working, warnings));
  append_new(new_keys,
             expand_decision_table_dataset_links(bucket(Bucket::DatasetLinks), working, warnings));
  // The object child step works from the request selection and target object names instead of
  // records.
  append_new(new_keys, expand_object_children(request_selection, working, target_object_names));
  return new_keys;
}

void take_discovery_outcome(domain::DependencyDiscovery outcome,
                            const SelectionMap& working_selection,
                            std::vector<metadata_types::ComponentKey>& new_keys,
                            std::optional<domain::DependencyDiscovery::Found>& accumulated,
                            domain::DependencyWarnings& warnings) {
  // A disabled discovery adds its reason as one warning and nothing else; new_keys and accumulated
  // are left as they were.
  if (auto* disabled = std::get_if<domain::DependencyDiscovery::Disabled>(&outcome.outcome)) {
    domain::push_dependency_warning(warnings, std::move(disabled->reason));
    return;
  }
  auto& found = std::get<domain::DependencyDiscovery::Found>(outcome.outcome);
  // Discovery warnings pass through the same cap and duplicate rules as the iteration's own.
  for (std::string& warning : found.warnings) {
    domain::push_dependency_warning(warnings, std::move(warning));
  }
  // New keys are taken before found is moved into the merge.
  append_new(new_keys, dependency::new_keys_from_discovery(found, working_selection));
  accumulated = domain::merge_dependency_discovery(std::move(accumulated), std::move(found));
}

bool close_expansion_iteration(const std::vector<metadata_types::ComponentKey>& new_keys,
                               std::uint32_t& iteration_count, SelectionMap& working_selection,
                               domain::DependencyWarnings& warnings) {
  // No new keys means nothing more to follow, so the loop ends without a warning.
  if (new_keys.empty()) {
    return false;
  }
  // With the limit at N, the call that finds iteration_count already at N warns and stops instead
  // of starting iteration N+1.
  if (iteration_count >= kMaxExpansionIterations) {
    domain::push_dependency_warning(warnings,
                                    fmt::format("Dependency expansion stopped after {} "
                                                "iterations; remaining dependencies were not "
                                                "followed.",
                                                kMaxExpansionIterations));
    return false;
  }
  // The count rises only when another iteration will run, and only then do the new keys join the
  // working selection.
  ++iteration_count;
  for (const metadata_types::ComponentKey& key : new_keys) {
    // Names are kept in a set per type, so adding a key already selected changes nothing.
    working_selection[key.type].insert(key.name);
  }
  return true;
}

} // namespace quillmark::dependency
