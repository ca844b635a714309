// Opening a repository side for the git port adapters.
#include "main/ports/git_repository_steps.h"

#include "git/repository.h"
#include "main/ports/port_error_conversions.h"

namespace quillmark::server::ports {
namespace {

// Names that reach git as revisions must never be taken for options; a remote name is checked
// too, as session files and remembered endpoints carry it unchecked.
std::expected<void, git::RepositoryError> check_branch_record(const domain::GitBranch& branch) {
  if (auto checked = git::check_not_option(branch.name, "branch name"); !checked) {
    return checked;
  }
  if (branch.base) {
    if (auto checked = git::check_not_option(*branch.base, "base branch name"); !checked) {
      return checked;
    }
  }
  if (branch.remote) {
    return git::check_not_option(*branch.remote, "remote name");
  }
  return {};
}

} // namespace

git::RepositoryRef repository_ref_for_side(const git::GitClient& client, const std::string& root,
                                           const domain::GitBranch& branch) {
  if (branch.create) {
    return git::new_repository_ref(client, root, branch.base.value_or("HEAD"));
  }
  if (!branch.remote) {
    // The user may have switched branches in a terminal since the folder was inspected, so the
    // client's current-branch flag is not trusted either way: the checked-out branch is read
    // from the work tree, uncommitted changes included.
    const auto checked_out = git::current_branch(client, root);
    if (checked_out && *checked_out == branch.name) {
      return git::new_repository_ref(client, root, std::nullopt);
    }
  }
  return git::new_repository_ref(client, root, branch.name);
}

std::expected<OpenedSide, app_ports::WorkflowError>
open_repository_side(const git::GitClient& client, const domain::GitEndpoint& side,
                     bool tolerate_missing_project, const concurrency::CancellationProbe* probe) {
  if (auto checked = check_branch_record(side.branch); !checked) {
    return std::unexpected(repository_error_to_workflow_error(checked.error()));
  }
  auto root = git::repository_root_of(client, side.path);
  if (!root) {
    return std::unexpected(repository_error_to_workflow_error(root.error()));
  }
  git::RepositoryRef reference = repository_ref_for_side(client, *root, side.branch);
  reference.probe = probe;
  auto directories = git::read_package_directories(reference);
  if (!directories) {
    // A read the request's cancellation stopped is that cancellation, not the repository's fault.
    if (probe != nullptr) {
      if (auto cancelled = app_ports::check_cancelled(*probe)) {
        return std::unexpected(std::move(*cancelled));
      }
    }
    if (tolerate_missing_project && directories.error().message == git::kNotAnSfdxProjectText) {
      return NoProject{};
    }
    return std::unexpected(repository_error_to_workflow_error(directories.error()));
  }
  return RepositorySide{std::move(reference), std::move(*directories)};
}

} // namespace quillmark::server::ports
