// Bundle names are claimed by component key, never by position in a sorted list: two rows of one
// name must never send or receive each other's records.
#include "deploy_run/bundle_record_step.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "domain/endpoint_label.h"

namespace quillmark::deploy_run {
namespace {

using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// A claim ties a bundle name to the row that sends it: the row's key and its place in the run's
// rows, so that even two rows of one key never stand in for each other.
struct BundleClaim {
  metadata_types::ComponentKey key;
  std::size_t row = 0;
};

// The first row in byte order of the names claims a name; equal names keep session order.
std::map<std::string, BundleClaim>
claim_bundle_names(const std::vector<domain::ComparisonRow>& rows) {
  std::vector<std::size_t> sorted(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    sorted[i] = i;
  }
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t left, std::size_t right) {
    return rows[left].name() < rows[right].name();
  });
  std::map<std::string, BundleClaim> claims;
  for (const std::size_t i : sorted) {
    claims.emplace(rows[i].name(), BundleClaim{rows[i].key(), i});
  }
  return claims;
}

DeployOutcomeRow outcome_of(const domain::ComparisonRow& row, std::string message,
                            DeployOutcomeStatus status) {
  return {row.name(), row.type(), std::move(message), row.change, status};
}

} // namespace

std::expected<std::vector<DeployOutcomeRow>, app_ports::WorkflowError> transfer_bundle_records(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    const std::vector<domain::ComparisonRow>& rows, const concurrency::CancellationProbe& probe) {
  const std::map<std::string, BundleClaim> claims = claim_bundle_names(rows);
  const comparison::ComparisonContents& contents = session.contents();
  bundle_transfer::BundleTransferRequest request{contents.source_username,
                                                 contents.target_username,
                                                 domain::endpoint_label(contents.source_side),
                                                 domain::endpoint_label(contents.target_side),
                                                 {},
                                                 contents.api_version};
  for (const auto& [name, claim] : claims) {
    request.documents.emplace(name, rows[claim.row].snapshot.metadata);
  }
  auto answer = ports.bundle_record_transferrer(request, probe);
  std::vector<DeployOutcomeRow> outcomes;
  if (!answer) {
    if (answer.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(answer.error()));
    }
    const std::string message = app_ports::display_message(
        ports, answer.error().messages.empty() ? std::string_view() : answer.error().messages[0]);
    for (const domain::ComparisonRow& row : rows) {
      outcomes.push_back(outcome_of(row, message, DeployOutcomeStatus::FAILED));
    }
    return outcomes;
  }
  std::map<std::string, const bundle_transfer::BundleTransferRow*> reported;
  for (const bundle_transfer::BundleTransferRow& bundle : *answer) {
    reported.emplace(bundle.bundle, &bundle);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const domain::ComparisonRow& row = rows[i];
    const BundleClaim& claim = claims.at(row.name());
    if (claim.row != i || claim.key != row.key()) {
      outcomes.push_back(outcome_of(
          row,
          fmt::format("Another selected row already claims the name \"{}\"; only one record row "
                      "per name can be transferred.",
                      row.name()),
          DeployOutcomeStatus::FAILED));
      continue;
    }
    const auto found = reported.find(row.name());
    if (found == reported.end()) {
      outcomes.push_back(
          outcome_of(row, std::string(kBundleNotReportedText), DeployOutcomeStatus::NOT_ATTEMPTED));
      continue;
    }
    outcomes.push_back(outcome_of(row, found->second->message,
                                  found->second->ok ? DeployOutcomeStatus::SUCCEEDED
                                                    : DeployOutcomeStatus::FAILED));
  }
  return outcomes;
}

} // namespace quillmark::deploy_run
