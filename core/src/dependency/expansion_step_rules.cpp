// The shared rules of the expansion steps.
#include "dependency/expansion_step_rules.h"

#include <algorithm>

#include <fmt/format.h>

#include "metadata_types/name_rules.h"

namespace quillmark::dependency {

// Membership is tested by exact name under the key's own type. The same name selected under
// another type does not block the key.
void find_indexed_member(const SelectionMap& selection, KeySet& keys,
                         metadata_types::ComponentKey key) {
  const auto selected = selection.find(key.type);
  if (selected != selection.end() && selected->second.contains(key.name)) {
    return;
  }
  // Inserting into a set makes repeats harmless. A key proposed twice in one step is kept once.
  keys.insert(std::move(key));
}

void is_listed_custom_name(std::vector<std::string>& names, std::string_view name) {
  // A name made only of "__c" is 3 bytes and passes. "Acct.Tier__c" fails on its dot, and a name
  // already in `names` is not appended again, so first-seen order is kept.
  if (name.size() < 3 || name.find('.') != std::string_view::npos || !name.ends_with("__c") ||
      std::find(names.begin(), names.end(), name) != names.end()) {
    return;
  }
  names.emplace_back(name);
}

bool is_valid_member_name(std::string_view name) {
  // Shares the form rule of metadata_types, so steps and retrieval judge names alike.
  return metadata_types::is_plain_identifier(name);
}

void warn_invalid_member_name(domain::DependencyWarnings& warnings, std::string_view kind,
                              std::string_view name, std::string_view referrer) {
  // The warning text is pushed as one formatted line. Whether repeats are merged is left to
  // push_dependency_warning.
  domain::push_dependency_warning(
      warnings,
      fmt::format("{} name '{}' referenced by {} is not a valid member name; it was not followed.",
                  kind, name, referrer));
}

void warn_unreadable_document(domain::DependencyWarnings& warnings, std::string_view document,
                              std::string_view name) {
  domain::push_dependency_warning(
      warnings,
      fmt::format("Could not parse {} '{}'; its dependencies were not followed.", document, name));
}

void follow_object(const SelectionMap& selection, KeySet& keys, std::string_view object) {
  // Custom fields are selected by object name, so the object's name under CustomField stands for
  // all of its fields.
  find_indexed_member(selection, keys, {MetadataType::CustomField, std::string(object)});
  // When the object's name yields no kind, only the CustomField key is proposed.
  if (const auto kind = metadata_types::object_kind_from_api_name(object)) {
    find_indexed_member(selection, keys, {*kind, std::string(object)});
  }
}

// Takes the set by value so its nodes can be extracted. Each key is moved out without copying, in
// ascending ComponentKey order.
StepKeys step_keys(KeySet keys) {
  StepKeys list;
  list.reserve(keys.size());
  // Extracting from begin() each time drains the set smallest first. The returned vector keeps
  // that order.
  while (!keys.empty()) {
    list.push_back(std::move(keys.extract(keys.begin()).value()));
  }
  return list;
}

} // namespace quillmark::dependency
