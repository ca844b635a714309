// The port adapters a deployment into a git branch calls for the permission transfer: the
// containers offered on its screen, the documents of the chosen permission sets and profiles on
// the comparison's source side, and their access merged into the branch's documents.
#pragma once

#include <filesystem>
#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"
#include "git/git_client.h"
#include "permission_sync/permission_container_choices.h"
#include "progress/progress_reporter.h"

namespace quillmark::server::ports {

// Every permission set and profile on the revision a source branch is read from, by container.
std::expected<permission_sync::PermissionDocumentTexts, app_ports::WorkflowError>
branch_permission_documents(const git::GitClient& client, const domain::GitEndpoint& side);

// An org source through the permission retrieve of the CLI (a private workspace inside the
// workspace root, removed when the call ends); a repository source from the revision the side
// is read from, without any CLI run. The related subjects shape the org's retrieve only.
decltype(app_ports::AppPorts::permission_container_retriever)
make_permission_container_retriever(std::filesystem::path workspace_root,
                                    std::shared_ptr<const cli::CliGateway> gateway,
                                    std::shared_ptr<const git::GitClient> client);

// The source's grants merged into the target's documents; only the documents that change or are
// created come back.
decltype(app_ports::AppPorts::permission_model_comparer) make_permission_model_comparer();

// The permission container screen when either side is a branch: the source's containers (an
// org's through the CLI, a branch's from its revision) matched with the target's (a branch's
// from its revision, an org's through the CLI with its licences). Two orgs go to `org_matcher`.
decltype(app_ports::AppPorts::permission_container_matcher)
make_branch_permission_container_matcher(
    decltype(app_ports::AppPorts::permission_container_matcher) org_matcher,
    std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, std::shared_ptr<const git::GitClient> client);

// The field-level security synchronization from a source branch into a target org: the
// branch's permission sets and profiles are read from its revision in place of a source retrieve.
// A source org goes to `org_synchronizer`.
decltype(app_ports::AppPorts::permission_synchronizer) make_branch_permission_synchronizer(
    decltype(app_ports::AppPorts::permission_synchronizer) org_synchronizer,
    std::filesystem::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, std::shared_ptr<const git::GitClient> client);

} // namespace quillmark::server::ports
