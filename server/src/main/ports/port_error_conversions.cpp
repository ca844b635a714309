// The fixed conversions from the failures of the core services to the engine's WorkflowError.
#include "main/ports/port_error_conversions.h"

#include <variant>

namespace quillmark::server::ports {

app::WorkflowError cli_error_to_workflow_error(const cli::CliCommandError& error) {
  if (error.is_cancelled()) {
    return app::cancelled_error();
  }
  if (const auto* prerequisite = std::get_if<cli::CliCommandError::Prerequisite>(&error.value)) {
    return app::new_workflow_error(app::WorkflowErrorKind::Prerequisite, prerequisite->text);
  }
  return app::new_workflow_error(app::WorkflowErrorKind::Operation,
                                 cli::cli_command_error_text(error));
}

app::WorkflowError attach_alias_detail(app::WorkflowError error, std::string_view alias) {
  return app::with_detail(std::move(error), alias);
}

app::WorkflowError schema_error_to_workflow_error(const cli::SchemaCatalogError& error) {
  if (error.is_cancelled()) {
    return app::cancelled_error();
  }
  return app::new_workflow_error(app::WorkflowErrorKind::Operation,
                                 cli::schema_catalog_error_text(error));
}

app::WorkflowError retrieve_error_to_workflow_error(const metadata::RetrieveFailure& failure) {
  if (failure.error.is_cancelled()) {
    return app::cancelled_error();
  }
  app::WorkflowError error = app::new_workflow_error(
      app::WorkflowErrorKind::Operation, metadata::display_metadata_retrieve_error(failure.error));
  for (const metadata::WorkspaceError& cleanup : failure.cleanup_failures) {
    app::push_nonblank_message(error.messages, metadata::display_workspace_error(cleanup));
  }
  return error;
}

app::WorkflowError permission_error_to_workflow_error(const deployment::FlsSyncError& error) {
  if (const auto* retrieve = std::get_if<metadata::RetrieveFailure>(&error.cause)) {
    app::WorkflowError converted = retrieve_error_to_workflow_error(*retrieve);
    if (converted.kind != app::WorkflowErrorKind::Cancelled && error.cleanup_failure) {
      app::push_nonblank_message(converted.messages,
                                 metadata::display_workspace_error(*error.cleanup_failure));
    }
    return converted;
  }
  if (error.is_cancelled()) {
    return app::cancelled_error();
  }
  deployment::FlsSyncError main_failure = error;
  main_failure.cleanup_failure.reset();
  app::WorkflowError converted = app::new_workflow_error(
      app::WorkflowErrorKind::Operation, deployment::display_fls_sync_error(main_failure));
  if (error.cleanup_failure) {
    app::push_nonblank_message(converted.messages,
                               metadata::display_workspace_error(*error.cleanup_failure));
  }
  return converted;
}

} // namespace quillmark::server::ports
