// The target's documents travel through a workspace of their own, never through the
// comparison's, so that a retrieve here cannot overwrite what the comparison read.
#include "main/ports/target_document_ports.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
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
constexpr std::string_view kGitTargetText =
    "The target's current documents can be read from an org target only.";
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

std::map<std::string, std::string> read_retrieved_documents(const fs::path& project,
                                                            metadata_types::MetadataType type,
                                                            const std::set<std::string>& names) {
  std::map<std::string, std::string> documents;
  const auto location_of_type =
      metadata_types::document_location(metadata_types::type_descriptor(type).path_template);
  if (!location_of_type) {
    return documents;
  }
  for (const std::string& name : names) {
    const auto relative = metadata_types::component_source_path(*location_of_type, name);
    if (!relative) {
      continue;
    }
    if (auto text =
            read_retrieved_document(project / "force-app" / "main" / "default" / *relative)) {
      documents.emplace(name, std::move(*text));
    }
  }
  return documents;
}

} // namespace

decltype(app_ports::AppPorts::metadata_retriever) make_target_document_retriever(
    fs::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
    std::shared_ptr<const cli::CliGateway> gateway, metadata_types::MetadataType type) {
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          gateway = std::move(gateway),
          type](const domain::Endpoint& target, const std::set<std::string>& names,
                std::string_view api_version, app_ports::Probe probe)
             -> std::expected<std::map<std::string, std::string>, app_ports::WorkflowError> {
    const auto* org = std::get_if<domain::AuthorizedOrg>(&target);
    if (org == nullptr) {
      return std::unexpected(target_document_error(kGitTargetText));
    }
    // The org as the user chose it: the alias, never the username behind it.
    if (text::is_blank(org->alias)) {
      return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                                           kTargetOrgRequiredText));
    }
    const std::string alias = org->alias;
    if (names.empty()) {
      return std::map<std::string, std::string>{};
    }
    auto location = workspace_location(workspace_root);
    if (!location) {
      return std::unexpected(target_document_error(location.error()));
    }
    reporter->report_progress(progress::ProgressStage::RetrievingMetadata);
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
            *gateway, alias, project, kTargetDocumentRetrieveTimeout, probe, false);
        !retrieved) {
      return std::unexpected(
          retrieve_error_to_workflow_error(retrieval::retrieve_failure_after_cleanup(
              std::move(retrieved).error(), std::move(workspace))));
    }
    std::map<std::string, std::string> documents = read_retrieved_documents(project, type, names);
    if (auto removed = retrieval::cleanup_workspace(*workspace); !removed) {
      return std::unexpected(
          target_document_error(retrieval::display_workspace_error(removed.error())));
    }
    return documents;
  };
}

} // namespace quillmark::server::ports
