// What one permission synchronization works with: the fixed request of the caller, the failure
// both entry points share, the target licence state and the sorted subject list.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "domain/fls_selection.h"
#include "permission_sync/fls_catalog.h"
#include "permission_sync/permission_container_choices.h"
#include "permission_sync/permission_deployer.h"
#include "retrieval/permission_retrieve.h"

namespace quillmark::permission_sync {

// Fetches the named documents of both orgs into a fresh workspace.
using PermissionRetrieve =
    std::function<std::expected<retrieval::PermissionRetrieveResult, retrieval::RetrieveFailure>(
        std::string_view source_alias, std::string_view target_alias,
        const retrieval::PermissionKeys& source_keys, const retrieval::PermissionKeys& target_keys,
        const retrieval::PermissionSubjects& subjects,
        const concurrency::CancellationProbe& probe)>;

// The permission retrieve through the CLI with these settings.
PermissionRetrieve permission_retrieve_with(retrieval::RetrieveSettings settings);

struct PermissionSyncRequest {
  // Present when the source is a repository: nothing is then retrieved from a source org.
  std::optional<permission_sync::PermissionDocumentTexts> preset_source_documents;
  std::string source_alias;
  std::string target_alias;
  std::shared_ptr<const PermissionContainerCatalog> container_catalog;
  PermissionRetrieve retrieve;
  // Used only when the synchronization deploys by itself.
  std::shared_ptr<const PermissionBatchDeployer> batch_deployer;
  std::shared_ptr<const permission_sync::PermissionLicenseSource> license_source;

  // Replaces any earlier preset documents.
  PermissionSyncRequest
  with_preset_source_documents(permission_sync::PermissionDocumentTexts documents) &&;
};

struct FlsSyncError {
  struct Cancelled {
    // The containers whose access had reached the target when the cancellation was seen, in
    // deployment order: they changed in the org although the synchronization did not finish.
    std::vector<std::string> deployed_containers{};
  };
  struct Message {
    std::string text;
  };
  // A clean-up failure alone is the cause only after an otherwise successful run.
  std::variant<Cancelled, domain::PermissionCatalogError, retrieval::RetrieveFailure, Message,
               retrieval::WorkspaceError>
      cause;
  std::optional<retrieval::WorkspaceError> cleanup_failure;

  bool is_cancelled() const;
};

FlsSyncError fls_message_error(std::string text);

// The sentence for the user, any clean-up failure after it.
std::string display_fls_sync_error(const FlsSyncError& error);

// For a cancellation that came after some containers were deployed, the sentence naming them
// (at most ten, then "... and {} more").
std::optional<std::string> deployed_before_cancel_text(const FlsSyncError& error);

// The target org's licence names, listed at most once per synchronization.
struct LicensesNotListed {};
struct LicenseListingFailed {
  std::string message;
};
using TargetLicenseState =
    std::variant<LicensesNotListed, std::set<std::string>, LicenseListingFailed>;

// Lists the target licences when not listed yet. Only a cancelled listing fails.
std::expected<void, FlsSyncError>
ensure_target_licenses(const permission_sync::PermissionLicenseSource& source,
                       TargetLicenseState& state, const concurrency::CancellationProbe& probe);

// The text of rows whose container needs `license`: none when the target has it.
std::optional<std::string> license_block_text(const TargetLicenseState& state,
                                              const std::string& license);

// One field subject per selected field, then the other subjects, sorted stably by subject
// order; a field named in both halves occurs twice.
std::vector<domain::PermissionSubject>
sorted_permission_subjects(const domain::FlsSelection& selection);

} // namespace quillmark::permission_sync
