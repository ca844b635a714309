// An org target's documents travel through a workspace of their own, never through the
// comparison's, so that a retrieve here cannot overwrite what the comparison read; a branch's
// are read as they stand, nothing written.
#include "main/ports/target_document_ports.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_ports/workflow_error.h"
#include "git/layout.h"
#include "main/ports/git_repository_steps.h"
#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "platform/entry_path.h"
#include "platform/unique_fd.h"
#include "retrieval/retrieve.h"
#include "retrieval/workspace.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kTargetDocumentRetrieveTimeout{600};
constexpr std::string_view kTargetOrgRequiredText =
    "This operation requires a Salesforce org endpoint.";

app_ports::WorkflowError target_document_error(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

// The retrieved document as UTF-8 text; nothing when it is not a regular file of its own (a
// link planted in the project is not followed out of the workspace), cannot be read, or is
// not UTF-8, which no edit of the deploy run could work on.
std::optional<std::string> read_retrieved_document(const fs::path& path) {
  const platform::UniqueFd fd(
      ::open(platform::entry_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const ::ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count == 0) {
      break;
    }
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  if (!text::validate_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

retrieval::MetadataRetrieveError manifest_failure(const platform::OsError& error) {
  return retrieval::MetadataRetrieveError{
      retrieval::MetadataRetrieveError::WorkspacePreparation{retrieval::WorkspaceError{
          retrieval::WorkspaceError::Io{"Could not write retrieve manifest", error}}}};
}

using TargetDocuments = std::map<std::string, std::string>;
using TargetDocumentsResult = std::expected<TargetDocuments, app_ports::WorkflowError>;

// Each name with the path of its document below a package's main/default folder; a name whose
// path would leave that folder has none.
std::vector<std::pair<std::string, std::string>>
target_document_paths(metadata_types::MetadataType type, const std::set<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> paths;
  const auto location_of_type =
      metadata_types::document_location(metadata_types::type_descriptor(type).path_template);
  if (!location_of_type) {
    return paths;
  }
  for (const std::string& name : names) {
    auto relative = metadata_types::component_source_path(*location_of_type, name);
    if (relative && metadata_types::is_safe_relative_path_basic(*relative)) {
      paths.emplace_back(name, std::move(*relative));
    }
  }
  return paths;
}

TargetDocuments read_retrieved_documents(const fs::path& project, metadata_types::MetadataType type,
                                         const std::set<std::string>& names) {
  TargetDocuments documents;
  for (const auto& [name, relative] : target_document_paths(type, names)) {
    if (auto text =
            read_retrieved_document(project / "force-app" / "main" / "default" / relative)) {
      documents.emplace(name, std::move(*text));
    }
  }
  return documents;
}

// Each document from the first package directory that holds it; a directory without the file
// sends the search on to the next, any other failure ends it.
TargetDocumentsResult read_branch_documents(const RepositorySide& side,
                                            metadata_types::MetadataType type,
                                            const std::set<std::string>& names) {
  TargetDocuments documents;
  const std::vector<std::string> roots = git::package_source_roots(side.directories);
  for (const auto& [name, relative] : target_document_paths(type, names)) {
    for (const std::string& root : roots) {
      auto text = git::read_repository_file(side.reference, root + "/" + relative);
      if (text) {
        documents.emplace(name, std::move(*text));
        break;
      }
      if (text.error().kind != git::RepositoryErrorKind::FileNotFound) {
        return std::unexpected(repository_error_to_workflow_error(text.error()));
      }
    }
  }
  return documents;
}

TargetDocumentsResult read_branch_target(const git::GitClient& client,
                                         const domain::GitEndpoint& target,
                                         metadata_types::MetadataType type,
                                         const std::set<std::string>& names,
                                         app_ports::Probe probe) {
  // A branch without a project holds none of the documents; the deploy run reports each as
  // missing in the target.
  auto opened = open_repository_side(client, target, true, &probe);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  const auto* side = std::get_if<RepositorySide>(&*opened);
  if (side == nullptr) {
    return TargetDocuments{};
  }
  return read_branch_documents(*side, type, names);
}

// The cancellation stops the branch's reads, which then fail: the run hears its own
// cancellation, not a document the target could not give.
TargetDocumentsResult branch_target_documents(const git::GitClient& client,
                                              const domain::GitEndpoint& target,
                                              metadata_types::MetadataType type,
                                              const std::set<std::string>& names,
                                              app_ports::Probe probe) {
  TargetDocumentsResult documents = read_branch_target(client, target, type, names, probe);
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  return documents;
}

TargetDocumentsResult org_target_documents(const fs::path& workspace_root,
                                           progress::ProgressReporter& reporter,
                                           const cli::CliGateway& gateway, const std::string& alias,
                                           metadata_types::MetadataType type,
                                           const std::set<std::string>& names,
                                           std::string_view api_version, app_ports::Probe probe) {
  auto location = workspace_location(workspace_root);
  if (!location) {
    return std::unexpected(target_document_error(location.error()));
  }
  reporter.report_progress(progress::ProgressStage::RetrievingMetadata);
  auto prepared = retrieval::prepare_workspace(*location, api_version);
  if (!prepared) {
    return std::unexpected(
        target_document_error(retrieval::display_workspace_error(prepared.error())));
  }
  std::shared_ptr<retrieval::Workspace> workspace = std::move(*prepared);
  // The target project: the org may lack every one of the documents, and a retrieve that
  // brings back nothing is then no failure.
  const fs::path project = workspace->target_project();
  if (auto written = retrieval::write_retrieve_manifest(project, api_version, {{type, names}});
      !written) {
    return std::unexpected(
        retrieve_error_to_workflow_error(retrieval::retrieve_failure_after_cleanup(
            manifest_failure(written.error()), std::move(workspace))));
  }
  if (auto retrieved = retrieval::retrieve_metadata_side(
          gateway, alias, project, kTargetDocumentRetrieveTimeout, probe, false);
      !retrieved) {
    return std::unexpected(
        retrieve_error_to_workflow_error(retrieval::retrieve_failure_after_cleanup(
            std::move(retrieved).error(), std::move(workspace))));
  }
  TargetDocuments documents = read_retrieved_documents(project, type, names);
  if (auto removed = retrieval::cleanup_workspace(*workspace); !removed) {
    return std::unexpected(
        target_document_error(retrieval::display_workspace_error(removed.error())));
  }
  return documents;
}

} // namespace

decltype(app_ports::AppPorts::metadata_retriever) make_target_document_retriever(
    fs::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, std::shared_ptr<const git::GitClient> client,
    metadata_types::MetadataType type) {
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          gateway = std::move(gateway), client = std::move(client),
          type](const domain::Endpoint& target, const std::set<std::string>& names,
                std::string_view api_version, app_ports::Probe probe) -> TargetDocumentsResult {
    if (const auto* branch = std::get_if<domain::GitEndpoint>(&target)) {
      if (names.empty()) {
        return TargetDocuments{};
      }
      return branch_target_documents(*client, *branch, type, names, probe);
    }
    const auto& org = std::get<domain::AuthorizedOrg>(target);
    // The org as the user chose it: the alias, never the username behind it.
    if (text::is_blank(org.alias)) {
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                           kTargetOrgRequiredText));
    }
    if (names.empty()) {
      return TargetDocuments{};
    }
    return org_target_documents(workspace_root, *reporter, *gateway, org.alias, type, names,
                                api_version, probe);
  };
}

} // namespace quillmark::server::ports
