// Builds the fixed texts and lists of names.
#include "domain/name_list_texts.h"

#include <fmt/format.h>

namespace quillmark::domain {

// One pair per input name in the same order, so an empty span gives an empty list and a repeated
// name gives a repeated member; "Account" becomes ("CustomField",
// "Account.TideloomExternalId__c").
std::vector<std::pair<std::string, std::string>>
external_id_field_members(std::span<const std::string> object_api_names) {
  std::vector<std::pair<std::string, std::string>> members;
  members.reserve(object_api_names.size());
  for (const std::string& object : object_api_names) {
    members.emplace_back("CustomField", fmt::format("{}.{}", object, kExternalIdFieldName));
  }
  return members;
}

// The map yields its keys in order, so the texts come out sorted by name; only a count of exactly
// 1 takes "record", so {"Quote": 0} gives "Quote on 0 records".
std::vector<std::string> repointed_link_texts(const std::map<std::string, std::uint64_t>& counts) {
  std::vector<std::string> texts;
  texts.reserve(counts.size());
  for (const auto& [name, count] : counts) {
    texts.push_back(fmt::format("{} on {} {}", name, count, count == 1 ? "record" : "records"));
  }
  return texts;
}

// One message per object in the set's order; the set has already dropped duplicate names.
std::vector<std::string> missing_target_object_messages(const std::set<std::string>& objects) {
  std::vector<std::string> messages;
  messages.reserve(objects.size());
  for (const std::string& object : objects) {
    messages.push_back(fmt::format(
        "Missing target object '{}': select its object row or deselect its fields.", object));
  }
  return messages;
}

} // namespace quillmark::domain
