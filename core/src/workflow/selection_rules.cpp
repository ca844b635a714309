// Selection replacement, endpoint resolution and listing keys.
#include "workflow/selection_rules.h"

#include <algorithm>
#include <variant>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::workflow {
namespace {

using metadata_types::MetadataType;

// Gives true when the name ends with at least one of the suffixes, and false for an empty suffix
// list.
bool ends_with_any(const std::string& name, std::initializer_list<std::string_view> suffixes) {
  return std::ranges::any_of(suffixes,
                             [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// std::ranges::equal also compares lengths, so "ORG1" equals "org1" but "org" never equals "org1".
// Only A to Z are folded (by adding 32), so other bytes, non-ASCII ones included, must match
// exactly.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

// Gives the one org that matches. A second match returns none at once, so an ambiguous list is
// treated like a list with no match: two entries with alias "dev" give none.
template <typename Matches>
std::optional<domain::AuthorizedOrg> single_match(const std::vector<domain::AuthorizedOrg>& orgs,
                                                  Matches matches) {
  std::optional<domain::AuthorizedOrg> found;
  for (const domain::AuthorizedOrg& org : orgs) {
    if (matches(org)) {
      if (found) {
        return std::nullopt;
      }
      found = org;
    }
  }
  return found;
}

} // namespace

void set_type_selection(domain::SelectionMap& selection, MetadataType type,
                        std::set<std::string> names) {
  // A data-record type clears any entry it had, even when names are passed.
  if (type.is_data_record()) {
    selection.erase(type);
    return;
  }
  if (names.empty()) {
    selection.erase(type);
  } else {
    selection[type] = std::move(names);
  }
  // Only a CustomField change rebuilds the derived CustomObject entry; other types leave it as it
  // is.
  if (type != MetadataType::CustomField) {
    return;
  }
  // The objects are read back from the map after the replacement, so an empty CustomField set
  // (erased above) also removes CustomObject. Example: {"Account", "Cfg__mdt", "Ev__e"} gives
  // CustomObject {"Account"}.
  std::set<std::string> objects;
  if (auto fields = selection.find(MetadataType::CustomField); fields != selection.end()) {
    for (const std::string& name : fields->second) {
      if (!ends_with_any(name, {"__mdt", "__e"})) {
        objects.insert(name);
      }
    }
  }
  if (objects.empty()) {
    selection.erase(MetadataType::CustomObject);
  } else {
    selection[MetadataType::CustomObject] = std::move(objects);
  }
}

std::optional<domain::Endpoint> resolve_endpoint(const std::vector<domain::AuthorizedOrg>& orgs,
                                                 const domain::Endpoint& endpoint) {
  const auto* org = std::get_if<domain::AuthorizedOrg>(&endpoint);
  if (org == nullptr) {
    return endpoint;
  }
  auto match = single_match(
      orgs, [&](const domain::AuthorizedOrg& entry) { return entry.alias == org->alias; });
  if (!match) {
    return std::nullopt;
  }
  // The result is the list's entry, so every field other than the alias comes from the current org
  // list and not from the endpoint passed in.
  return domain::Endpoint{std::move(*match)};
}

std::optional<domain::Endpoint> reconcile_endpoint(const std::vector<domain::AuthorizedOrg>& orgs,
                                                   const std::optional<domain::Endpoint>& stored) {
  if (!stored) {
    return std::nullopt;
  }
  const auto* org = std::get_if<domain::AuthorizedOrg>(&*stored);
  if (org == nullptr) {
    // A stored endpoint that is not an org comes back unchanged.
    return stored;
  }
  auto match = single_match(orgs, [&](const domain::AuthorizedOrg& entry) {
    // The alias must match byte for byte, while the org id and the username may differ in ASCII
    // case.
    return entry.alias == org->alias && equal_ignoring_ascii_case(entry.org_id, org->org_id) &&
           equal_ignoring_ascii_case(entry.username, org->username);
  });
  if (!match) {
    return std::nullopt;
  }
  return domain::Endpoint{std::move(*match)};
}

ListingKey listing_key_of(MetadataType type) {
  const metadata_types::ListingKind& kind = metadata_types::type_descriptor(type).listing_kind;
  // form is the variant's alternative index, so types listed in different ways never share a key,
  // even when their arguments match.
  ListingKey key{static_cast<std::uint8_t>(kind.index()), {}};
  if (const auto* by_name = std::get_if<metadata_types::MetadataList>(&kind)) {
    // Types listed by the same metadata type name get equal keys and share one listing.
    // Alternatives other than the two handled here keep an empty argument.
    key.argument = by_name->type_name;
  } else if (const auto* records = std::get_if<metadata_types::Records>(&kind)) {
    key.argument = records->source == metadata_types::RecordSource::ProductBundles
                       ? "ProductBundles"
                       : "ConstraintModels";
  }
  return key;
}

std::vector<cli::catalogs::ListedComponent>
components_fitting_type(const std::vector<cli::catalogs::ListedComponent>& listing,
                        MetadataType type) {
  std::vector<cli::catalogs::ListedComponent> fitting;
  for (const cli::catalogs::ListedComponent& component : listing) {
    if (metadata_types::name_matches_type_rule(type, component.api_name)) {
      fitting.push_back(component);
    }
  }
  return fitting;
}

void merge_listed_components(domain::SelectionMap& selection, MetadataType loaded_type,
                             const std::vector<cli::catalogs::ListedComponent>& listed,
                             bool source_is_org) {
  // These views point into the strings of `listed`, so they are valid only for the length of this
  // call.
  std::set<std::string_view> present;
  for (const cli::catalogs::ListedComponent& component : listed) {
    present.insert(component.api_name);
  }
  const ListingKey loaded_key = listing_key_of(loaded_type);
  for (auto entry = selection.begin(); entry != selection.end();) {
    // Data-record entries are skipped before listing_key_of is called, because that function needs
    // a type descriptor.
    if (entry->first.is_data_record() || listing_key_of(entry->first) != loaded_key) {
      ++entry;
      continue;
    }
    // From an org, every name the listing lacks goes. From git, a missing name goes only if it
    // fits the loaded type's rule, so a name that fits a sibling type sharing the listing stays.
    std::erase_if(entry->second, [&](const std::string& name) {
      return !present.contains(name) &&
             (source_is_org || metadata_types::name_matches_type_rule(loaded_type, name));
    });
    // Emptied entries are erased, and erase gives back the next iterator, so the loop stays valid.
    entry = entry->second.empty() ? selection.erase(entry) : std::next(entry);
  }
}

} // namespace quillmark::workflow
