// Salesforce's generic unexpected error often hides a failure of another component in the same
// package; sent without the components that failed for a specific reason, or alone, such a
// component frequently deploys.
#include "deploy_run/unexpected_error_retry.h"

#include <algorithm>

namespace quillmark::deploy_run {
namespace {

using packaging::DeployOutcomeStatus;

// Appended to each answered row's message after the retry that sends the candidates together.
constexpr std::string_view kRetriedTogetherNote =
    "Retried without the components the target gave a specific reason for, after Salesforce "
    "unexpected error.";
constexpr std::string_view kRetriedAloneNote = "Retried alone, after Salesforce unexpected error.";
constexpr std::string_view kSettingHint =
    "Turn on Retry rows alone after a Salesforce unexpected error in the Tideloom settings and "
    "compare again to send such a row on its own.";

// Substring search, so the text counts wherever it appears in a longer message.
bool names_unexpected_error(std::string_view message) {
  return message.find(kUnexpectedErrorText) != std::string_view::npos;
}

// Needs a retryable row that has at least one FAILED outcome row now, and a recorded message for
// its component containing the unexpected error text. The recorded map is taken before this step,
// so notes appended here do not affect the check.
bool unexpected_error_retry_candidate(const domain::ComparisonRow& row,
                                      std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                                      const MessagesByKey& recorded_messages) {
  if (!is_retryable_row(row) || first_failed_outcome_row(outcome_rows, row.key()) == nullptr) {
    return false;
  }
  const auto recorded = recorded_messages.find(row.key());
  return recorded != recorded_messages.end() && names_unexpected_error(recorded->second);
}

// Reads the current outcome rows, so it sees the together retry's answers. A component qualifies
// when any of its FAILED rows still carries the unexpected error text.
bool failed_with_unexpected_error(const domain::ComparisonRow& row,
                                  const std::vector<packaging::DeployOutcomeRow>& outcome_rows) {
  return is_retryable_row(row) &&
         std::ranges::any_of(outcome_rows, [&](const packaging::DeployOutcomeRow& outcome) {
           return outcome.type == row.type() && outcome.name == row.name() &&
                  outcome.status == DeployOutcomeStatus::FAILED &&
                  names_unexpected_error(outcome.message);
         });
}

// Writes the answer of a retry package into the outcome rows of the rows it carried.
void apply_answer(const app_ports::AppPorts& ports, const std::vector<domain::ComparisonRow>& sent,
                  const packaging::PackageDeployResult& answer, std::string_view note,
                  DeployRunResult& result) {
  // Each answered row's message becomes display text with the note appended, and replaces the
  // component's first outcome row. Rows the answer left out keep their earlier outcome.
  for_each_answered(
      sent, answer, [&](const domain::ComparisonRow&, const packaging::DeployOutcomeRow& row) {
        replace_outcome_row(result.outcome_rows, row,
                            append_sentence(display_message(ports, row.message), note));
      });
}

} // namespace

std::size_t retry_after_unexpected_error(const app_ports::AppPorts& ports,
                                         const comparison::ComparisonSession& session,
                                         const std::vector<domain::ComparisonRow>& deploy_rows,
                                         DeployRunResult& result, domain::DeployMode mode,
                                         const MessagesByKey& recorded_messages,
                                         const concurrency::CancellationProbe& probe) {
  // Returns 0 when retries do not apply; retry_rows_alone then treats this as nothing sent.
  if (!retries_apply(session, mode, result)) {
    return 0;
  }
  std::vector<domain::ComparisonRow> candidates;
  for (const auto& row : deploy_rows) {
    if (unexpected_error_retry_candidate(row, result.outcome_rows, recorded_messages)) {
      candidates.push_back(row);
    }
  }
  if (candidates.empty()) {
    return 0;
  }
  // Candidates go out together in one package. Rows that failed for a specific reason are left out
  // because only unexpected-error rows become candidates.
  const auto answer = deploy_retry_package(ports, session, candidates, probe);
  // A failed call or an unevaluated package leaves every outcome row untouched, yet the count
  // below still reports the rows that were sent.
  if (answer && answer->package_evaluated) {
    apply_answer(ports, candidates, *answer, kRetriedTogetherNote, result);
  }
  // Example: three candidates give 3 whether or not the answer was applied. retry_rows_alone uses
  // this count to decide whether sending rows alone can add anything.
  return candidates.size();
}

void retry_rows_alone(const app_ports::AppPorts& ports,
                      const comparison::ComparisonSession& session,
                      const std::vector<domain::ComparisonRow>& deploy_rows,
                      DeployRunResult& result, domain::DeployMode mode, std::size_t rows_sent,
                      const concurrency::CancellationProbe& probe) {
  if (!retries_apply(session, mode, result)) {
    return;
  }
  std::vector<domain::ComparisonRow> candidates;
  for (const auto& row : deploy_rows) {
    if (failed_with_unexpected_error(row, result.outcome_rows)) {
      candidates.push_back(row);
    }
  }
  // A component sent alone (or not at all) learns nothing from being sent alone again.
  if (rows_sent < 2 || candidates.empty()) {
    return;
  }
  // With the setting off, nothing more is sent. Instead, each candidate's first outcome row gets
  // kSettingHint appended, unless cancellation was already requested.
  if (!session.contents().retry_unexpected_errors_alone) {
    if (probe.is_cancelled()) {
      return;
    }
    for (const auto& row : candidates) {
      if (auto* outcome = first_outcome_row(result.outcome_rows, row.key())) {
        outcome->message = append_sentence(outcome->message, kSettingHint);
      }
    }
    return;
  }
  // Sends one package per row, in deploy order, checking cancellation before each. Rows after a
  // cancel keep their together-retry outcome.
  for (const auto& row : candidates) {
    if (probe.is_cancelled()) {
      return;
    }
    const std::vector<domain::ComparisonRow> alone{row};
    const auto answer = deploy_retry_package(ports, session, alone, probe);
    if (answer && answer->package_evaluated) {
      apply_answer(ports, alone, *answer, kRetriedAloneNote, result);
    }
  }
}

} // namespace quillmark::deploy_run
