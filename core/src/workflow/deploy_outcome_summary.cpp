// The session log's record of a finished deployment: what was deployed, what failed, which
// containers were retried without what the target refused.
#include "workflow/deploy_outcome_summary.h"

#include <array>
#include <string_view>

#include "documents/permission_models.h"
#include "metadata_types/data_registry.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::workflow {
namespace {

using domain::PermissionTransferStatus;
using packaging::DeployOutcomeStatus;

// Maps the run's deploy mode to the name the session log records; a value outside the three listed
// cases falls through the switch and is logged as "BestEffort".
std::string_view deploy_mode_log_name(domain::DeployMode mode) {
  switch (mode) {
  case domain::DeployMode::BEST_EFFORT:
    return "BestEffort";
  case domain::DeployMode::VALIDATE_ONLY:
    return "ValidateOnly";
  case domain::DeployMode::ALL_OR_NOTHING:
    return "AllOrNothing";
  }
  return "BestEffort";
}

// Same pattern for the row's change kind; an unlisted value is logged as "NoChange".
std::string_view change_log_name(domain::ChangeKind change) {
  switch (change) {
  case domain::ChangeKind::ADD:
    return "Add";
  case domain::ChangeKind::UPDATE:
    return "Update";
  case domain::ChangeKind::NO_CHANGE:
    return "NoChange";
  }
  return "NoChange";
}

// An unlisted status is logged as "Failed", which agrees with the summary counting every status
// other than UPDATED as an access failure.
std::string_view fls_status_log_name(PermissionTransferStatus status) {
  switch (status) {
  case PermissionTransferStatus::UPDATED:
    return "Updated";
  case PermissionTransferStatus::SKIPPED:
    return "Skipped";
  case PermissionTransferStatus::FAILED:
    return "Failed";
  case PermissionTransferStatus::NOT_ATTEMPTED:
    return "NotAttempted";
  }
  return "Failed";
}

// Records have no type name of their own; the log names them by their object.
std::string_view logged_type_name(metadata_types::MetadataType type) {
  // A data record's type index selects its data registry entry, and the log shows that entry's
  // object API name instead of a metadata type name.
  if (type.is_data_record()) {
    return metadata_types::data_registry_entry(type.index()).object_api_name;
  }
  return metadata_types::metadata_type_name(type);
}

// The notes the retries leave on the rows they deployed again, with the list each fills.
struct RetryNote {
  // Matched as a substring anywhere in a row's message, so surrounding text in the message does
  // not prevent a match.
  std::string_view text;
  // Pointer to the summary list that receives a matching row's name, applied as summary.*names.
  std::vector<std::string> logging::DeployOutcomeSummary::*names;
};

// Each note fills its own list. A row whose message holds two of these texts is named in both
// lists. A row holding none is named in no list.
constexpr std::array kRetryNotes{
    RetryNote{"Retried this Permission Set Group without the Permission Set(s) that did not "
              "deploy in this run",
              &logging::DeployOutcomeSummary::retried_permission_set_groups},
    RetryNote{"Retry of this Context Definition without the references that did not deploy in "
              "this run or that the target named",
              &logging::DeployOutcomeSummary::retried_context_definitions},
    RetryNote{"Retry of this Permission Set without the reference(s) the target named",
              &logging::DeployOutcomeSummary::retried_permission_sets},
    RetryNote{"Retry of this Profile without the reference(s) the target named",
              &logging::DeployOutcomeSummary::retried_profiles},
};

} // namespace

logging::DeployOutcomeSummary summarize_deploy_outcome(const deploy_run::DeployRunResult& result) {
  logging::DeployOutcomeSummary summary;
  summary.deploy_mode = deploy_mode_log_name(result.deploy_mode);
  // Total counts every row. With only the three listed statuses, succeeded + failed +
  // not_attempted always equals total.
  summary.total = result.outcome_rows.size();
  for (const packaging::DeployOutcomeRow& row : result.outcome_rows) {
    switch (row.status) {
    case DeployOutcomeStatus::SUCCEEDED:
      ++summary.succeeded;
      break;
    case DeployOutcomeStatus::FAILED:
      ++summary.failed;
      break;
    case DeployOutcomeStatus::NOT_ATTEMPTED:
      ++summary.not_attempted;
      break;
    }
  }
  // Skipped and not-attempted transfers count as failed too. For example, 5 rows with 3 Updated, 1
  // Skipped and 1 Failed give fls_total 5 and fls_failed 2.
  summary.fls_total = result.permission_rows.size();
  for (const domain::PermissionTransferRow& row : result.permission_rows) {
    if (row.status != PermissionTransferStatus::UPDATED) {
      ++summary.fls_failed;
    }
  }
  // Without test counts, the two test fields keep their default values.
  if (result.test_counts) {
    summary.tests_run = result.test_counts->run;
    summary.tests_failed = result.test_counts->failed;
  }
  summary.quick_deploy_performed = result.quick_deploy_performed;
  // Notes are the outer loop, so each list holds names in row order. The row's status is not
  // checked here.
  for (const RetryNote& note : kRetryNotes) {
    for (const packaging::DeployOutcomeRow& row : result.outcome_rows) {
      if (row.message.find(note.text) != std::string::npos) {
        (summary.*note.names).push_back(row.name);
      }
    }
  }
  // Taken from the run result, not from the succeeded count; the two are separate figures.
  summary.deployed_by_target = result.deployed_component_count;
  // Every non-succeeded row becomes a failure item in row order. A NOT_ATTEMPTED row is labelled
  // "NotAttempted"; a FAILED row is labelled "Failed".
  for (const packaging::DeployOutcomeRow& row : result.outcome_rows) {
    if (row.status == DeployOutcomeStatus::SUCCEEDED) {
      continue;
    }
    summary.failures.push_back(logging::DeployFailureItem{
        std::string(logged_type_name(row.type)), row.name, std::string(change_log_name(row.change)),
        row.status == DeployOutcomeStatus::NOT_ATTEMPTED ? "NotAttempted" : "Failed", row.message});
  }
  // Every transfer row except UPDATED becomes an item, with its subject formatted for display and
  // its status named as above.
  for (const domain::PermissionTransferRow& row : result.permission_rows) {
    if (row.status == PermissionTransferStatus::UPDATED) {
      continue;
    }
    summary.fls_failures.push_back(
        logging::FlsFailureItem{row.container, documents::format_permission_subject(row.subject),
                                std::string(fls_status_log_name(row.status)), row.message});
  }
  return summary;
}

} // namespace quillmark::workflow
