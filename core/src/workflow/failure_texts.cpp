// How a failed operation is worded on the error screen.
#include "workflow/failure_texts.h"

#include <array>

#include "cli/org_authorization_failure.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// Pairs one authorization failure kind with up to three substrings to look for; an empty slot only
// pads the fixed-size array and is skipped by the matcher.
struct AuthorizationMarkers {
  cli::OrgAuthorizationFailure failure;
  std::array<std::string_view, 3> markers;
};

// Checked in order: a failed session refresh wins over a missing authorization.
constexpr std::array<AuthorizationMarkers, 2> kAuthorizationRules = {{
    {cli::OrgAuthorizationFailure::SessionRefreshFailed,
     {"Unable to refresh session", "Error authenticating with the refresh token",
      "RefreshTokenAuthError"}},
    {cli::OrgAuthorizationFailure::NoLocalAuthorization,
     {"No authorization information found for", "NamedOrgNotFoundError", ""}},
}};

// Tries the rules in table order and, within a rule, each marker in turn, so the first marker
// found anywhere in the text picks the failure. For example, text holding "NamedOrgNotFoundError"
// with detail "dev" gives the NoLocalAuthorization message for "dev". With no match, the generic
// operation-failed sentence is returned, so raw CLI text never becomes the headline.
std::string authorization_message(std::string_view text, const app_ports::WorkflowError& error) {
  for (const AuthorizationMarkers& rule : kAuthorizationRules) {
    for (std::string_view marker : rule.markers) {
      // The empty check matters: an empty string_view is found at position 0 of every text, so the
      // padding slot would otherwise match any failure.
      if (!marker.empty() && text.find(marker) != std::string_view::npos) {
        std::optional<std::string_view> alias;
        // The error's detail, when it has one, is passed on as the alias named in the message;
        // without it the alias stays empty.
        if (error.detail) {
          alias = *error.detail;
        }
        return cli::org_authorization_failure_message(rule.failure, alias);
      }
    }
  }
  return std::string(kSalesforceOperationFailedText);
}

} // namespace

// An absent text falls back to the generic operation-failed sentence; a present text is passed on
// as it is.
app_ports::WorkflowError internal_failure_to_workflow_error(std::optional<std::string_view> text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                       text ? *text : kSalesforceOperationFailedText);
}

std::string WorkflowEngine::failure_details_text(const app_ports::WorkflowError& error) const {
  // The whole error text passes through the facade's sanitizer before it is shown, logged or
  // matched against markers.
  return app_->sanitize_display_message(app_ports::workflow_error_text(error));
}

std::string
WorkflowEngine::describe_operation_failure(const app_ports::WorkflowError& error) const {
  switch (error.kind) {
  case app_ports::WorkflowErrorKind::Cancelled:
    return std::string(kOperationCancelledText);
  case app_ports::WorkflowErrorKind::Prerequisite:
    return std::string(kCliUnavailableText);
  case app_ports::WorkflowErrorKind::Validation:
    // A Validation error with no messages yields an empty headline; otherwise only its first
    // message is shown, sanitized.
    return error.messages.empty() ? std::string()
                                  : app_->sanitize_display_message(error.messages.front());
  case app_ports::WorkflowErrorKind::Operation:
    // Markers are matched against the sanitized text, so a marker that sanitizing alters would no
    // longer be recognised.
    return authorization_message(failure_details_text(error), error);
  }
  // Reached only when kind holds a value outside the listed enumerators, since every case returns.
  throw std::logic_error("unknown WorkflowErrorKind");
}

WorkflowEngine::FailureScreen
WorkflowEngine::describe_failure_screen(const app_ports::WorkflowError& error) const {
  if (error.kind == app_ports::WorkflowErrorKind::Cancelled) {
    FailureScreen screen{std::string(kOperationCancelledText), std::nullopt};
    // A cancelled screen carries details only when the error holds two or more messages; otherwise
    // it shows the bare cancellation sentence.
    if (error.messages.size() >= 2) {
      screen.details = failure_details_text(error);
    }
    return screen;
  }
  // For every other kind the details are always the full sanitized text, and an Operation headline
  // is matched on those same details instead of sanitizing a second time.
  std::string details = failure_details_text(error);
  std::string message = error.kind == app_ports::WorkflowErrorKind::Operation
                            ? authorization_message(details, error)
                            : describe_operation_failure(error);
  return {std::move(message), std::move(details)};
}

} // namespace quillmark::workflow
