// The steps every git port adapter shares: which revision a side is read from, and opening a
// side (folder check, root, revision, package directories).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <variant>

#include "app_ports/workflow_error.h"
#include "domain/endpoint.h"
#include "git/git_client.h"
#include "git/package_directories.h"
#include "git/repository_files.h"

namespace quillmark::server::ports {

// A repository side ready to be read.
struct RepositorySide {
  git::RepositoryRef reference;
  git::PackageDirectories directories;
};

// The repository holds no sfdx-project.json and the caller tolerates that: nothing to read.
struct NoProject {};

using OpenedSide = std::variant<RepositorySide, NoProject>;

// The work tree for the branch that is checked out right now (git is asked: the client's
// current-branch flag can be stale), the base (or HEAD) of a branch still to be created, else
// the branch itself.
git::RepositoryRef repository_ref_for_side(const git::GitClient& client, const std::string& root,
                                           const domain::GitBranch& branch);

// The side's reads belong to the calling request: a cancelled `probe` (when given; it outlives
// the side) stops a batch read of its branch.
std::expected<OpenedSide, app_ports::WorkflowError>
open_repository_side(const git::GitClient& client, const domain::GitEndpoint& side,
                     bool tolerate_missing_project,
                     const concurrency::CancellationProbe* probe = nullptr);

} // namespace quillmark::server::ports
