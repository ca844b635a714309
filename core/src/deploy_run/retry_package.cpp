// Every retry sends its rows the same way and writes the answer back into the same rows, so the
// rules live once here.
#include "deploy_run/retry_package.h"

#include <variant>

#include "app_ports/app_ports.h"
#include "text/utf8.h"

namespace quillmark::deploy_run {

// True only when the endpoint variant holds an AuthorizedOrg; any other alternative counts as not
// an org.
bool is_org_endpoint(const domain::Endpoint& endpoint) {
  return std::holds_alternative<domain::AuthorizedOrg>(endpoint);
}

// All three must hold: the run is BEST_EFFORT, the session's target side is an org, and the first
// package came back evaluated. If any one fails, the retry steps return without sending anything.
bool retries_apply(const comparison::ComparisonSession& session, domain::DeployMode mode,
                   const DeployRunResult& result) {
  return mode == domain::DeployMode::BEST_EFFORT &&
         is_org_endpoint(session.contents().target_side) && result.package_evaluated;
}

// Scope must be FULL or TRACKING_ONLY, the row must be deployable, and its change must not be
// NO_CHANGE; for example, a deployable FULL row with NO_CHANGE is not retried.
bool is_retryable_row(const domain::ComparisonRow& row) {
  return (row.scope == domain::DeployScope::FULL ||
          row.scope == domain::DeployScope::TRACKING_ONLY) &&
         row.deployable && row.change != domain::ChangeKind::NO_CHANGE;
}

std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>
deploy_retry_package(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                     const std::vector<domain::ComparisonRow>& rows,
                     const concurrency::CancellationProbe& probe) {
  const auto& contents = session.contents();
  // Only the rows, the probe and the session's source side, target username and API version vary.
  // The other arguments are fixed: an empty field-level selection with FlsMode::NONE, BEST_EFFORT
  // and two std::nullopt values, so every retry is sent the same way.
  return ports.package_deployer(rows, domain::FlsSelection{}, domain::FlsMode::NONE, std::nullopt,
                                domain::DeployMode::BEST_EFFORT, std::nullopt, contents.source_side,
                                contents.target_username, contents.api_version, probe);
}

void for_each_answered(const std::vector<domain::ComparisonRow>& retry_rows,
                       const packaging::PackageDeployResult& answer,
                       const std::function<void(const domain::ComparisonRow&,
                                                const packaging::DeployOutcomeRow&)>& visit) {
  // Indexes the answer by component key, so each retry row is a map lookup instead of a scan of
  // all outcome rows.
  std::map<metadata_types::ComponentKey, const packaging::DeployOutcomeRow*> answers;
  for (const auto& row : answer.outcome_rows) {
    // try_emplace keeps the first answer row for a key; later rows with the same type and name are
    // ignored.
    answers.try_emplace(metadata_types::ComponentKey{row.type, row.name}, &row);
  }
  // Walks the retry rows rather than the answer, so visits follow retry order; a retry row with no
  // answer row is skipped.
  for (const auto& row : retry_rows) {
    if (const auto found = answers.find(row.key()); found != answers.end()) {
      visit(row, *found->second);
    }
  }
}

namespace {

bool has_key(const packaging::DeployOutcomeRow& row, const metadata_types::ComponentKey& key) {
  return row.type == key.type && row.name == key.name;
}

} // namespace

// Linear search that returns the earliest row with the key, whatever its status, or nullptr when
// none matches. The pointer stays valid only while the vector is not resized.
packaging::DeployOutcomeRow* first_outcome_row(std::vector<packaging::DeployOutcomeRow>& rows,
                                               const metadata_types::ComponentKey& key) {
  for (auto& row : rows) {
    if (has_key(row, key)) {
      return &row;
    }
  }
  return nullptr;
}

// Like first_outcome_row but passes over rows that are not FAILED, so a component with a succeeded
// row ahead of a failed one still yields the failed one.
packaging::DeployOutcomeRow*
first_failed_outcome_row(std::vector<packaging::DeployOutcomeRow>& rows,
                         const metadata_types::ComponentKey& key) {
  for (auto& row : rows) {
    if (has_key(row, key) && row.status == packaging::DeployOutcomeStatus::FAILED) {
      return &row;
    }
  }
  return nullptr;
}

void replace_outcome_row(std::vector<packaging::DeployOutcomeRow>& rows,
                         const packaging::DeployOutcomeRow& answer, std::string message) {
  // The lookup key is built as {type, name}, while DeployOutcomeRow is constructed name first,
  // then type; keep both orders when editing the rebuilt row.
  if (auto* current = first_outcome_row(rows, {answer.type, answer.name})) {
    *current = packaging::DeployOutcomeRow{answer.name, answer.type, std::move(message),
                                           answer.change, answer.status};
  }
}

// Works on a copy, so the caller's row is unchanged and only snapshot.metadata differs in the
// result.
domain::ComparisonRow with_document(const domain::ComparisonRow& row, std::string text) {
  auto copy = row;
  copy.snapshot.metadata = std::move(text);
  return copy;
}

} // namespace quillmark::deploy_run
