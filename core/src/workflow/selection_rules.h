// The rules by which requests and listings change the selection and the chosen endpoints.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/catalogs/listed_component.h"
#include "domain/authorized_org.h"
#include "domain/endpoint.h"
#include "domain/selection_map.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::workflow {

// Replaces one type's names. A DataRecord type is never selected; an empty set removes the
// entry; the CustomField names (object API names) also give the CustomObject entry, without
// custom metadata types and platform events.
void set_type_selection(domain::SelectionMap& selection, metadata_types::MetadataType type,
                        std::set<std::string> names);

// An org endpoint resolves to the one org list entry with the byte-equal alias; none when no
// entry or several have it. A git endpoint resolves to itself.
std::optional<domain::Endpoint> resolve_endpoint(const std::vector<domain::AuthorizedOrg>& orgs,
                                                 const domain::Endpoint& endpoint);

// A stored endpoint after the org list was read again: an org stays, refreshed, only while
// exactly one entry has its alias, org id and username (ids compared ignoring ASCII case).
std::optional<domain::Endpoint> reconcile_endpoint(const std::vector<domain::AuthorizedOrg>& orgs,
                                                   const std::optional<domain::Endpoint>& stored);

// Which listing a type's components come from; types with equal keys share one listing.
struct ListingKey {
  std::uint8_t form = 0;
  std::string argument;

  friend bool operator==(const ListingKey&, const ListingKey&) = default;
  friend std::strong_ordering operator<=>(const ListingKey&, const ListingKey&) = default;
};

// Needs a descriptor: not for DataRecord types.
ListingKey listing_key_of(metadata_types::MetadataType type);

// The entries of a listing that belong to the type by its name rule, in listing order.
std::vector<cli::catalogs::ListedComponent>
components_fitting_type(const std::vector<cli::catalogs::ListedComponent>& listing,
                        metadata_types::MetadataType type);

// Prunes names the source no longer lists from every type that shares the loaded type's
// listing; from a git source only the missing names that fit the loaded type's name rule go.
void merge_listed_components(domain::SelectionMap& selection,
                             metadata_types::MetadataType loaded_type,
                             const std::vector<cli::catalogs::ListedComponent>& listed,
                             bool source_is_org);

} // namespace quillmark::workflow
