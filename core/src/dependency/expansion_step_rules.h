// What every expansion step shares: its inputs, the rule for adding a key, the valid member name
// and the texts of its warnings.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/component_snapshot.h"
#include "domain/dependency_warnings.h"
#include "domain/selection_map.h"
#include "metadata_types/component_key.h"

namespace quillmark::dependency {

using domain::ComponentRecord;
using domain::SelectionMap;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// The new keys of one step, in ComponentKey order without repeats.
using KeySet = std::set<metadata_types::ComponentKey>;

// What a step hands back: every key absent from the working selection, in ComponentKey order.
using StepKeys = std::vector<metadata_types::ComponentKey>;

// Puts `key` into `keys` unless the working selection already holds its name under its type.
void find_indexed_member(const SelectionMap& selection, KeySet& keys,
                         metadata_types::ComponentKey key);

// Appends `name` when it is at least 3 bytes, holds no '.', ends "__c" and is not listed yet.
void is_listed_custom_name(std::vector<std::string>& names, std::string_view name);

// An ASCII letter followed by ASCII letters, digits and '_': the form a retrieval accepts.
bool is_valid_member_name(std::string_view name);

// "{kind} name '{name}' referenced by {referrer} is not a valid member name; it was not
// followed." The referrer is written as given ("custom field 'X'", "'X'").
void warn_invalid_member_name(domain::DependencyWarnings& warnings, std::string_view kind,
                              std::string_view name, std::string_view referrer);

// "Could not parse {document} '{name}'; its dependencies were not followed."
void warn_unreadable_document(domain::DependencyWarnings& warnings, std::string_view document,
                              std::string_view name);

// Follows an object: (CustomField, object) and, for a local custom object, metadata type or
// platform event, (its kind, object). The order of the two does not matter: keys are a set.
void follow_object(const SelectionMap& selection, KeySet& keys, std::string_view object);

StepKeys step_keys(KeySet keys);

} // namespace quillmark::dependency
