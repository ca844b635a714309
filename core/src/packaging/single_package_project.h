// The folder a single-package deployment builds its project in: made new, under
// a name no other process can guess, inside a fresh private workspace, and
// removed with everything in it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "retrieval/workspace.h"
#include "retrieval/workspace_error.h"

namespace quillmark::packaging {

// Owns the workspace the project lives in. Dropping it removes the workspace
// and ignores a failure; `remove` reports one.
class SinglePackageProject {
 public:
  SinglePackageProject(std::shared_ptr<retrieval::Workspace> workspace, std::filesystem::path root);

  // "single-package-{pid}-{sequence}" inside the workspace root.
  const std::filesystem::path& root() const { return root_; }
  // The project's force-app folder, which is deployed.
  std::filesystem::path source_directory() const { return root_ / "force-app"; }

  // Removes the whole workspace, the project with it; a second call succeeds at
  // once.
  std::expected<void, retrieval::WorkspaceError> remove();

 private:
  std::shared_ptr<retrieval::Workspace> workspace_;
  std::filesystem::path root_;
};

// A fresh workspace (its temp parent private to the user and checked, its root
// created exclusively under a random name) and in it the project folder,
// created exclusively with mode 0700: an entry already there is refused, never
// reused. `sequence` tells the calls of one process apart in the name.
std::expected<SinglePackageProject, retrieval::WorkspaceError>
create_single_package_project(const retrieval::WorkspaceLocation& location,
                              std::string_view api_version, std::uint64_t sequence);

} // namespace quillmark::packaging
