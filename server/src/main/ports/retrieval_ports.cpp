// The retrieval port over the comparison retrieve.
#include "main/ports/retrieval_ports.h"

#include <chrono>
#include <system_error>

#include "main/ports/port_error_conversions.h"
#include "retrieval/retrieve.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;

// Passed as the command_timeout of every retrieve this port starts.
constexpr std::chrono::seconds kRetrieveTimeout{600};

// "." dropped, ".." removing the component before it, a trailing separator dropped.
fs::path normalised_absolute(const fs::path& path) {
  // When the current folder cannot be read, a relative path stays relative and is only normalised
  // lexically.
  fs::path absolute = path;
  if (absolute.is_relative()) {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (!error) {
      absolute = current / absolute;
    }
  }
  // For example, "/w/./x/../y/" normalises to "/w/y/". Its file name is empty, so the parent step
  // gives "/w/y". The root "/" has no relative path and is kept as it is.
  fs::path normal = absolute.lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) {
    normal = normal.parent_path();
  }
  return normal;
}

} // namespace

std::expected<retrieval::WorkspaceLocation, std::string>
workspace_location(const fs::path& workspace_root) {
  const fs::path anchor = normalised_absolute(workspace_root);
  const fs::path temp_parent = normalised_absolute(workspace_root / "tideloom");
  // The temp parent is built as the root plus one component and normalised on its own. This check
  // confirms that its parent still equals the anchor before either path is handed to the retrieve.
  if (temp_parent.parent_path() != anchor) {
    return std::unexpected(retrieval::display_workspace_error(
        retrieval::WorkspaceError{retrieval::WorkspaceError::NotDirectChild{temp_parent, anchor}}));
  }
  return retrieval::WorkspaceLocation{anchor, temp_parent};
}

decltype(app_ports::AppPorts::object_retriever)
make_object_retriever(fs::path workspace_root, std::shared_ptr<progress::ProgressReporter> reporter,
                      std::shared_ptr<const cli::CliGateway> gateway) {
  return [workspace_root = std::move(workspace_root), reporter = std::move(reporter),
          gateway = std::move(gateway)](
             std::string_view source_alias, std::string_view target_alias,
             const domain::SelectionMap& selection, const std::set<std::string>& known_objects,
             const domain::SelectionMap& retrieved_components,
             std::shared_ptr<retrieval::Workspace> workspace, bool target_side,
             std::string_view api_version, app_ports::Probe probe)
             -> std::expected<app_ports::RetrievedSide, app_ports::WorkflowError> {
    // The location is worked out again on every call, from the root captured at construction.
    auto location = workspace_location(workspace_root);
    if (!location) {
      return std::unexpected(
          app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, location.error()));
    }
    // The settings share this port's gateway, and the location is moved in because it is not used
    // again.
    const retrieval::RetrieveSettings settings{
        .workspace_location = std::move(*location),
        .api_version = std::string(api_version),
        .command_timeout = kRetrieveTimeout,
        .cli_gateway = gateway,
    };
    // A workspace passed in is reused and returned with the objects the retrieve reports missing.
    // Progress is reported only when the selection has members for this side, so a side with
    // nothing to fetch reports nothing.
    if (workspace) {
      if (retrieval::retrieve_selection_has_members(selection, known_objects, retrieved_components,
                                                    target_side)) {
        reporter->report_progress(progress::ProgressStage::RetrievingMetadata);
      }
      auto missing = retrieval::retrieve_metadata_to_workspace(
          settings, source_alias, target_alias, *workspace, retrieved_components, selection,
          known_objects, target_side, probe);
      if (!missing) {
        return std::unexpected(retrieve_error_to_workflow_error(missing.error()));
      }
      return app_ports::RetrievedSide{std::move(workspace), std::move(*missing)};
    }
    // Without a workspace, progress is always reported and the retrieve creates a new workspace,
    // which is returned together with its missing objects.
    reporter->report_progress(progress::ProgressStage::RetrievingMetadata);
    auto retrieved = retrieval::retrieve_metadata_to_new_workspace(
        settings, source_alias, target_alias, selection, known_objects, target_side, probe);
    if (!retrieved) {
      return std::unexpected(retrieve_error_to_workflow_error(retrieved.error()));
    }
    return app_ports::RetrievedSide{std::move(retrieved->workspace),
                                    std::move(retrieved->missing_objects)};
  };
}

} // namespace quillmark::server::ports
