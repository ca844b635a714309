// A finished comparison as the workflow holds it: the rows and the maps that link them, what
// is known of both sides, the settings that decide how rows may be deployed, the bodies the
// user edited, and the release of the workspace the comparison left on disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_ports/workflow_error.h"
#include "comparison/component_edit_error.h"
#include "domain/comparison_row.h"
#include "domain/dependency_maps.h"
#include "domain/dependency_warnings.h"
#include "domain/endpoint.h"
#include "metadata_types/component_key.h"
#include "retrieval/workspace.h"

namespace quillmark::comparison {

// How far records may be carried into the target. The byte values are fixed.
enum class TargetOrgClass : std::uint8_t {
  NonProduction = 0,
  Production = 1,
  // The org could not be asked, or the target is a repository.
  Unconfirmed = 2,
};

// Row key → the keys whose rows are selected along with it.
using CascadeSelections =
    std::map<metadata_types::ComponentKey, std::set<metadata_types::ComponentKey>>;

// Everything a comparison found; never changed once the session holds it.
struct ComparisonContents {
  // From a process-wide counter; never reused within one process.
  std::uint64_t session_number = 0;
  // An org side as its resolved identity, a git side as its endpoint.
  domain::Endpoint source_side{};
  domain::Endpoint target_side{};
  // Empty for a git side.
  std::string source_username{};
  std::string target_username{};
  std::string source_org_id{};
  std::string target_org_id{};
  std::vector<domain::ComparisonRow> rows{};
  domain::DependencyWarnings dependency_warnings{};
  domain::DependencyGraph dependencies{};
  domain::UnresolvedDependencies unresolved_dependencies{};
  CascadeSelections cascade_selections{};
  std::string api_version{};
  TargetOrgClass target_org_class = TargetOrgClass::Unconfirmed;
  bool allow_best_effort_on_production = false;
  bool retry_unexpected_errors_alone = false;
};

// Removes the comparison's temporary metadata; nothing on success.
using ComparisonCleanup = std::function<std::optional<app_ports::WorkflowError>()>;

// The session's reference to its workspace, whose edits folder holds the edited bodies, and
// the action that removes it.
struct WorkspaceRelease {
  std::shared_ptr<retrieval::Workspace> workspace;
  ComparisonCleanup release;
};

// Shared by every state that shows the comparison and used from several threads. Two locks:
// the state lock over the closed flag, held while the workspace is released, and the edits
// lock over the edited documents. A store or clear of an edit holds both (state first), so it
// can never write into a workspace that a close is removing or has removed.
class ComparisonSession {
 public:
  ComparisonSession(ComparisonContents contents, WorkspaceRelease release)
      : contents_(std::move(contents)), workspace_(std::move(release.workspace)),
        release_(std::move(release.release)) {}
  ComparisonSession(const ComparisonSession&) = delete;
  ComparisonSession& operator=(const ComparisonSession&) = delete;

  std::uint64_t session_id() const { return contents_.session_number; }
  const ComparisonContents& contents() const { return contents_; }
  const std::vector<domain::ComparisonRow>& rows() const { return contents_.rows; }
  // Null for a comparison that retrieved nothing.
  const std::shared_ptr<retrieval::Workspace>& workspace() const { return workspace_; }

  // Closes the session: runs the workspace release once under the state lock; once it has
  // succeeded, later calls do nothing. A failure leaves the session open for another try.
  std::optional<app_ports::WorkflowError> clean_up_temporary_metadata();

  // Copies of the rows in order, each marked edited when an edited document is stored for it.
  std::vector<domain::ComparisonRow> snapshot_rows() const;

  // The file holding the edited body of the row, if one is stored.
  std::optional<std::filesystem::path>
  edited_document_path(const metadata_types::ComponentKey& key) const;

  // Stores `body` as the document to deploy for the row, or clears the edit when no body is
  // given or the body equals the retrieved one. True when an edited document is now stored.
  std::expected<bool, ComponentEditError>
  store_component_body(const metadata_types::ComponentKey& key,
                       std::optional<std::string_view> body);

  // Calls `visit` with the stored edits (key → file) under the edits lock, so no edit is stored
  // or cleared while it reads them.
  template <typename Visit>
  decltype(auto) with_edited_documents(Visit&& visit) const {
    std::scoped_lock lock(edits_mutex_);
    return std::forward<Visit>(visit)(
        static_cast<const std::map<metadata_types::ComponentKey, std::filesystem::path>&>(
            edited_documents_));
  }

 private:
  const ComparisonContents contents_;
  const std::shared_ptr<retrieval::Workspace> workspace_;

  std::mutex state_mutex_;
  ComparisonCleanup release_;
  bool closed_ = false;

  mutable std::mutex edits_mutex_;
  std::map<metadata_types::ComponentKey, std::filesystem::path> edited_documents_;
};

} // namespace quillmark::comparison
