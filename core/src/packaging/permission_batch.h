// The private project that permission sets and profiles are deployed from: one fresh workspace
// per batch, the recorded identity of every folder from the workspace root down to the two
// document folders, and the re-checks that prove before each write and before the deploy that
// nothing on that way was replaced, moved or turned into a link.
//
// Failures are bare words ("IllegalArgumentException" for a path or name that fails a check,
// "IOException" for a folder that cannot be made, or a workspace failure kind); the deployers
// put them behind their own sentence with `permission_deploy_failure_text`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "documents/permission_models.h"
#include "regex/re2.h"
#include "retrieval/workspace.h"

namespace quillmark::packaging {

inline constexpr std::string_view kIllegalArgument = "IllegalArgumentException";
inline constexpr std::string_view kIoException = "IOException";

// The sentences the permission deployers put before a failure word.
inline constexpr std::string_view kPermissionWorkspaceNotCreated =
    "Temporary permission deployment workspace could not be created.";
inline constexpr std::string_view kPermissionPackagingFailed =
    "Temporary permission deployment workspace, packaging, or deployment failed.";

// What is recorded of one folder or file, read without following a final link. The
// modification time is left out on purpose: writing a file into a recorded folder must not
// count as replacing the folder.
struct PathIdentity {
  // Absolute and lexically normalised.
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Nanoseconds since the Unix epoch; 0 where the file system reports none.
  std::uint64_t created = 0;
  std::uint32_t owner = 0;

  friend bool operator==(const PathIdentity&, const PathIdentity&) = default;
};

// Owns the workspace a project lives in. Calling it removes the workspace once and reports
// how that went; letting it go uncalled still removes the workspace (ignoring a failure), so
// the folders never outlive the project.
class WorkspaceRelease {
 public:
  explicit WorkspaceRelease(std::shared_ptr<retrieval::Workspace> workspace);

  // A second call finds nothing left to remove and succeeds.
  std::expected<void, retrieval::WorkspaceError> operator()();

 private:
  std::shared_ptr<retrieval::Workspace> workspace_;
};

// One project, owned by the batch that asked for it. Layout below the workspace root: the
// project root `source-project`, then `force-app/main/default` and in it `permissionsets` and
// `profiles`.
struct PermissionDeployProject {
  std::filesystem::path root;
  // Seven records: the root's parent, the root, force-app, main, default, permissionsets,
  // profiles.
  std::vector<PathIdentity> chain;
  // The force-app folder, which is deployed.
  PathIdentity metadata_folder;
  PathIdentity permission_set_folder;
  PathIdentity profile_folder;
  WorkspaceRelease workspace_release;
};

// Makes a new project on each call, or answers a failure word.
using PermissionWorkspaceFactory =
    std::function<std::expected<PermissionDeployProject, std::string>()>;

PermissionWorkspaceFactory new_permission_workspace_factory(retrieval::WorkspaceLocation location,
                                                            std::string api_version);

// The factory's body: a fresh workspace, the two document folders in its source project, and
// the recorded chain. A failure after the workspace exists removes it again.
std::expected<PermissionDeployProject, std::string>
prepare_permission_deploy_workspace(const retrieval::WorkspaceLocation& location,
                                    std::string_view api_version);

// Creates `permissionsets` and `profiles` inside root/force-app/main/default, each as a single
// new folder; an existing entry of either name is a failure.
std::expected<void, std::string>
create_permission_kind_directories(const std::filesystem::path& root);

// Records and verifies the chain. Takes the release in every outcome: on failure it is dropped
// uncalled, which removes the workspace.
std::expected<PermissionDeployProject, std::string>
prepare_permission_deploy_tree(const std::filesystem::path& root, WorkspaceRelease release);

std::expected<void, std::string> verify_directory_chain(const PermissionDeployProject& project);

std::expected<PathIdentity, std::string>
capture_directory_identity(const std::filesystem::path& path);
std::expected<PathIdentity, std::string>
capture_regular_file_identity(const std::filesystem::path& path);

// Compares device, inode, creation time and owner with a fresh reading of the recorded path.
std::expected<void, std::string> verify_file_identity_unchanged(const PathIdentity& recorded);

// A container name that can be the stem of a document file name: not blank, no white space at
// either end, not "." or "..", none of / \ < > : " | ? * nor a control character, and no
// namespace prefix.
std::expected<void, std::string> validate_permission_file_name(std::string_view name);

// The component type and full name that deploy answers carry for a container.
struct PermissionDeployKey {
  // "Profile" or "PermissionSet".
  std::string type_name;
  std::string full_name;

  friend auto operator<=>(const PermissionDeployKey&, const PermissionDeployKey&) = default;
};

PermissionDeployKey permission_container_deploy_key(const documents::PermissionComponentKey& key);

// The context, a space and the detail ("Unexpected failure" for a blank one), cut to 2,000
// characters.
std::string permission_deploy_failure_text(std::string_view context, std::string_view detail);

// "^[A-Za-z][A-Za-z0-9_]*__.+$": a name with a namespace prefix. Compiled once.
const RE2& namespaced_name_regex();
// "[\r\n\t]+": the runs a failure text loses before a clean-up sentence is appended to it.
const RE2& permission_whitespace_regex();

} // namespace quillmark::packaging
