// The private scratch area of one run: a uniquely named root under a private temp parent,
// itself directly inside the trust anchor, with two temporary SFDX projects and the edits
// folder. Nothing outside the root is ever created or removed through it.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "domain/file_identity.h"
#include "retrieval/workspace_error.h"

namespace quillmark::retrieval {

using FilesystemIdentity = domain::FileIdentity;

// Where workspaces are made: the workspace root given at `initialize` and its `tideloom`
// folder, both absolute and lexically normalised.
struct WorkspaceLocation {
  std::filesystem::path trust_anchor;
  std::filesystem::path plugin_temp_parent;
};

// Shared by the services of one run. Releasing the last reference removes the root and ignores
// a failure; callers that must report a clean-up failure call `cleanup_workspace` first.
class Workspace {
 public:
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace();

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& source_project() const { return source_project_; }
  const std::filesystem::path& target_project() const { return target_project_; }
  const std::filesystem::path& edits() const { return edits_; }
  const std::filesystem::path& trust_anchor() const { return trust_anchor_; }
  const std::filesystem::path& plugin_temp_parent() const { return plugin_temp_parent_; }

  friend std::expected<std::shared_ptr<Workspace>, WorkspaceError>
  prepare_workspace(const WorkspaceLocation& location, std::string_view api_version);
  friend std::expected<void, WorkspaceError> cleanup_workspace(Workspace& workspace);

 private:
  Workspace() = default;

  std::filesystem::path root_;
  std::filesystem::path source_project_;
  std::filesystem::path target_project_;
  std::filesystem::path edits_;
  std::filesystem::path trust_anchor_;
  std::filesystem::path plugin_temp_parent_;
  FilesystemIdentity trust_anchor_identity_;
  FilesystemIdentity plugin_temp_parent_identity_;
  FilesystemIdentity root_identity_;
  // True while a clean-up runs and after one succeeded; a failed one clears it again.
  std::atomic<bool> removed_{false};
};

// Checks the API version before anything touches the disk, creates (or narrows) the private
// temp parent, creates `tideloom-` and six random characters inside it exclusively, and the
// projects and edits folder inside that. A failure after the root exists removes the root.
std::expected<std::shared_ptr<Workspace>, WorkspaceError>
prepare_workspace(const WorkspaceLocation& location, std::string_view api_version);

// Removes the root once; safe to call again and from several threads. Refuses to remove
// anything when the anchor, the temp parent or the root is no longer the one prepared, and a
// link found in the root's place is removed without being followed.
std::expected<void, WorkspaceError> cleanup_workspace(Workspace& workspace);

// A real directory (not a link) of the effective user that only its owner may write to.
std::expected<void, WorkspaceError> check_plugin_temp_parent(const std::filesystem::path& path);

std::expected<FilesystemIdentity, WorkspaceError>
read_filesystem_identity(const std::filesystem::path& path);

// `force-app/main/default` and `sfdx-project.json` inside the project folder.
std::expected<void, WorkspaceError>
create_project_metadata_root(const std::filesystem::path& project, std::string_view api_version);

// Creates the project folder when needed and writes its `sfdx-project.json` for the version,
// replacing an earlier one. The version is written as given: callers check it.
std::expected<void, WorkspaceError> write_sfdx_project_file(const std::filesystem::path& project,
                                                            std::string_view api_version);

std::expected<void, WorkspaceError> create_edits_root(const std::filesystem::path& path);

} // namespace quillmark::retrieval
