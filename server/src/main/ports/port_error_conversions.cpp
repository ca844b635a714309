// The fixed conversions from the failures of the core services to the engine's WorkflowError.
#include "main/ports/port_error_conversions.h"

#include <variant>

namespace quillmark::server::ports {

app_ports::WorkflowError cli_error_to_workflow_error(const cli::CliCommandError& error) {
  // Cancellation is tested before the prerequisite case, so a cancelled run never surfaces as a
  // Prerequisite failure, whatever its value holds.
  if (error.is_cancelled()) {
    return app_ports::cancelled_error();
  }
  // A prerequisite failure keeps its own text rather than the general rendering that
  // cli_command_error_text gives below.
  if (const auto* prerequisite = std::get_if<cli::CliCommandError::Prerequisite>(&error.value)) {
    return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Prerequisite,
                                         prerequisite->text);
  }
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                       cli::cli_command_error_text(error));
}

app_ports::WorkflowError attach_alias_detail(app_ports::WorkflowError error,
                                             std::string_view alias) {
  // The error is taken by value and moved on, so a caller passing a temporary pays no copy; the
  // alias goes in through with_detail.
  return app_ports::with_detail(std::move(error), alias);
}

app_ports::WorkflowError schema_error_to_workflow_error(const cli::SchemaCatalogError& error) {
  if (error.is_cancelled()) {
    return app_ports::cancelled_error();
  }
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                       cli::schema_catalog_error_text(error));
}

app_ports::WorkflowError
retrieve_error_to_workflow_error(const retrieval::RetrieveFailure& failure) {
  // A cancelled retrieve returns the bare cancellation, and any workspace clean-up failures it
  // carried are not reported.
  if (failure.error.is_cancelled()) {
    return app_ports::cancelled_error();
  }
  app_ports::WorkflowError error =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                    retrieval::display_metadata_retrieve_error(failure.error));
  // Clean-up failures follow the main sentence in the order the failure lists them, each passed
  // through push_nonblank_message.
  for (const retrieval::WorkspaceError& cleanup : failure.cleanup_failures) {
    app_ports::push_nonblank_message(error.messages, retrieval::display_workspace_error(cleanup));
  }
  return error;
}

app_ports::WorkflowError
permission_error_to_workflow_error(const permission_sync::FlsSyncError& error) {
  // A failure caused by the retrieve is converted as a retrieve first. The synchronization's own
  // clean-up failure is then appended after the retrieve's, unless the result is the cancellation.
  if (const auto* retrieve = std::get_if<retrieval::RetrieveFailure>(&error.cause)) {
    app_ports::WorkflowError converted = retrieve_error_to_workflow_error(*retrieve);
    if (converted.kind != app_ports::WorkflowErrorKind::Cancelled && error.cleanup_failure) {
      app_ports::push_nonblank_message(converted.messages,
                                       retrieval::display_workspace_error(*error.cleanup_failure));
    }
    return converted;
  }
  if (error.is_cancelled()) {
    // The containers the target already took stay beside the cancellation: they changed.
    app_ports::WorkflowError cancelled = app_ports::cancelled_error();
    if (auto deployed = permission_sync::deployed_before_cancel_text(error)) {
      app_ports::push_nonblank_message(cancelled.messages, *deployed);
    }
    return cancelled;
  }
  // The copy's clean-up failure is cleared before display_fls_sync_error builds the main sentence.
  // The original's clean-up failure is appended after it as a message of its own.
  permission_sync::FlsSyncError main_failure = error;
  main_failure.cleanup_failure.reset();
  app_ports::WorkflowError converted =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                    permission_sync::display_fls_sync_error(main_failure));
  if (error.cleanup_failure) {
    app_ports::push_nonblank_message(converted.messages,
                                     retrieval::display_workspace_error(*error.cleanup_failure));
  }
  return converted;
}

app_ports::WorkflowError repository_error_to_workflow_error(const git::RepositoryError& error) {
  // There is no cancellation case here: every repository error becomes Operation with its message
  // unchanged.
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, error.message);
}

} // namespace quillmark::server::ports
