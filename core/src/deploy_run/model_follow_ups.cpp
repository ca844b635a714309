// Activates rewritten versions and transfers packaged constraint models after the deploy.
#include "deploy_run/model_follow_ups.h"

#include <optional>
#include <variant>

#include <fmt/format.h>

#include "deploy_run/outcome_notes.h"

namespace quillmark::deploy_run {
namespace {

using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// An error with no messages yields an empty string rather than indexing an empty vector.
std::string follow_up_first_message(const app_ports::WorkflowError& error) {
  return error.messages.empty() ? std::string() : error.messages.front();
}

bool follow_up_was_cancelled(const app_ports::WorkflowError& error) {
  return error.kind == app_ports::WorkflowErrorKind::Cancelled;
}

// Returns the first row with the same type and name, found by a linear scan, or null. The pointer
// points into `rows`, so inserting into that vector afterwards can leave it dangling.
DeployOutcomeRow* find_row(std::vector<DeployOutcomeRow>& rows,
                           const metadata_types::ComponentKey& key) {
  for (DeployOutcomeRow& row : rows) {
    if (row.type == key.type && row.name == key.name) {
      return &row;
    }
  }
  return nullptr;
}

// Null when the target side holds no AuthorizedOrg; activate_versions then returns without doing
// anything.
const domain::AuthorizedOrg* follow_up_target_org(const comparison::ComparisonContents& session) {
  return std::get_if<domain::AuthorizedOrg>(&session.target_side);
}

std::string still_active(std::string_view name) {
  return fmt::format("Activation cancelled: {} is still active.", name);
}

std::string none_active_now(std::string_view deactivated, std::string_view definition) {
  return fmt::format("Activation cancelled after {} was deactivated; no version of {} is active "
                     "now \u2014 activate one in Setup.",
                     deactivated, definition);
}

// `stop` tells activate_versions to leave the remaining pending activations untouched after a
// cancellation.
struct ActivationNote {
  std::string text;
  bool stop = false;
};

// Lists the target's versions again after the deploy, finds the first active one and the deployed
// one, switches the active one off and then switches the deployed one on. Every note it returns
// says which version, if any, is active now.
ActivationNote activate_one(const app_ports::AppPorts& ports, const VersionActivator& activator,
                            const comparison::ComparisonContents& session, std::string_view alias,
                            const PendingActivation& pending,
                            const concurrency::CancellationProbe& probe) {
  if (probe.is_cancelled()) {
    return {still_active(pending.target_active_name), true};
  }
  auto listed = ports.expression_set_version_lister(alias, pending.definition, probe);
  if (!listed) {
    if (follow_up_was_cancelled(listed.error())) {
      return {still_active(pending.target_active_name), true};
    }
    return {fmt::format("Activation skipped: the target's versions could not be read ({}); {} is "
                        "still active.",
                        app_ports::display_message(ports, follow_up_first_message(listed.error())),
                        pending.target_active_name)};
  }
  const app_ports::ExpressionSetVersionRecord* active = nullptr;
  const app_ports::ExpressionSetVersionRecord* deployed = nullptr;
  for (const auto& version : *listed) {
    if (active == nullptr && version.is_active) {
      active = &version;
    }
    if (deployed == nullptr && version.api_name == pending.version) {
      deployed = &version;
    }
  }
  // The currently active version is named from the fresh listing; when the listing shows none
  // active, the name recorded before the deploy is used.
  const std::string& current = active != nullptr ? active->api_name : pending.target_active_name;
  if (deployed == nullptr) {
    return {fmt::format("Activation skipped: the target lists no {} after the deploy; {} is still "
                        "active.",
                        pending.version, current)};
  }
  // Nothing is changed when the deployed version is already the active one.
  if (deployed->is_active) {
    return {"Already active in the target."};
  }
  if (probe.is_cancelled()) {
    return {still_active(current), true};
  }
  // Deactivation comes first. When it fails for a reason other than cancellation, the old version
  // stays active and activation is not tried.
  if (active != nullptr) {
    auto off = activator(alias, session.api_version, active->id, false, probe);
    if (!off && !follow_up_was_cancelled(off.error())) {
      return {fmt::format("Activation failed: {} could not be deactivated ({}); {} is still "
                          "active.",
                          active->api_name,
                          app_ports::display_message(ports, follow_up_first_message(off.error())),
                          active->api_name)};
    }
    // After a cancelled deactivation, or a cancellation right after a successful one, the note
    // states that no version may be active and asks for the rest to stop.
    if (!off || probe.is_cancelled()) {
      return {none_active_now(active->api_name, pending.definition), true};
    }
  }
  auto on = activator(alias, session.api_version, deployed->id, true, probe);
  if (on) {
    if (active != nullptr) {
      return {fmt::format("Activated in the target; {} deactivated.", active->api_name)};
    }
    return {"Activated in the target."};
  }
  // A cancelled activation leaves nothing active if a version was switched off earlier; otherwise
  // `current` is still active.
  if (follow_up_was_cancelled(on.error())) {
    if (active != nullptr) {
      return {none_active_now(active->api_name, pending.definition), true};
    }
    return {still_active(current), true};
  }
  // Reached only on a failure that was not a cancellation; any earlier active version has already
  // been switched off, so none is active.
  return {fmt::format("Activation failed: {} could not be activated ({}); no version of {} is "
                      "active now \u2014 activate one in Setup.",
                      pending.version,
                      app_ports::display_message(ports, follow_up_first_message(on.error())),
                      pending.definition)};
}

} // namespace

// Each deploy row of a packaged definition is turned back into its model's row, with the model's
// name, type and change, and its deploy status kept. A successful row's message becomes
// "Definition X deployed." and is joined with the versions note. Rows of other components stay as
// they are.
void map_definition_outcomes(std::vector<DeployOutcomeRow>& outcome_rows,
                             const PackagedModels& models,
                             std::vector<DeployOutcomeRow> packaging_failures) {
  for (DeployOutcomeRow& row : outcome_rows) {
    const auto model = models.find({row.type, row.name});
    if (model == models.end()) {
      continue;
    }
    const std::string message = row.status == DeployOutcomeStatus::SUCCEEDED
                                    ? fmt::format("Definition {} deployed.", row.name)
                                    : row.message;
    // The braced list fills DeployOutcomeRow in member order, so reordering that struct's fields
    // would change this assignment.
    row = {model->second.model_key.name, model->second.model_key.type,
           append_row_note(model->second.versions_note, message), model->second.model_change,
           row.status};
  }
  // Packaging failures are added after all deploy rows. They are added only once the loop has
  // ended, so the loop never sees them.
  outcome_rows.insert(outcome_rows.end(), std::make_move_iterator(packaging_failures.begin()),
                      std::make_move_iterator(packaging_failures.end()));
}

// Runs only for BEST_EFFORT deploys to an authorized org that is either NonProduction, or
// Production with best effort allowed. Pending activations run in order and only for rows that
// SUCCEEDED, and each row gets its note appended.
void activate_versions(const app_ports::AppPorts& ports, const VersionActivator& activator,
                       const comparison::ComparisonContents& session,
                       const std::vector<PendingActivation>& pending,
                       std::vector<DeployOutcomeRow>& outcome_rows, domain::DeployMode mode,
                       const concurrency::CancellationProbe& probe) {
  const domain::AuthorizedOrg* org = follow_up_target_org(session);
  // Any org class other than these two blocks activation.
  const bool production_allowed =
      session.target_org_class == comparison::TargetOrgClass::NonProduction ||
      (session.target_org_class == comparison::TargetOrgClass::Production &&
       session.allow_best_effort_on_production);
  if (pending.empty() || mode != domain::DeployMode::BEST_EFFORT || org == nullptr ||
      !production_allowed || outcome_rows.empty()) {
    return;
  }
  for (const PendingActivation& activation : pending) {
    DeployOutcomeRow* row = find_row(outcome_rows, activation.key);
    if (row == nullptr || row->status != DeployOutcomeStatus::SUCCEEDED) {
      continue;
    }
    const ActivationNote note =
        activate_one(ports, activator, session, org->alias, activation, probe);
    row->message = append_row_note(row->message, note.text);
    if (note.stop) {
      return;
    }
  }
}

// Sends a single transfer request covering every model whose row SUCCEEDED. It then sets each such
// row's status from the report entry for its model, or marks the row FAILED when the request fails
// or the report leaves the model out.
void report_model_transfer(const app_ports::AppPorts& ports, const ModelTransferrer& transferrer,
                           const comparison::ComparisonContents& session,
                           const PackagedModels& models,
                           std::vector<DeployOutcomeRow>& outcome_rows,
                           const concurrency::CancellationProbe& probe) {
  if (outcome_rows.empty() || models.empty()) {
    return;
  }
  // The models map starts empty and is filled in the loop below.
  app_ports::ModelTransferRequest request{session.target_username, {}, session.api_version};
  std::map<std::string, DeployOutcomeRow*> rows_by_model;
  for (const auto& [definition_key, model] : models) {
    DeployOutcomeRow* row = find_row(outcome_rows, model.model_key);
    if (row != nullptr && row->status == DeployOutcomeStatus::SUCCEEDED) {
      // Both maps are keyed by model name, so a later model with the same name replaces an earlier
      // one.
      request.models[model.model_key.name] = model.model_document;
      rows_by_model[model.model_key.name] = row;
    }
  }
  if (request.models.empty()) {
    return;
  }
  auto answer = transferrer(request, probe);
  // When the whole request fails, every requested row gets the same note and is marked FAILED.
  if (!answer) {
    const std::string note =
        app_ports::display_message(ports, follow_up_first_message(answer.error()));
    for (auto& [name, row] : rows_by_model) {
      row->message = append_row_note(row->message, note);
      row->status = DeployOutcomeStatus::FAILED;
    }
    return;
  }
  std::map<std::string, const app_ports::ModelTransferReportEntry*> entries;
  for (const app_ports::ModelTransferReportEntry& entry : *answer) {
    // If the report repeats a model name, its last entry is the one used.
    entries[entry.model_name] = &entry;
  }
  for (auto& [name, row] : rows_by_model) {
    const auto entry = entries.find(name);
    if (entry == entries.end()) {
      row->status = DeployOutcomeStatus::FAILED;
      row->message = append_row_note(row->message, "The model transfer did not report this model.");
      continue;
    }
    // The report's `transferred` flag decides the final status, replacing the SUCCEEDED status
    // from the deploy.
    row->status =
        entry->second->transferred ? DeployOutcomeStatus::SUCCEEDED : DeployOutcomeStatus::FAILED;
    row->message =
        append_row_note(row->message, app_ports::display_message(ports, entry->second->message));
  }
}

} // namespace quillmark::deploy_run
