// Applying a requested component list to what the source lists.
#include "workflow/manifest_application.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::workflow {
namespace {

using metadata_types::MetadataType;

constexpr std::string_view kMemberNotFoundText =
    "Member '{}' of type {} was not found in the source org and was skipped.";

// Listings loaded by this call are looked up first, then the cache; returns null when neither
// holds the key.
const std::vector<cli::catalogs::ListedComponent>*
find_listing(const ListingCache& loaded, const ListingCache& cache, const ListingKey& key) {
  if (auto found = loaded.find(key); found != loaded.end()) {
    return &found->second;
  }
  if (auto found = cache.find(key); found != cache.end()) {
    return &found->second;
  }
  return nullptr;
}

// Keeps only the listed names that pass the type's name rule; a null listing gives an empty set.
std::set<std::string> available_names(const std::vector<cli::catalogs::ListedComponent>* listing,
                                      MetadataType type) {
  std::set<std::string> names;
  if (listing != nullptr) {
    for (const cli::catalogs::ListedComponent& entry : *listing) {
      if (metadata_types::name_matches_type_rule(type, entry.api_name)) {
        names.insert(entry.api_name);
      }
    }
  }
  return names;
}

// Custom metadata types and platform events are listed by object but are not custom objects.
bool names_custom_object(std::string_view name) {
  // For example, "Rate__mdt" and "Alert__e" are excluded, while "Invoice__c" is kept.
  return !name.ends_with("__mdt") && !name.ends_with("__e");
}

} // namespace

std::expected<AppliedManifest, app_ports::WorkflowError>
apply_manifest_selection(const app::AppFacade& app, domain::SelectionMap requested,
                         const std::set<MetadataType>& whole_types,
                         std::vector<std::string> warnings, const ListingCache& cache,
                         const domain::Endpoint& source,
                         const concurrency::CancellationProbe& probe) {
  // Every type is listed and checked, whether it was requested whole or by name.
  std::set<MetadataType> types = whole_types;
  for (const auto& [type, names] : requested) {
    types.insert(type);
  }
  AppliedManifest applied;
  for (const MetadataType type : types) {
    const ListingKey key = listing_key_of(type);
    // A key already cached, or loaded earlier in this call, is skipped, so types that share a
    // listing key are listed once.
    if (cache.contains(key) || applied.loaded.contains(key)) {
      continue;
    }
    auto listed = app.list_type_components(source, type, probe);
    if (!listed) {
      // The first failed listing ends the call, and any listings loaded before it are dropped with
      // it.
      return std::unexpected(std::move(listed.error()));
    }
    applied.loaded.emplace(key, std::move(*listed));
  }
  applied.warnings = std::move(warnings);
  for (const MetadataType type : types) {
    const std::set<std::string> available =
        available_names(find_listing(applied.loaded, cache, listing_key_of(type)), type);
    std::set<std::string> selected;
    // A whole type starts with every available name; the names requested one by one are added on
    // top, and each missing one adds a warning.
    if (whole_types.contains(type)) {
      selected = available;
    }
    if (auto wanted = requested.find(type); wanted != requested.end()) {
      for (const std::string& name : wanted->second) {
        if (available.contains(name)) {
          selected.insert(name);
        } else {
          applied.warnings.push_back(
              fmt::format(fmt::runtime(kMemberNotFoundText), name,
                          metadata_types::type_descriptor(type).plural_label));
        }
      }
    }
    // Types that end with nothing selected are left out, so the selection never holds an empty
    // set.
    if (!selected.empty()) {
      applied.selection[type] = std::move(selected);
    }
  }
  // The CustomObject entry is rebuilt from the selected CustomField names that pass
  // names_custom_object, replacing or erasing whatever the loop above put there.
  std::set<std::string> objects;
  if (auto fields = applied.selection.find(MetadataType::CustomField);
      fields != applied.selection.end()) {
    std::copy_if(fields->second.begin(), fields->second.end(),
                 std::inserter(objects, objects.end()), names_custom_object);
  }
  if (objects.empty()) {
    applied.selection.erase(MetadataType::CustomObject);
  } else {
    applied.selection[MetadataType::CustomObject] = std::move(objects);
  }
  return applied;
}

// Sums the set sizes; for example, three CustomField names and two ApexClass names count as 5.
std::uint64_t count_selected_names(const domain::SelectionMap& selection) {
  std::uint64_t count = 0;
  for (const auto& [type, names] : selection) {
    count += names.size();
  }
  return count;
}

} // namespace quillmark::workflow
