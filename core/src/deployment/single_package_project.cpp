// Creating and removing the private folder of one single-package deployment.
#include "deployment/single_package_project.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/os_error.h"

namespace quillmark::deployment {

SinglePackageProject::SinglePackageProject(std::shared_ptr<metadata::Workspace> workspace,
                                           std::filesystem::path root)
    : workspace_(std::move(workspace)), root_(std::move(root)) {}

// With no workspace held (already removed, or moved from), this succeeds without touching the
// disk. The pointer is dropped only after cleanup succeeds, so a failed removal can be retried by
// calling remove again.
std::expected<void, metadata::WorkspaceError> SinglePackageProject::remove() {
  if (!workspace_) {
    return {};
  }
  auto removed = metadata::cleanup_workspace(*workspace_);
  if (removed) {
    workspace_.reset();
  }
  return removed;
}

// Prepares a fresh workspace, then creates the project folder inside it. The folder is named from
// the process id and the caller's sequence: pid 4211 with sequence 3 gives
// "single-package-4211-3".
std::expected<SinglePackageProject, metadata::WorkspaceError>
create_single_package_project(const metadata::WorkspaceLocation& location,
                              std::string_view api_version, std::uint64_t sequence) {
  auto workspace = metadata::prepare_workspace(location, api_version);
  if (!workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  const std::filesystem::path root =
      (*workspace)->root() / fmt::format("single-package-{}-{}", ::getpid(), sequence);
  // The workspace root is new, so an entry here was put there by someone else:
  // refuse it.
  if (::mkdir(root.c_str(), 0700) != 0) {
    // errno is read straight after mkdir, before any other call can change it. An existing entry
    // (EEXIST) lands here as well.
    return std::unexpected(metadata::WorkspaceError{metadata::WorkspaceError::Io{
        "Could not create package project folder", domain::OsError{errno}}});
  }
  // The project takes over the workspace, so its remove() is what deletes the folder.
  return SinglePackageProject(std::move(*workspace), root);
}

} // namespace quillmark::deployment
