// Session log events about results: failures, deployment outcomes and target health.
#include <nlohmann/json.hpp>

#include "logging/log_record.h"
#include "logging/session_logger.h"

namespace quillmark::logging {

namespace {

// Lists of failures in the log keep this many items and give the number left out.
constexpr std::size_t kMaxLoggedFailures = 50;

// Leaves the key out entirely when the list is empty, so a deploy with no retries of a given kind
// adds nothing to its record rather than an empty array.
void add_names_when_any(json::Json& record, const char* key,
                        const std::vector<std::string>& names) {
  if (!names.empty()) {
    record[key] = names;
  }
}

// Writes at most the first kMaxLoggedFailures items under `key`, and adds the count left out under
// `omitted_key` only when items were cut. For example, 73 failures give 50 entries and an omitted
// count of 23, while exactly 50 give no omitted count. An empty vector still writes an empty
// array.
template <typename Item, typename ToJson>
void add_capped_list(json::Json& record, const char* key, const char* omitted_key,
                     const std::vector<Item>& items, ToJson to_json) {
  json::Json list = json::Json::array();
  for (std::size_t i = 0; i < items.size() && i < kMaxLoggedFailures; ++i) {
    list.push_back(to_json(items[i]));
  }
  record[key] = std::move(list);
  if (items.size() > kMaxLoggedFailures) {
    record[omitted_key] = static_cast<std::uint64_t>(items.size() - kMaxLoggedFailures);
  }
}

// Only the message goes through truncate_log_text; type, name, operation and status are written as
// given.
json::Json deploy_failure_json(const DeployFailureItem& item) {
  json::Json value = json::Json::object();
  value["type"] = item.type;
  value["name"] = item.name;
  value["operation"] = item.operation;
  value["status"] = item.status;
  value["message"] = truncate_log_text(item.message);
  return value;
}

// Same shape as deploy failures: only the message is truncated.
json::Json fls_failure_json(const FlsFailureItem& item) {
  json::Json value = json::Json::object();
  value["containerApiName"] = item.container_api_name;
  value["subject"] = item.subject;
  value["status"] = item.status;
  value["message"] = truncate_log_text(item.message);
  return value;
}

} // namespace

// Every event in this file returns at once without a sink. With a sink but level off, the record
// is still built and then dropped inside write_log_record. Each record is stamped with the
// operation open now, or 0 when none is open.
void SessionLogger::log_failure(std::string_view message) {
  if (!sink_) {
    return;
  }
  json::Json record = begin_log_record("failure", open_operation_id());
  record["message"] = truncate_log_text(message);
  write_log_record(record);
}

void SessionLogger::log_deploy_outcome(const DeployOutcomeSummary& summary) {
  if (!sink_) {
    return;
  }
  // Decides only whether the per-item failure lists are added; counts and retried names are
  // written at every level that writes.
  const bool detailed = current_log_level() == LogLevel::Detailed;
  json::Json record = begin_log_record("deployOutcome", open_operation_id());
  record["deployMode"] = summary.deploy_mode;
  record["total"] = summary.total;
  record["succeeded"] = summary.succeeded;
  record["failed"] = summary.failed;
  record["notAttempted"] = summary.not_attempted;
  // FLS counts appear only when some FLS work happened. A zero total drops both keys, and the same
  // test below also skips the FLS failure list.
  if (summary.fls_total != 0) {
    record["flsTotal"] = summary.fls_total;
    record["flsFailed"] = summary.fls_failed;
  }
  // Absent optional counts are left out rather than written as 0, so "no tests ran" stays distinct
  // from "zero tests".
  if (summary.tests_run) {
    record["testsRun"] = *summary.tests_run;
  }
  if (summary.tests_failed) {
    record["testsFailed"] = *summary.tests_failed;
  }
  if (summary.quick_deploy_performed) {
    record["quickDeployPerformed"] = true;
  }
  add_names_when_any(record, "retriedPermissionSetGroups", summary.retried_permission_set_groups);
  add_names_when_any(record, "retriedContextDefinitions", summary.retried_context_definitions);
  add_names_when_any(record, "retriedPermissionSets", summary.retried_permission_sets);
  add_names_when_any(record, "retriedProfiles", summary.retried_profiles);
  // Written only when present, like the test counts.
  if (summary.deployed_by_target) {
    record["deployedByTarget"] = *summary.deployed_by_target;
  }
  // Per-item failure details belong to the detailed level only, each list capped separately.
  if (detailed) {
    add_capped_list(record, "failures", "omittedFailures", summary.failures, deploy_failure_json);
    if (summary.fls_total != 0) {
      add_capped_list(record, "flsFailures", "omittedFlsFailures", summary.fls_failures,
                      fls_failure_json);
    }
  }
  write_log_record(record);
}

void SessionLogger::log_target_health_check(const TargetHealthCounts& counts) {
  if (!sink_) {
    return;
  }
  json::Json record = begin_log_record("targetHealthCheck", open_operation_id());
  record["unfixable"] = counts.unfixable;
  record["duplicates"] = counts.duplicates;
  record["missingCatalogs"] = counts.missing_catalogs;
  record["dependents"] = counts.dependents;
  record["fixable"] = counts.fixable;
  write_log_record(record);
}

void SessionLogger::log_target_health_fix(
    const std::vector<std::pair<std::string, std::uint64_t>>& deleted, std::uint64_t refused) {
  if (!sink_) {
    return;
  }
  json::Json record = begin_log_record("targetHealthFix", open_operation_id());
  // An empty `deleted` still writes an empty object under "deleted".
  json::Json deleted_by_name = json::Json::object();
  for (const auto& [name, count] : deleted) {
    // A repeated name keeps its first position and takes the later count.
    deleted_by_name[name] = count;
  }
  record["deleted"] = std::move(deleted_by_name);
  record["refused"] = refused;
  write_log_record(record);
}

void SessionLogger::log_target_health_decision(std::string_view action,
                                               std::optional<std::uint64_t> findings) {
  if (!sink_) {
    return;
  }
  json::Json record = begin_log_record("targetHealthDecision", open_operation_id());
  record["action"] = action;
  // The key is omitted when no finding count was given, so an absent count differs from 0.
  if (findings) {
    record["findings"] = *findings;
  }
  write_log_record(record);
}

} // namespace quillmark::logging
