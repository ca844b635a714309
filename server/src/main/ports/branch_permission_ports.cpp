// The permission ports a deployment into a git branch calls.
#include "main/ports/branch_permission_ports.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "git/layout.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/git_repository_steps.h"
#include "main/ports/permission_and_version_conversions.h"
#include "main/ports/permission_ports.h"
#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "merging/permission_component_merge.h"
#include "permission_sync/fls_catalog.h"
#include "permission_sync/fls_sync_request.h"
#include "permission_sync/fls_synchronizer.h"
#include "permission_sync/permission_container_choices.h"
#include "platform/bounded_file_read.h"
#include "retrieval/permission_retrieve.h"
#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

using Documents = std::vector<app_ports::PermissionContainerDocument>;

// Far above any real profile, which stays below a few MiB.
constexpr std::uintmax_t kPermissionDocumentLimit = 256U << 20U;

// Wraps a message as an Operation-kind workflow error. The workspace, retrieve, read, planning and
// merge failures in this file take this path.
app_ports::WorkflowError branch_permission_failure(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

// Reads only the requested permission files from the branch, turning each key into a (kind, full
// name) pair for the git reader. Missing projects are not tolerated, so the opened side is taken
// as a RepositorySide directly; repository_containers is the tolerant caller and checks with
// get_if instead. An empty request still opens the repository. Documents come back in the order
// the reader returns them.
std::expected<Documents, app_ports::WorkflowError>
repository_permission_documents(const git::GitClient& client, const domain::GitEndpoint& side,
                                const std::set<documents::PermissionComponentKey>& requested) {
  // The source of a deployment must be an SFDX project: its permission files are what the user
  // chose to transfer.
  auto opened = open_repository_side(client, side, false);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  const RepositorySide& repository = std::get<RepositorySide>(*opened);
  std::vector<git::PermissionName> requests;
  for (const documents::PermissionComponentKey& key : requested) {
    requests.emplace_back(key.kind, key.full_name);
  }
  auto read =
      git::read_repository_permission_files(repository.reference, repository.directories, requests);
  if (!read) {
    return std::unexpected(repository_error_to_workflow_error(read.error()));
  }
  Documents documents;
  for (auto& [name, text] : *read) {
    documents.push_back({{name.first, name.second}, std::move(text)});
  }
  return documents;
}

// Retrieves the requested permission documents from an org into a workspace and reads their texts.
// A blank alias is refused before the empty-request check, so a request with no alias fails
// validation even when it asks for nothing. An empty request with an alias returns no documents
// without touching the workspace or the CLI.
std::expected<Documents, app_ports::WorkflowError>
org_permission_documents(const std::filesystem::path& workspace_root,
                         const std::shared_ptr<const cli::CliGateway>& gateway,
                         const domain::AuthorizedOrg& org,
                         const std::set<documents::PermissionComponentKey>& requested,
                         const domain::FlsSelection& related, app_ports::Probe probe) {
  if (text::is_blank(org.alias)) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         kOrgEndpointRequired));
  }
  if (requested.empty()) {
    return Documents{};
  }
  // The workspace location is looked up only once there is something to retrieve.
  auto location = workspace_location(workspace_root);
  if (!location) {
    return std::unexpected(branch_permission_failure(location.error()));
  }
  const std::vector<domain::PermissionSubject> sorted =
      permission_sync::sorted_permission_subjects(related);
  // The sorted subjects from the related selection are copied into the PermissionSubjects type the
  // retrieve takes. The org alias fills both alias arguments.
  const retrieval::PermissionSubjects subjects(sorted.begin(), sorted.end());
  auto retrieved = retrieval::retrieve_permission_metadata(
      retrieval::new_permission_retrieve_settings(*location, gateway), org.alias, org.alias,
      requested, {}, subjects, probe);
  if (!retrieved) {
    // Even a cancelled retrieve is an operation failure here, with the retrieve's own words.
    return std::unexpected(branch_permission_failure(
        retrieval::display_metadata_retrieve_error(retrieved.error().error)));
  }
  // The workspace, and every file in it, goes when `retrieved` does.
  Documents documents;
  // If any one file cannot be read, the whole call fails and the documents read so far are
  // dropped.
  for (const auto& [key, path] : retrieved->source_files) {
    // kPermissionDocumentLimit is 256U << 20U, that is 256 × 1,048,576 = 268,435,456 bytes. This
    // is the 256 MiB named in the fallback message below, which is used when the read error has no
    // description of its own.
    auto text = platform::read_regular_file_bounded(path, kPermissionDocumentLimit);
    if (!text) {
      const std::string reason = platform::describe_bounded_read_error(text.error());
      return std::unexpected(branch_permission_failure(
          reason.empty() ? "A retrieved permission document is larger than 256 MiB." : reason));
    }
    documents.push_back({key, std::move(*text)});
  }
  return documents;
}

using Containers = std::vector<domain::PermissionContainer>;

// The permission sets and profiles present in a branch. Their names are file names, which can
// be blank ("profiles/ .profile-meta.xml"): such a branch is refused with words, not thrown at.
std::expected<std::vector<documents::PermissionComponentKey>, app_ports::WorkflowError>
repository_permission_keys(const RepositorySide& repository) {
  // Each listed (kind, name) pair becomes a component key. The first name that cannot form a key
  // ends the listing with that key's error, so no partial list is returned.
  auto listed = git::list_repository_permission_names(repository.reference, repository.directories);
  if (!listed) {
    return std::unexpected(repository_error_to_workflow_error(listed.error()));
  }
  std::vector<documents::PermissionComponentKey> keys;
  for (auto& [kind, name] : *listed) {
    auto key = permission_component_key_of_name(kind, std::move(name));
    if (!key) {
      return std::unexpected(std::move(key.error()));
    }
    keys.push_back(std::move(*key));
  }
  return keys;
}

// The permission sets and profiles a branch holds, as containers the transfer can plan with.
std::expected<Containers, app_ports::WorkflowError>
repository_containers(const git::GitClient& client, const domain::GitEndpoint& side,
                      bool tolerate_missing_project) {
  // With tolerate_missing_project set, opening may yield something other than a RepositorySide.
  // That case returns an empty list below instead of an error.
  auto opened = open_repository_side(client, side, tolerate_missing_project);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  Containers containers;
  const auto* repository = std::get_if<RepositorySide>(&*opened);
  if (repository == nullptr) {
    return containers;
  }
  auto listed = repository_permission_keys(*repository);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  // The containers are made as for the documents of a repository source, which only their keys
  // decide: the same ids and namespaces on both screens.
  permission_sync::PermissionDocumentTexts keys;
  for (documents::PermissionComponentKey& key : *listed) {
    keys.emplace(std::move(key), std::string());
  }
  containers = permission_sync::containers_from_documents(keys);
  return containers;
}

// Lists the org's permission containers through the catalog context, refusing a blank alias before
// any CLI call. A query failure is wrapped in an FlsSyncError with no second part, so it goes
// through the same conversion as synchronization failures.
std::expected<Containers, app_ports::WorkflowError>
org_containers(const std::shared_ptr<const cli::CliGateway>& gateway,
               const domain::AuthorizedOrg& org, app_ports::Probe probe) {
  if (text::is_blank(org.alias)) {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                         kOrgEndpointRequired));
  }
  auto listed =
      permission_sync::query_permission_containers(catalog_context(gateway), org.alias, probe);
  if (!listed) {
    return std::unexpected(permission_error_to_workflow_error(
        permission_sync::FlsSyncError{std::move(listed.error()), std::nullopt}));
  }
  return std::move(*listed);
}

// A branch used as the source must have a project file (false), while a target branch may lack
// one. Any endpoint that is not a branch is read as an authorized org.
std::expected<Containers, app_ports::WorkflowError>
source_containers(const std::shared_ptr<const cli::CliGateway>& gateway,
                  const git::GitClient& client, const domain::Endpoint& side,
                  app_ports::Probe probe) {
  if (const auto* git = std::get_if<domain::GitEndpoint>(&side)) {
    return repository_containers(client, *git, false);
  }
  return org_containers(gateway, std::get<domain::AuthorizedOrg>(side), probe);
}

// Indexes the documents by key, since the merge takes texts keyed by component.
merging::PermissionComponentTexts
texts_by_key(const std::vector<app_ports::PermissionContainerDocument>& documents) {
  merging::PermissionComponentTexts texts;
  for (const app_ports::PermissionContainerDocument& document : documents) {
    texts.emplace(document.key, document.text);
  }
  return texts;
}

} // namespace

// Reads every permission file of the branch, not only requested ones. The listed keys are turned
// back into names, sorted and deduplicated so each file is asked for once; two listings of the
// same profile name become one read. The texts are then keyed again through
// new_permission_component_key.
std::expected<permission_sync::PermissionDocumentTexts, app_ports::WorkflowError>
branch_permission_documents(const git::GitClient& client, const domain::GitEndpoint& side) {
  auto opened = open_repository_side(client, side, false);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  const RepositorySide& repository = std::get<RepositorySide>(*opened);
  auto listed = repository_permission_keys(repository);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  std::vector<git::PermissionName> names;
  for (documents::PermissionComponentKey& key : *listed) {
    names.emplace_back(key.kind, std::move(key.full_name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto read =
      git::read_repository_permission_files(repository.reference, repository.directories, names);
  if (!read) {
    return std::unexpected(repository_error_to_workflow_error(read.error()));
  }
  permission_sync::PermissionDocumentTexts documents;
  for (auto& [name, text] : *read) {
    documents.emplace(documents::new_permission_component_key(name.first, name.second),
                      std::move(text));
  }
  return documents;
}

// Chooses the source by endpoint alternative. A branch reads just the requested files and ignores
// related and probe, while an org runs a retrieve in a workspace under workspace_root. The
// captured client is dereferenced for a branch, so it must be set whenever a branch endpoint can
// arrive.
decltype(app_ports::AppPorts::permission_container_retriever)
make_permission_container_retriever(std::filesystem::path workspace_root,
                                    std::shared_ptr<const cli::CliGateway> gateway,
                                    std::shared_ptr<const git::GitClient> client) {
  return [workspace_root = std::move(workspace_root), gateway = std::move(gateway),
          client = std::move(client)](
             const domain::Endpoint& side,
             const std::set<documents::PermissionComponentKey>& requested,
             const domain::FlsSelection& related,
             app_ports::Probe probe) -> std::expected<Documents, app_ports::WorkflowError> {
    if (const auto* git = std::get_if<domain::GitEndpoint>(&side)) {
      return repository_permission_documents(*client, *git, requested);
    }
    return org_permission_documents(workspace_root, gateway, std::get<domain::AuthorizedOrg>(side),
                                    requested, related, probe);
  };
}

// Falls back to org_matcher only when neither side is a branch. A branch on either side takes the
// path below, which lists containers on both sides and plans the transfer itself.
decltype(app_ports::AppPorts::permission_container_matcher)
make_branch_permission_container_matcher(
    decltype(app_ports::AppPorts::permission_container_matcher) org_matcher,
    std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, std::shared_ptr<const git::GitClient> client) {
  return [org_matcher = std::move(org_matcher), reporter = std::move(reporter),
          gateway = std::move(gateway), client = std::move(client)](
             const domain::Endpoint& source, const domain::Endpoint& target, app_ports::Probe probe)
             -> std::expected<std::vector<permission_sync::PermissionContainerChoice>,
                              app_ports::WorkflowError> {
    const auto* branch = std::get_if<domain::GitEndpoint>(&target);
    if (branch == nullptr && !std::holds_alternative<domain::GitEndpoint>(source)) {
      return org_matcher(source, target, probe);
    }
    // Progress is reported before any listing, so it shows even when the source listing fails.
    reporter->report_progress(progress::ProgressStage::MatchingFlsContainers);
    auto from = source_containers(gateway, *client, source, probe);
    if (!from) {
      return std::unexpected(std::move(from.error()));
    }
    std::expected<Containers, app_ports::WorkflowError> into;
    std::shared_ptr<const permission_sync::PermissionLicenseSource> licenses;
    // Only an org target supplies a licence source. For a branch target, licenses stays null and
    // the planner receives a null pointer.
    if (branch != nullptr) {
      // A branch without a project file holds no containers yet; new permission sets can
      // still be written into it. A branch has no licences to ask for.
      into = repository_containers(*client, *branch, true);
    } else {
      // For an org target, the same alias both lists the containers and backs the licence source.
      const auto& org = std::get<domain::AuthorizedOrg>(target);
      into = org_containers(gateway, org, probe);
      licenses = org_target_license_source(gateway, org.alias);
    }
    if (!into) {
      return std::unexpected(std::move(into.error()));
    }
    auto choices = permission_sync::plan_permission_transfer(*from, *into, licenses.get(), probe);
    // A plan error holding a Message becomes an operation failure with its text. Any other
    // alternative is reported as a cancellation.
    if (!choices) {
      const auto* failed =
          std::get_if<merging::PermissionTransferError::Message>(&choices.error().value);
      if (failed == nullptr) {
        return std::unexpected(app_ports::cancelled_error());
      }
      return std::unexpected(branch_permission_failure(failed->text));
    }
    return std::move(*choices);
  };
}

// Only a branch source takes this path; an org source goes to org_synchronizer unchanged, whatever
// the target. The workspace location is checked before the target, so a workspace failure is
// reported even when the target is not an org. A branch target or a blank alias is refused as a
// validation error.
decltype(app_ports::AppPorts::permission_synchronizer) make_branch_permission_synchronizer(
    decltype(app_ports::AppPorts::permission_synchronizer) org_synchronizer,
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, std::shared_ptr<const git::GitClient> client) {
  return
      [org_synchronizer = std::move(org_synchronizer), workspace_root = std::move(workspace_root),
       reporter = std::move(reporter), gateway = std::move(gateway), client = std::move(client)](
          const domain::Endpoint& source, const domain::Endpoint& target,
          const domain::FlsSelection& selection, domain::FlsMode mode,
          const std::optional<std::set<documents::PermissionComponentKey>>& containers,
          app_ports::Probe probe)
          -> std::expected<std::vector<domain::PermissionTransferRow>, app_ports::WorkflowError> {
        const auto* branch = std::get_if<domain::GitEndpoint>(&source);
        if (branch == nullptr) {
          return org_synchronizer(source, target, selection, mode, containers, probe);
        }
        reporter->report_progress(progress::ProgressStage::SynchronizingFls);
        auto location = workspace_location(workspace_root);
        if (!location) {
          return std::unexpected(branch_permission_failure(location.error()));
        }
        const auto* org = std::get_if<domain::AuthorizedOrg>(&target);
        if (org == nullptr || text::is_blank(org->alias)) {
          return std::unexpected(app_ports::new_workflow_error(
              app_ports::WorkflowErrorKind::Validation, kOrgEndpointRequired));
        }
        // All permission files of the branch are read regardless of containers, which is passed on
        // to execute_fls_sync unchanged.
        auto documents = branch_permission_documents(*client, *branch);
        if (!documents) {
          return std::unexpected(std::move(documents.error()));
        }
        // Nothing is retrieved from a source org: the target alias stands in its place.
        permission_sync::PermissionSyncRequest request =
            org_permission_sync_request(
                org->alias, org->alias, gateway,
                retrieval::new_permission_retrieve_settings(*location, gateway),
                cli_permission_deployer_factory(gateway,
                                                std::string(kPermissionApiVersion))(*location))
                .with_preset_source_documents(std::move(*documents));
        // Sync errors go through the same permission conversion as the org container listing
        // errors.
        auto rows = permission_sync::execute_fls_sync(request, selection, mode, containers, probe);
        if (!rows) {
          return std::unexpected(permission_error_to_workflow_error(rows.error()));
        }
        return std::move(*rows);
      };
}

// Merges source and target texts in memory, with no CLI or git call. The selection is sorted into
// a subject set, both document lists are keyed with texts_by_key, and the merged texts come back
// as documents in the merge result's order. A Message error becomes an operation failure; any
// other error is treated as a cancellation.
decltype(app_ports::AppPorts::permission_model_comparer) make_permission_model_comparer() {
  return [](const std::vector<app_ports::PermissionContainerDocument>& source,
            const std::vector<app_ports::PermissionContainerDocument>& target,
            const domain::FlsSelection& selection,
            domain::FlsMode mode) -> std::expected<Documents, app_ports::WorkflowError> {
    const std::vector<domain::PermissionSubject> sorted =
        permission_sync::sorted_permission_subjects(selection);
    const std::set<domain::PermissionSubject> subjects(sorted.begin(), sorted.end());
    auto merged = merging::merge_permission_component(texts_by_key(source), texts_by_key(target),
                                                      subjects, mode);
    if (!merged) {
      const auto* failed =
          std::get_if<merging::PermissionTransferError::Message>(&merged.error().value);
      if (failed == nullptr) {
        return std::unexpected(app_ports::cancelled_error());
      }
      return std::unexpected(branch_permission_failure(failed->text));
    }
    Documents documents;
    for (auto& [key, text] : *merged) {
      documents.push_back({key, std::move(text)});
    }
    return documents;
  };
}

} // namespace quillmark::server::ports
