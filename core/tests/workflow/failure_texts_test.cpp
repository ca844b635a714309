// How a failed operation's WorkflowError becomes the message and details of the error screen.
#include <gtest/gtest.h>

#include "cli/org_authorization_failure.h"
#include "workflow/failure_texts.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using app_ports::WorkflowErrorKind;

// Builds a WorkflowError with its fields in the order messages, detail, kind. The detail defaults
// to none; the authorization cases set it to the org alias "Prod", which the expected texts also
// name.
app_ports::WorkflowError error_of(WorkflowErrorKind kind, std::vector<std::string> messages,
                                  std::optional<std::string> detail = std::nullopt) {
  return app_ports::WorkflowError{std::move(messages), std::move(detail), kind};
}

TEST(FailureScreen, MessageAndDetailsByKind) {
  testing::Harness h;
  // The expected authorization texts come from the CLI's own formatter for the same alias, so
  // these rows check which wording is picked rather than the wording itself.
  const std::string missing_auth = cli::org_authorization_failure_message(
      cli::OrgAuthorizationFailure::NoLocalAuthorization, "Prod");
  const std::string refresh_failed = cli::org_authorization_failure_message(
      cli::OrgAuthorizationFailure::SessionRefreshFailed, "Prod");
  struct Case {
    const char* label;
    app_ports::WorkflowError error;
    std::string message;
    std::optional<std::string> details;
  };
  // Each row gives a label, the input error, the expected message and the expected details. For
  // example, Validation {"a secret", "b"} gives the message "a <redacted>" (the first entry) and
  // the details "a <redacted>\nb" (all entries joined with newlines). A cancelled error with one
  // message has no details, but one with two messages shows them joined. An empty Validation list
  // gives an empty message and the details "Validation". When both error names appear in one
  // message, the session-refresh text is chosen over the missing-authorization text.
  const std::vector<Case> cases = {
      {"cancelled with one message", app_ports::cancelled_error(), "Operation cancelled.",
       std::nullopt},
      {"cancelled with two messages",
       error_of(WorkflowErrorKind::Cancelled, {"Salesforce field workflow was cancelled", "X"}),
       "Operation cancelled.", "Salesforce field workflow was cancelled\nX"},
      {"prerequisite", error_of(WorkflowErrorKind::Prerequisite, {"sf not found"}),
       std::string(kCliUnavailableText), "sf not found"},
      {"validation without messages", error_of(WorkflowErrorKind::Validation, {}), "",
       "Validation"},
      {"validation is redacted", error_of(WorkflowErrorKind::Validation, {"a secret", "b"}),
       "a <redacted>", "a <redacted>\nb"},
      {"operation", error_of(WorkflowErrorKind::Operation, {"Deploy failed"}),
       "Salesforce operation failed.", "Deploy failed"},
      {"missing authorization names the alias",
       error_of(WorkflowErrorKind::Operation, {"NamedOrgNotFoundError: x"}, "Prod"), missing_auth,
       "NamedOrgNotFoundError: x"},
      {"session refresh wins",
       error_of(WorkflowErrorKind::Operation, {"NamedOrgNotFoundError RefreshTokenAuthError"},
                "Prod"),
       refresh_failed, "NamedOrgNotFoundError RefreshTokenAuthError"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the row label to any failure, so a broken row can be found in the loop.
    SCOPED_TRACE(c.label);
    WorkflowEngine::FailureScreen screen = h.engine->describe_failure_screen(c.error);
    EXPECT_EQ(screen.message, c.message);
    EXPECT_EQ(screen.details, c.details);
  }
}

TEST(FailureScreen, EscapedFailuresBecomeOperationErrors) {
  // An escaped failure text becomes the single message. A whitespace-only text gives no messages
  // at all. No text gives the generic "Salesforce operation failed." as the message.
  EXPECT_EQ(internal_failure_to_workflow_error("boom").messages, std::vector<std::string>{"boom"});
  EXPECT_TRUE(internal_failure_to_workflow_error("  ").messages.empty());
  EXPECT_EQ(internal_failure_to_workflow_error(std::nullopt).messages,
            std::vector<std::string>{"Salesforce operation failed."});
}

} // namespace
} // namespace quillmark::workflow
