// Fixed texts and lists built from names: the external-ID field members of a package, the
// "links repointed" items of a bundle transfer summary, and the missing target object
// messages of a deployment.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::domain {

// The field every Revenue Cloud object carries to match records between orgs.
inline constexpr std::string_view kExternalIdFieldName = "TideloomExternalId__c";

// ("CustomField", "<Object>.TideloomExternalId__c") per object, in the given order.
std::vector<std::pair<std::string, std::string>>
external_id_field_members(std::span<const std::string> object_api_names);

// "{name} on {count} record" or "... records" (also for 0), in key order.
std::vector<std::string> repointed_link_texts(const std::map<std::string, std::uint64_t>& counts);

// "Missing target object '{}': select its object row or deselect its fields." per object, in
// set order.
std::vector<std::string> missing_target_object_messages(const std::set<std::string>& objects);

} // namespace quillmark::domain
