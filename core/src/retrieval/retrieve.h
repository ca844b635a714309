// The comparison retrieve: the selected components of one org side, fetched by
// the Salesforce CLI from a package.xml manifest into that side's temporary
// project of a workspace.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cli/gateway.h"
#include "concurrency/cancellation_probe.h"
#include "domain/selection_map.h"
#include "retrieval/permission_file_validation.h"
#include "retrieval/retrieve_error.h"
#include "retrieval/workspace.h"

namespace quillmark::retrieval {

struct RetrieveSettings {
  WorkspaceLocation workspace_location;
  std::string api_version;
  // The time limit of each CLI command.
  std::chrono::seconds command_timeout{600};
  std::shared_ptr<const cli::CliGateway> cli_gateway;
  // Lists the folders of retrieved permission files; stateless, so shared freely.
  std::shared_ptr<const DirectoryLister> directory_lister = new_directory_lister();
};

// What was asked of one org side: the project it retrieves into and the org, by
// alias or username as the user gave it (not trimmed).
struct RetrieveSideSpec {
  std::string_view alias;
  const std::filesystem::path& project;
};

struct NewWorkspaceRetrieve {
  std::shared_ptr<Workspace> workspace;
  // Object names of the selection that the org's object catalogue does not
  // hold.
  std::set<std::string> missing_objects;
};

// Checks the selection, prepares a fresh workspace and retrieves one side into
// its project: the source side (`target_side` false) everything selected, the
// target side only objects the target knows. The source side always gets a
// manifest; a target side with nothing to fetch runs no command. Every failure
// after the workspace exists removes it.
std::expected<NewWorkspaceRetrieve, RetrieveFailure> retrieve_metadata_to_new_workspace(
    const RetrieveSettings& settings, std::string_view source_alias, std::string_view target_alias,
    const domain::SelectionMap& selection, const std::set<std::string>& known_objects,
    bool target_side, const concurrency::CancellationProbe& probe);

// The same into a workspace an earlier call made; on the source side only the
// components not in `retrieved_components` are fetched. The workspace stays the
// caller's, so a failure never carries clean-up failures.
std::expected<std::set<std::string>, RetrieveFailure> retrieve_metadata_to_workspace(
    const RetrieveSettings& settings, std::string_view source_alias, std::string_view target_alias,
    const Workspace& workspace, const domain::SelectionMap& retrieved_components,
    const domain::SelectionMap& selection, const std::set<std::string>& known_objects,
    bool target_side, const concurrency::CancellationProbe& probe);

// Whether the side would fetch anything from the org, with the rules of the two
// entry points: asked before a reused workspace reports that it retrieves.
bool retrieve_selection_has_members(const domain::SelectionMap& selection,
                                    const std::set<std::string>& known_objects,
                                    const domain::SelectionMap& retrieved_components,
                                    bool target_side);

// The selection without the types listed as records (product bundles,
// constraint models), without standard tabs, and without types left empty.
domain::SelectionMap group_components_by_type(const domain::SelectionMap& selection);

// The object names a retrieve of `selection` asks the object catalogue about: the names of
// the catalogue-listed types, after the grouping above.
std::set<std::string> selection_object_names(const domain::SelectionMap& selection);

// Both aliases must be non-blank whichever side is retrieved; every name must
// pass its type's rule before it goes into a manifest, and every known object
// name the API-name rule.
std::expected<void, MetadataRetrieveError>
validate_retrieve_selection(std::string_view source_alias, std::string_view target_alias,
                            const domain::SelectionMap& grouped,
                            const std::set<std::string>& known_objects);

// Writes `manifest/package.xml` inside the project, replacing an earlier one.
std::expected<void, platform::OsError>
write_retrieve_manifest(const std::filesystem::path& project, std::string_view api_version,
                        const domain::SelectionMap& components);

// Runs the given sides, each on a scoped thread of its own, and returns when
// both have ended. The first failure wins and stops the other side's command;
// the cancellation that causes there is dropped. The source side must leave
// metadata behind, the target side need not.
std::expected<void, MetadataRetrieveError>
run_retrieve_sides(const cli::CliGateway& gateway, std::chrono::seconds timeout,
                   const std::optional<RetrieveSideSpec>& source,
                   const std::optional<RetrieveSideSpec>& target,
                   const concurrency::CancellationProbe& probe);

// One `sf project retrieve start --manifest` into the project, and the
// judgement of its answer.
std::expected<void, MetadataRetrieveError>
retrieve_metadata_side(const cli::CliGateway& gateway, std::string_view alias,
                       const std::filesystem::path& project, std::chrono::seconds timeout,
                       const concurrency::CancellationProbe& probe, bool require_output);

// A retrieve failure that also removes the workspace the retrieve was filling; a clean-up that
// fails is kept beside the failure, never in its place.
RetrieveFailure retrieve_failure_after_cleanup(MetadataRetrieveError error,
                                               std::shared_ptr<Workspace> workspace);

// Two sides retrieved at once: the first failure in time wins and stops the other side; a later
// one (normally the cancellation that stop causes) is dropped.
class RetrieveFailureSlot {
 public:
  void record(MetadataRetrieveError failure, concurrency::StopFlagCancellation& other_side);
  std::optional<MetadataRetrieveError> take();

 private:
  std::mutex mutex_;
  std::optional<MetadataRetrieveError> failure_;
};

} // namespace quillmark::retrieval
