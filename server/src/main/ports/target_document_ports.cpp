// The target's documents travel through a workspace of their own, never through the
// comparison's, so that a retrieve here cannot overwrite what the comparison read.
#include "main/ports/target_document_ports.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <variant>

#include "main/ports/port_error_conversions.h"
#include "main/ports/retrieval_ports.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/retrieve.h"
#include "retrieval/workspace.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kTargetDocumentRetrieveTimeout{600};
constexpr std::string_view kGitTargetText =
    "The target's current documents can be read from an org target only.";

app_ports::WorkflowError operation_error(std::string text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

std::expected<std::string, app_ports::WorkflowError> read_document(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(operation_error("The retrieved document " + path.filename().string() +
                                           " could not be read."));
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

decltype(app_ports::AppPorts::metadata_retriever)
make_target_document_retriever(fs::path workspace_root,
                               std::shared_ptr<const cli::CliGateway> gateway,
                               metadata_types::MetadataType type) {
  return [workspace_root = std::move(workspace_root), gateway = std::move(gateway),
          type](const domain::Endpoint& target, const std::set<std::string>& names,
                std::string_view api_version, app_ports::Probe probe)
             -> std::expected<std::map<std::string, std::string>, app_ports::WorkflowError> {
    const auto* org = std::get_if<domain::AuthorizedOrg>(&target);
    if (org == nullptr) {
      return std::unexpected(operation_error(std::string(kGitTargetText)));
    }
    std::map<std::string, std::string> documents;
    if (names.empty()) {
      return documents;
    }
    auto location = workspace_location(workspace_root);
    if (!location) {
      return std::unexpected(operation_error(location.error()));
    }
    auto workspace = retrieval::prepare_workspace(*location, api_version);
    if (!workspace) {
      return std::unexpected(
          operation_error(retrieval::display_workspace_error(workspace.error())));
    }
    const fs::path project = (*workspace)->target_project();
    if (auto written = retrieval::write_retrieve_manifest(project, api_version, {{type, names}});
        !written) {
      return std::unexpected(
          operation_error("The retrieve manifest could not be written: " + written.error().text()));
    }
    const std::string_view org_name = org->username.empty() ? org->alias : org->username;
    if (auto retrieved = retrieval::retrieve_metadata_side(
            *gateway, org_name, project, kTargetDocumentRetrieveTimeout, probe, false);
        !retrieved) {
      return std::unexpected(
          retrieve_error_to_workflow_error(retrieval::RetrieveFailure{retrieved.error(), {}}));
    }
    const auto location_of_type =
        metadata_types::document_location(metadata_types::type_descriptor(type).path_template);
    for (const std::string& name : names) {
      const auto relative = location_of_type
                                ? metadata_types::component_source_path(*location_of_type, name)
                                : std::nullopt;
      if (!relative) {
        continue;
      }
      const fs::path path = project / "force-app" / "main" / "default" / *relative;
      std::error_code error;
      if (!fs::is_regular_file(path, error)) {
        continue;
      }
      auto text = read_document(path);
      if (!text) {
        return std::unexpected(std::move(text.error()));
      }
      documents.emplace(name, std::move(*text));
    }
    if (auto removed = retrieval::cleanup_workspace(**workspace); !removed) {
      return std::unexpected(operation_error(retrieval::display_workspace_error(removed.error())));
    }
    return documents;
  };
}

} // namespace quillmark::server::ports
