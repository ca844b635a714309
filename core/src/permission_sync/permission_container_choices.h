// The permission sets and profiles a user may choose to receive transferred access, each
// selectable or blocked with its reason, and the licence look-ups that decide the blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "documents/permission_models.h"
#include "domain/permission_container.h"
#include "merging/permission_transfer_error.h"

namespace quillmark::permission_sync {

inline constexpr std::string_view kProfilesNotCreated =
    "Profiles are not created by the permission transfer.";

enum class ContainerPresence : std::uint8_t { EXISTING, NEW };

struct PermissionContainerChoice {
  std::string api_name;
  std::string label;
  // Present exactly when the choice is not selectable.
  std::optional<std::string> block_reason;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  ContainerPresence presence = ContainerPresence::EXISTING;
  bool selectable = true;

  friend bool operator==(const PermissionContainerChoice&,
                         const PermissionContainerChoice&) = default;
};

// A licence look-up that failed: with a message, or without one when it was cancelled.
struct LicenseLookupFailure {
  std::optional<std::string> message;
};

using ContainerLicenses = std::map<documents::PermissionComponentKey, std::string>;

// Where licences come from: the documents of a repository source (an org source answers
// nothing; its container listing already names licences) and the target org's licence names.
class PermissionLicenseSource {
 public:
  virtual ~PermissionLicenseSource() = default;
  virtual std::expected<ContainerLicenses, LicenseLookupFailure>
  source_container_licenses(const std::vector<documents::PermissionComponentKey>& keys,
                            const concurrency::CancellationProbe& probe) const = 0;
  virtual std::expected<std::set<std::string>, LicenseLookupFailure>
  target_license_names(const concurrency::CancellationProbe& probe) const = 0;
};

using PermissionDocumentTexts = std::map<documents::PermissionComponentKey, std::string>;

// Matched containers, permission sets that would be created and profiles that cannot be,
// sorted by lower-cased API name, exact API name, then kind.
std::expected<std::vector<PermissionContainerChoice>, merging::PermissionTransferError>
plan_permission_transfer(const std::vector<domain::PermissionContainer>& source,
                         const std::vector<domain::PermissionContainer>& target,
                         const PermissionLicenseSource* license_source,
                         const concurrency::CancellationProbe& probe);

// The licence each container is bound to: its own licence name, else the licence of its source
// document, else what the licence source finds.
std::expected<ContainerLicenses, merging::PermissionTransferError>
build_container_license_map(const std::vector<domain::PermissionContainer>& containers,
                            const PermissionDocumentTexts* source_documents,
                            const PermissionLicenseSource* license_source,
                            const concurrency::CancellationProbe& probe);

// One container per document key, in key order, as a repository source lists them.
std::vector<domain::PermissionContainer>
containers_from_documents(const PermissionDocumentTexts& documents);

// The reason a new permission set cannot be created for want of a licence.
std::string missing_license_text(std::string_view license);
std::string unlisted_licenses_text(std::string_view failure);

} // namespace quillmark::permission_sync
