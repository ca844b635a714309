// The checks run again inside the deploy run, since the workflow's own check and the run are
// apart in time and only the run sees the rows it deploys.
#include "deploy_run/deploy_checks.h"

#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

namespace quillmark::deploy_run {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;

std::optional<std::string_view> check_deploy_mode(const comparison::ComparisonSession& session,
                                                  DeployMode mode,
                                                  const comparison::RowSelection& selection) {
  // In Best Effort only the production rule applies; selected record rows are allowed, so the loop
  // below runs only for the roll-back modes.
  if (mode == DeployMode::BEST_EFFORT) {
    const comparison::ComparisonContents& contents = session.contents();
    if (contents.target_org_class == comparison::TargetOrgClass::Production &&
        !contents.allow_best_effort_on_production) {
      return kBestEffortOnProductionText;
    }
    return std::nullopt;
  }
  // A single selected, deployable, changed RECORDS row refuses the mode. Unselected rows and
  // unchanged rows never refuse it.
  for (const ComparisonRow& row : session.rows()) {
    if (row.scope == domain::DeployScope::RECORDS && row.deployable &&
        row.change != ChangeKind::NO_CHANGE && selection.contains(row.key())) {
      return kRecordsNeedBestEffortText;
    }
  }
  return std::nullopt;
}

std::optional<app_ports::WorkflowError>
check_missing_target_objects(const comparison::ComparisonSession& session,
                             const comparison::RowSelection& selection) {
  // Maps the name of each object this comparison adds to its key. std::less<> lets the lookup
  // below search with a string_view, with no string copy.
  std::map<std::string, metadata_types::ComponentKey, std::less<>> new_objects;
  for (const comparison::AddedObjectRow& object : comparison::added_object_rows(session.rows())) {
    new_objects.emplace(object.name, metadata_types::ComponentKey{object.type, object.name});
  }
  std::set<std::string> missing;
  for (const metadata_types::ComponentKey& key : selection) {
    if (key.type != metadata_types::MetadataType::CustomField) {
      continue;
    }
    // Field names take the form Object.Field. For "Invoice__c.Total__c" the object part is
    // "Invoice__c". A name without a dot has no object part and is skipped.
    const std::size_t dot = key.name.find('.');
    if (dot == std::string::npos) {
      continue;
    }
    const std::string_view object = std::string_view(key.name).substr(0, dot);
    const auto found = new_objects.find(object);
    // Only objects the comparison adds are checked. A field of an object that is not in
    // new_objects passes.
    if (found != new_objects.end() && !selection.contains(found->second)) {
      missing.emplace(object);
    }
  }
  if (missing.empty()) {
    return std::nullopt;
  }
  // The set gives the objects sorted and without duplicates. Each object gets one sentence, and
  // the sentences are joined with single spaces into one Validation error.
  std::vector<std::string> texts;
  for (const std::string& object : missing) {
    texts.push_back(fmt::format(
        "Missing target object '{}': select its object row or deselect its fields.", object));
  }
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                       fmt::format("{}", fmt::join(texts, " ")));
}

std::vector<ComparisonRow> copy_deploy_rows(const std::vector<ComparisonRow>& rows,
                                            const comparison::RowSelection& selection,
                                            domain::FlsMode permission_mode) {
  std::vector<ComparisonRow> copies;
  for (const ComparisonRow& row : rows) {
    if (!row.deployable || !selection.contains(row.key())) {
      continue;
    }
    // Unchanged rows are copied only when permission_mode is not NONE.
    if (row.change != ChangeKind::NO_CHANGE || permission_mode != domain::FlsMode::NONE) {
      copies.push_back(row);
    }
  }
  return copies;
}

std::optional<app_ports::WorkflowError>
take_cleanup_failure(comparison::ComparisonSession& session) {
  return session.clean_up_temporary_metadata();
}

app_ports::WorkflowError append_cleanup_failures(app_ports::WorkflowError error,
                                                 comparison::ComparisonSession& session) {
  // The clean-up runs here on every error path. Its messages follow the error's own.
  if (const auto failure = take_cleanup_failure(session)) {
    for (const std::string& message : failure->messages) {
      app_ports::push_nonblank_message(error.messages, message);
    }
  }
  return error;
}

} // namespace quillmark::deploy_run
