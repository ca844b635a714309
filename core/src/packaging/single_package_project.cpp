// Creating and removing the private folder of one single-package deployment.
#include "packaging/single_package_project.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace quillmark::packaging {

SinglePackageProject::SinglePackageProject(std::shared_ptr<retrieval::Workspace> workspace,
                                           std::filesystem::path root)
    : workspace_(std::move(workspace)), root_(std::move(root)) {}

// With no workspace held, the call succeeds at once. The pointer is reset only after a successful
// cleanup, so a failed removal can be tried again.
std::expected<void, retrieval::WorkspaceError> SinglePackageProject::remove() {
  if (!workspace_) {
    return {};
  }
  auto removed = retrieval::cleanup_workspace(*workspace_);
  if (removed) {
    workspace_.reset();
  }
  return removed;
}

// Prepares a fresh workspace, then names the project folder by process id and sequence so calls
// within one process differ.
std::expected<SinglePackageProject, retrieval::WorkspaceError>
create_single_package_project(const retrieval::WorkspaceLocation& location,
                              std::string_view api_version, std::uint64_t sequence) {
  auto workspace = retrieval::prepare_workspace(location, api_version);
  if (!workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  const std::filesystem::path root =
      (*workspace)->root() / fmt::format("single-package-{}-{}", ::getpid(), sequence);
  // The workspace root is new, so an entry here was put there by someone else:
  // refuse it.
  if (::mkdir(root.c_str(), 0700) != 0) {
    // errno is read right after mkdir fails, before any other call can change it.
    return std::unexpected(retrieval::WorkspaceError{retrieval::WorkspaceError::Io{
        "Could not create package project folder", platform::OsError{errno}}});
  }
  return SinglePackageProject(std::move(*workspace), root);
}

} // namespace quillmark::packaging
