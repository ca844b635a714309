// Pairs the permission containers of a source org with those of a target org by kind and exact
// API name: matched pairs, source permission sets the target lacks, and one outcome for every
// container that takes no part.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "documents/permission_models.h"
#include "domain/permission_container.h"
#include "domain/permission_transfer_row.h"

namespace quillmark::permission_sync {

inline constexpr std::string_view kNamespacedContainer =
    "Namespaced permission container is not copied.";
inline constexpr std::string_view kAmbiguousSource =
    "Ambiguous source permission container API name.";
inline constexpr std::string_view kAmbiguousTarget =
    "Ambiguous target permission container API name.";
inline constexpr std::string_view kNotRetrievable =
    "Permission container is not retrievable and was not copied.";
inline constexpr std::string_view kSourceNotFound =
    "Matching source permission container was not found; target access was preserved.";
inline constexpr std::string_view kProfileNotFound =
    "Matching target Profile was not found; Profiles are not created.";

// A container that is neither paired nor creatable; status SKIPPED or FAILED.
struct ContainerOutcome {
  domain::PermissionContainer container;
  std::string_view message;
  domain::PermissionTransferStatus status = domain::PermissionTransferStatus::SKIPPED;
};

// The source container carrying the target's label; both keys are equal.
struct MatchedContainerPair {
  domain::PermissionContainer container;
  documents::PermissionComponentKey source_key;
  documents::PermissionComponentKey target_key;
};

struct ContainerMatch {
  std::vector<MatchedContainerPair> pairs;
  // Source permission sets without a target container of the same key; never a profile.
  std::vector<domain::PermissionContainer> creatable;
  std::vector<ContainerOutcome> outcomes;
};

// Blank ids or API names are broken invariants; a repeated id (exact bytes) is the failure
// "Duplicate FLS container Id returned by Salesforce".
std::expected<void, std::string>
validate_container_list(const std::vector<domain::PermissionContainer>& containers);

// Each list must have passed `validate_container_list`. Every result list is in key order.
ContainerMatch match_permission_containers(const std::vector<domain::PermissionContainer>& source,
                                           const std::vector<domain::PermissionContainer>& target);

// One SKIPPED row with the empty grant per subject, in subject order.
void push_skipped_container_rows(std::vector<domain::PermissionTransferRow>& rows,
                                 const domain::PermissionContainer& container,
                                 const std::vector<domain::PermissionSubject>& subjects,
                                 std::string_view message);

} // namespace quillmark::permission_sync
