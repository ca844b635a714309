// Inspecting, checking and initialising a repository folder for the engine.
#include "main/ports/git_repository_ports.h"

#include "domain/endpoint_label.h"
#include "git/branch_deployment.h"
#include "git/layout.h"
#include "git/repository.h"
#include "main/ports/git_repository_steps.h"
#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "platform/io_error.h"
#include "retrieval/workspace_error.h"

namespace quillmark::server::ports {
namespace {

// Inspects the root that repository_root_of finds for `folder`, not `folder` itself. Either
// failure is converted to a workflow error and stops the inspection.
std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
inspect_folder(const git::GitClient& client, const std::filesystem::path& folder) {
  auto root = git::repository_root_of(client, folder);
  if (!root) {
    return std::unexpected(repository_error_to_workflow_error(root.error()));
  }
  auto inspection = git::inspect_git_repository(client, *root);
  if (!inspection) {
    return std::unexpected(repository_error_to_workflow_error(inspection.error()));
  }
  app_ports::GitRepoStatus status;
  status.current_branch = std::move(inspection->current_branch);
  status.sfdx_project = inspection->has_project_file;
  // Each branch's name, remote and current flag are copied in inspection order. The strings are
  // moved, since the inspection is not used afterwards.
  for (git::GitBranch& branch : inspection->branches) {
    status.branches.push_back(
        {std::move(branch.name), std::move(branch.remote), branch.is_current});
  }
  return status;
}

} // namespace

decltype(app_ports::AppPorts::git_source_inspector)
make_git_source_inspector(std::shared_ptr<progress::ProgressReporter> reporter,
                          std::shared_ptr<const git::GitClient> client) {
  // Each call reports progress labelled by the side, opens the side's repository, and lists the
  // components of `type` at the side's reference within its directories.
  return [reporter = std::move(reporter),
          client = std::move(client)](const domain::GitEndpoint& side,
                                      metadata_types::MetadataType type, app_ports::Probe probe)
             -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
    reporter->report_progress(progress::ProgressStage::ListingObjects, std::nullopt, std::nullopt,
                              domain::endpoint_label(side));
    auto opened = open_repository_side(*client, side, false, &probe);
    if (!opened) {
      return std::unexpected(std::move(opened.error()));
    }
    // Here the opened side must hold a RepositorySide, since std::get throws otherwise. The writer
    // and readers below instead treat another alternative as having nothing to give.
    const auto& repository = std::get<RepositorySide>(*opened);
    auto listed =
        git::list_repository_components(repository.reference, repository.directories, type);
    if (!listed) {
      return std::unexpected(repository_error_to_workflow_error(listed.error()));
    }
    return std::move(*listed);
  };
}

decltype(app_ports::AppPorts::git_file_writer)
make_git_file_writer(std::shared_ptr<progress::ProgressReporter> reporter,
                     std::shared_ptr<const git::GitClient> client) {
  return [reporter = std::move(reporter), client = std::move(client)](
             const domain::GitEndpoint& side, const domain::SelectionMap& selection,
             const std::filesystem::path& destination, app_ports::ComparisonSide which,
             app_ports::Probe probe) -> std::expected<void, app_ports::WorkflowError> {
    reporter->report_progress(progress::ProgressStage::RetrievingMetadata, std::nullopt,
                              std::nullopt, domain::endpoint_label(side));
    auto opened =
        open_repository_side(*client, side, which == app_ports::ComparisonSide::Target, &probe);
    if (!opened) {
      return std::unexpected(std::move(opened.error()));
    }
    // When the side opened as something other than a RepositorySide, nothing is exported and the
    // call still succeeds, leaving `destination` as it was.
    const auto* repository = std::get_if<RepositorySide>(&*opened);
    if (repository == nullptr) {
      return {};
    }
    auto exported = git::export_components_from_repository(
        repository->reference, repository->directories, selection, destination);
    if (!exported) {
      return std::unexpected(repository_error_to_workflow_error(exported.error()));
    }
    return {};
  };
}

decltype(app_ports::AppPorts::git_permission_set_files)
make_git_permission_container_lister(std::shared_ptr<const git::GitClient> client) {
  using Names = std::map<domain::PermissionContainerKind, std::set<std::string>>;
  return [client = std::move(client)](
             const domain::GitEndpoint& side) -> std::expected<Names, app_ports::WorkflowError> {
    // No probe is passed here, unlike in the inspector and the writer.
    auto opened = open_repository_side(*client, side, true);
    if (!opened) {
      return std::unexpected(std::move(opened.error()));
    }
    Names names;
    const auto* repository = std::get_if<RepositorySide>(&*opened);
    if (repository == nullptr) {
      return names;
    }
    auto listed =
        git::list_repository_permission_names(repository->reference, repository->directories);
    if (!listed) {
      return std::unexpected(repository_error_to_workflow_error(listed.error()));
    }
    // The (kind, name) pairs are grouped into one set per kind, so a name listed twice under a
    // kind appears once. A kind with no names gets no entry.
    for (auto& [kind, name] : *listed) {
      names[kind].insert(std::move(name));
    }
    return names;
  };
}

decltype(app_ports::AppPorts::git_profile_files)
make_git_permission_document_reader(std::shared_ptr<const git::GitClient> client) {
  using Documents = std::vector<app_ports::PermissionContainerDocument>;
  return [client = std::move(client)](
             const domain::GitEndpoint& side,
             const std::set<documents::PermissionComponentKey>& requested,
             app_ports::Probe) -> std::expected<Documents, app_ports::WorkflowError> {
    auto opened = open_repository_side(*client, side, true);
    if (!opened) {
      return std::unexpected(std::move(opened.error()));
    }
    Documents documents;
    const auto* repository = std::get_if<RepositorySide>(&*opened);
    if (repository == nullptr) {
      return documents;
    }
    // Each requested key becomes a (kind, full name) pair, in the set's order.
    std::vector<git::PermissionName> requests;
    for (const documents::PermissionComponentKey& key : requested) {
      requests.emplace_back(key.kind, key.full_name);
    }
    auto read = git::read_repository_permission_files(repository->reference,
                                                      repository->directories, requests);
    if (!read) {
      return std::unexpected(repository_error_to_workflow_error(read.error()));
    }
    // Each read file becomes a document keyed by the same kind and full name it was requested
    // under.
    for (auto& [name, text] : *read) {
      documents.push_back({{name.first, name.second}, std::move(text)});
    }
    return documents;
  };
}

decltype(app_ports::AppPorts::git_repo_inspector)
make_git_repo_inspector(std::shared_ptr<const git::GitClient> client) {
  return [client = std::move(client)](const std::filesystem::path& folder) {
    return inspect_folder(*client, folder);
  };
}

decltype(app_ports::AppPorts::git_repo_resolver)
make_git_repo_resolver(std::shared_ptr<const git::GitClient> client) {
  return [client = std::move(client)](
             const std::filesystem::path& folder) -> std::expected<bool, app_ports::WorkflowError> {
    return git::check_git_repository_folder(*client, folder);
  };
}

decltype(app_ports::AppPorts::git_repo_initializer)
make_git_repo_initializer(std::shared_ptr<const git::GitClient> client) {
  return [client = std::move(client)](const std::filesystem::path& folder)
             -> std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError> {
    // The repository is created first, and the returned status comes from inspecting it
    // afterwards. An init failure stops before any inspection.
    if (auto created = git::init_git_repository(*client, folder); !created) {
      return std::unexpected(repository_error_to_workflow_error(created.error()));
    }
    return inspect_folder(*client, folder);
  };
}

decltype(app_ports::AppPorts::workspace_preparer)
make_workspace_preparer(std::filesystem::path workspace_root) {
  return [workspace_root = std::move(workspace_root)]()
             -> std::expected<std::shared_ptr<retrieval::Workspace>, app_ports::WorkflowError> {
    auto location = workspace_location(workspace_root);
    if (!location) {
      // The location failure text is wrapped as an `Operation` error.
      return std::unexpected(
          app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, location.error()));
    }
    // The workspace is always prepared for API version 65.0. Its failure text comes from
    // display_workspace_error.
    auto workspace = retrieval::prepare_workspace(*location, "65.0");
    if (!workspace) {
      return std::unexpected(
          app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                        retrieval::display_workspace_error(workspace.error())));
    }
    return std::move(*workspace);
  };
}

decltype(app_ports::AppPorts::git_branch_deployer)
make_git_branch_deployer(std::filesystem::path workspace_root,
                         std::shared_ptr<progress::ProgressReporter> reporter,
                         std::shared_ptr<const git::GitClient> client) {
  // The steps run in order: report progress, resolve the target's repository root, create the
  // worktree folder, key the permission texts, deploy, then turn the outcomes into rows.
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          client = std::move(client)](
             const domain::GitEndpoint& target, const std::vector<domain::ComparisonRow>& rows,
             const std::vector<app_ports::PermissionContainerDocument>& permission_documents,
             std::string_view source_label, app_ports::Probe probe)
             -> std::expected<app_ports::GitBranchDeployment, app_ports::WorkflowError> {
    reporter->report_progress(progress::ProgressStage::DeployingPackage, std::nullopt, std::nullopt,
                              domain::endpoint_label(target));
    // Resolving the root first means a bad target path fails before any folder is created under
    // the workspace root.
    auto root = git::repository_root_of(*client, target.path);
    if (!root) {
      return std::unexpected(repository_error_to_workflow_error(root.error()));
    }
    // A fixed `tideloom` folder under the workspace root holds the worktree context.
    // create_directories reports no error when the folder already exists.
    const std::filesystem::path folder = workspace_root / "tideloom";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                           platform::os_error_text(error.value())));
    }
    git::PermissionDocuments documents;
    for (const app_ports::PermissionContainerDocument& document : permission_documents) {
      // Keyed by (kind, full name). If two documents share a key, the later one's text replaces
      // the earlier.
      documents[{document.key.kind, document.key.full_name}] = document.text;
    }
    auto deployed = git::deploy_to_git_branch(git::new_worktree_context(*client, folder), *root,
                                              target.branch, rows, documents, source_label, probe);
    if (!deployed) {
      return std::unexpected(repository_error_to_workflow_error(deployed.error()));
    }
    // A failed deployment has already returned as the error above. So every row here is SUCCEEDED
    // with an empty message, carrying the component's name, type and change.
    app_ports::GitBranchDeployment result{.commit_reference = std::move(deployed->commit_id)};
    for (const git::ComponentDeployOutcome& outcome : deployed->outcomes) {
      result.outcome_rows.push_back({.name = outcome.key.name,
                                     .type = outcome.key.type,
                                     .message = {},
                                     .change = outcome.change,
                                     .status = packaging::DeployOutcomeStatus::SUCCEEDED});
    }
    return result;
  };
}

decltype(app_ports::AppPorts::git_target_validator)
make_git_target_validator(std::shared_ptr<const git::GitClient> client) {
  return [client = std::move(client)](
             const domain::GitEndpoint& target) -> std::expected<void, app_ports::WorkflowError> {
    // Refusals made here are `Validation` errors. Failures from the git calls keep their converted
    // kinds.
    const auto refused = [](std::string_view text) {
      return std::unexpected(
          app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, text));
    };
    // The checks run in order: a valid repository folder, not bare, a resolvable root, and finally
    // the branch name. The first failure ends the call.
    if (auto valid = git::validate_repository_folder(*client, target.path); !valid) {
      return std::unexpected(repository_error_to_workflow_error(valid.error()));
    }
    auto bare = git::is_bare_repository(*client, target.path);
    if (!bare) {
      return std::unexpected(repository_error_to_workflow_error(bare.error()));
    }
    if (*bare) {
      return refused("A bare repository cannot be a deployment target.");
    }
    auto root = git::resolve_repository_root(*client, target.path);
    if (!root) {
      return std::unexpected(repository_error_to_workflow_error(root.error()));
    }
    // Only a branch to be created has its name checked. An existing branch's name is taken as it
    // stands.
    if (target.branch.create) {
      auto valid_name =
          git::check_branch_name(*client, *root, git::local_branch_name(target.branch));
      if (!valid_name) {
        return std::unexpected(repository_error_to_workflow_error(valid_name.error()));
      }
      // The check ran but found the name invalid. This is a refusal, unlike a failure of the check
      // itself.
      if (!*valid_name) {
        return refused("The new branch name is not a valid git branch name.");
      }
    }
    return {};
  };
}

} // namespace quillmark::server::ports
