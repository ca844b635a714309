// The conversions from core service failures to the engine's WorkflowError: the kind and the
// exact words the user sees for each failure.
#include <gtest/gtest.h>

#include "main/ports/port_error_conversions.h"

namespace quillmark::server::ports {
namespace {

using app_ports::WorkflowErrorKind;
using cli::CliCommandError;
using process::CliRunError;

// Tests the conversions of CLI, schema and permission failures into WorkflowError: the kind and
// exact messages for each failure. It also checks that CLI conversions set no detail, and that
// attach_alias_detail replaces only the detail. Cancellations become the engine's own cancellation
// sentence, followed by any containers already deployed.
TEST(CliErrorToWorkflowError, GivesEachFailureItsKindAndText) {
  struct Case {
    const char* name;
    CliCommandError error;
    WorkflowErrorKind kind;
    std::vector<std::string> messages;
  };
  // A cancelled run drops the gateway's sentence for the engine's. NoJson reports its exit code
  // and timeout flag, so {"", "", 3, true} gives "exit code 3, timed out: true". A prerequisite
  // failure keeps its own kind and sentence. A blank message gives an empty list, not an empty
  // string.
  const std::vector<Case> cases = {
      {"cancelled run keeps none of the gateway's words",
       CliCommandError::run(
           CliRunError{CliRunError::Cancelled{"Salesforce CLI command was cancelled"}}),
       WorkflowErrorKind::Cancelled,
       {"Salesforce field workflow was cancelled"}},
      {"no JSON",
       CliCommandError::run(CliRunError{CliRunError::NoJson{"", "", 3, true}}),
       WorkflowErrorKind::Operation,
       {"Salesforce CLI returned no JSON (exit code 3, timed out: true)"}},
      {"failed answer",
       CliCommandError::message("Salesforce CLI metadata listing command failed (exit code 1)."),
       WorkflowErrorKind::Operation,
       {"Salesforce CLI metadata listing command failed (exit code 1)."}},
      {"failed version check",
       CliCommandError{CliCommandError::Prerequisite{
           "Salesforce CLI could not be started or did not return a valid version response.",
           CliRunError{CliRunError::NoJson{}}}},
       WorkflowErrorKind::Prerequisite,
       {"Salesforce CLI could not be started or did not return a valid version response."}},
      {"blank text gives no message",
       CliCommandError::message("  "),
       WorkflowErrorKind::Operation,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app_ports::WorkflowError converted = cli_error_to_workflow_error(c.error);
    EXPECT_EQ(converted.kind, c.kind);
    EXPECT_EQ(converted.messages, c.messages);
    EXPECT_FALSE(converted.detail);
  }
}

// An existing detail "old" is overwritten by the alias, while kind and messages are copied
// unchanged.
TEST(AttachAliasDetail, ReplacesAnyDetailAndKeepsTheRest) {
  app_ports::WorkflowError error =
      app_ports::new_workflow_error(WorkflowErrorKind::Validation, "A");
  error.detail = "old";
  const app_ports::WorkflowError attached = attach_alias_detail(error, "dev");
  EXPECT_EQ(attached.detail, "dev");
  EXPECT_EQ(attached.messages, error.messages);
  EXPECT_EQ(attached.kind, WorkflowErrorKind::Validation);
}

// A schema cancellation must equal cancelled_error() exactly; an incomplete reply keeps its text
// as the single Operation message.
TEST(SchemaErrorToWorkflowError, CancellationIsTheEngineCancellation) {
  EXPECT_EQ(
      schema_error_to_workflow_error(cli::SchemaCatalogError{cli::SchemaCatalogError::Cancelled{}}),
      app_ports::cancelled_error());
  const app_ports::WorkflowError failed = schema_error_to_workflow_error(
      cli::SchemaCatalogError{cli::SchemaCatalogError::IncompleteReply{"The answer was cut off."}});
  EXPECT_EQ(failed.kind, WorkflowErrorKind::Operation);
  EXPECT_EQ(failed.messages, std::vector<std::string>{"The answer was cut off."});
}

// A cancellation with no deployed containers equals the plain cancelled_error(). With containers,
// a second message lists them joined by ", " and ends with ".", as in "Audit, Billing.".
TEST(PermissionErrorToWorkflowError, ACancellationKeepsTheContainersAlreadyDeployed) {
  using permission_sync::FlsSyncError;
  EXPECT_EQ(permission_error_to_workflow_error(FlsSyncError{FlsSyncError::Cancelled{}, {}}),
            app_ports::cancelled_error());
  const app_ports::WorkflowError late = permission_error_to_workflow_error(
      FlsSyncError{FlsSyncError::Cancelled{{"Audit", "Billing"}}, {}});
  EXPECT_EQ(late.kind, WorkflowErrorKind::Cancelled);
  EXPECT_EQ(late.messages,
            (std::vector<std::string>{"Salesforce field workflow was cancelled",
                                      "Access was already deployed to these permission containers "
                                      "before the cancellation: Audit, Billing."}));
}

} // namespace
} // namespace quillmark::server::ports
