// The synchronization entry points and their input contract.
#include "permission_sync/fls_synchronizer.h"

#include <algorithm>
#include <stdexcept>

#include "permission_sync/fls_orchestrator.h"
#include "regex/pattern.h"
#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::permission_sync {
namespace {

using domain::PermissionTransferRow;
using domain::PermissionTransferStatus;

// Full match of one letter followed by letters, digits or underscores, so "Account" and
// "My_Field2" pass while "", "1Field" and "My-Field" fail. The function-local static compiles the
// pattern once, on the first call.
bool is_api_name(std::string_view name) {
  static const regex::Pattern kApiName{R"(^[A-Za-z][A-Za-z0-9_]*$)"};
  return RE2::FullMatch(name, kApiName.re());
}

// A standard tab is written "standard-" and the object name.
bool is_subject_piece(std::string_view piece) {
  // "standard-Account" passes, while "standard-" alone or "standard-1x" fails; any plain API name
  // is also accepted as a piece.
  static const regex::Pattern kStandardTab{R"(^standard-[A-Za-z][A-Za-z0-9_]*$)"};
  return is_api_name(piece) || RE2::FullMatch(piece, kStandardTab.re());
}

// Splits the text at each dot and requires every piece to be a subject piece. Traced for
// "Account.Name": "Account" passes, the prefix up to the dot is dropped, "Name" passes and no dot
// is left, so the result is true. An empty text, a leading or trailing dot, or "a..b" yields an
// empty piece, which fails.
bool is_valid_subject_text(std::string_view subject) {
  while (true) {
    const std::size_t dot = subject.find('.');
    // When no dot is left, substr(0, npos) takes the whole remainder, so the last piece is checked
    // before the loop returns true.
    if (!is_subject_piece(subject.substr(0, dot))) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    subject.remove_prefix(dot + 1);
  }
}

// Broken caller invariants are thrown as std::logic_error rather than returned as an FlsSyncError,
// so they bypass the expected-based error path entirely.
void require(bool condition, const char* message) {
  if (!condition) {
    throw std::logic_error{message};
  }
}

// NOT_ATTEMPTED, and any value outside the listed cases, leaves the switch and maps to
// NOT_ATTEMPTED.
PermissionTransferStatus row_status(PermissionDeployStatus status) {
  switch (status) {
  case PermissionDeployStatus::SUCCEEDED:
    return PermissionTransferStatus::UPDATED;
  case PermissionDeployStatus::FAILED:
    return PermissionTransferStatus::FAILED;
  case PermissionDeployStatus::NOT_ATTEMPTED:
    break;
  }
  return PermissionTransferStatus::NOT_ATTEMPTED;
}

// What the target already holds of a deployment that was cancelled part way.
std::vector<std::string> deployed_containers(const PermissionOutcomeMap& outcomes) {
  // Only SUCCEEDED outcomes are kept; FAILED and NOT_ATTEMPTED containers are left out. The names
  // follow the map's iteration order.
  std::vector<std::string> names;
  for (const auto& [key, outcome] : outcomes) {
    if (outcome.status == PermissionDeployStatus::SUCCEEDED) {
      names.push_back(key.full_name);
    }
  }
  return names;
}

// The sort is stable, so rows that compare equal keep the order in which they were decided.
void sort_rows(std::vector<PermissionTransferRow>& rows) {
  std::ranges::stable_sort(rows, domain::compare_transfer_rows);
}

// Removes the retrieve's workspace; a failure of the removal travels beside `failure`, or is
// the failure itself after a success.
template <typename Value>
std::expected<Value, FlsSyncError>
finish_with_cleanup(std::optional<retrieval::PermissionRetrieveResult>& retrieved,
                    std::expected<Value, FlsSyncError> result) {
  // With no retrieve, or a retrieve without a workspace, there is nothing to remove, and the
  // result passes through unchanged.
  if (!retrieved || !retrieved->workspace) {
    return result;
  }
  auto cleaned = retrieval::cleanup_workspace(*retrieved->workspace);
  if (cleaned) {
    return result;
  }
  // A successful result whose clean-up failed turns into an error whose main failure is the
  // clean-up error, with no separate cleanup_failure.
  if (result) {
    return std::unexpected(FlsSyncError{std::move(cleaned.error()), std::nullopt});
  }
  // When both steps failed, the original error stays the main failure and the clean-up error is
  // attached beside it.
  FlsSyncError failure = std::move(result.error());
  failure.cleanup_failure = std::move(cleaned.error());
  return std::unexpected(std::move(failure));
}

// Order matters here: a NONE mode throws first, then check_fls_inputs throws on broken invariants,
// and only inputs that pass both reach planning, whose failures come back as values.
std::expected<PermissionTransferPlan, FlsSyncError>
checked_plan(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
             domain::FlsMode mode, const std::optional<SelectedContainers>& selected,
             const concurrency::CancellationProbe& probe) {
  if (mode == domain::FlsMode::NONE) {
    throw std::logic_error{"FLS synchronization requires a transfer mode"};
  }
  check_fls_inputs(request, selection);
  return plan_permission_rows(request, selection, selected, probe);
}

} // namespace

void check_fls_inputs(const PermissionSyncRequest& request, const domain::FlsSelection& selection) {
  // With preset source documents, no source org is contacted, so a blank source alias and an alias
  // equal to the target are both allowed.
  const bool presets = request.preset_source_documents.has_value();
  require(presets || !text::is_blank(request.source_alias),
          "Source Salesforce alias must not be blank");
  require(!text::is_blank(request.target_alias), "Target Salesforce alias must not be blank");
  // The aliases are compared after trimming and full lower-casing, so " Prod" and "prod " count as
  // the same alias and are rejected.
  require(presets || text::to_lower_full(text::trim_white_space(request.source_alias)) !=
                         text::to_lower_full(text::trim_white_space(request.target_alias)),
          "Source and target Salesforce aliases must be different");
  // Each entry's map key must equal the key stored in its definition, in both object and field
  // name, and both names must be API names.
  for (const auto& [key, definition] : selection.fields) {
    require(definition.key.object_api_name == key.object_api_name &&
                definition.key.field_api_name == key.field_api_name,
            "Selected field key must match its custom field definition");
    require(is_api_name(key.object_api_name) && is_api_name(key.field_api_name),
            "Selected field keys must contain valid Salesforce API names");
  }
  for (const domain::PermissionSubject& subject : selection.other_subjects) {
    // The subject is first formatted to its text form, then each dot-separated piece is validated.
    require(is_valid_subject_text(documents::format_permission_subject(subject)),
            "Selected permission subjects must contain valid Salesforce API names");
  }
}

std::expected<PlannedPermissionSync, FlsSyncError>
plan_fls_sync(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
              domain::FlsMode mode, const std::optional<SelectedContainers>& selected,
              const concurrency::CancellationProbe& probe) {
  // Plans exactly as execute_fls_sync does, but stops after building the changed documents;
  // deploying them is left to the caller.
  auto plan = checked_plan(request, selection, mode, selected, probe);
  if (!plan) {
    return std::unexpected(std::move(plan.error()));
  }
  if (!plan->has_work) {
    // With no work, the result carries the planned rows, no components and no workspace.
    return PlannedPermissionSync{{}, std::move(plan->rows), nullptr};
  }
  auto built = build_changed_permission_documents(request, plan->rows, plan->pairs, plan->creatable,
                                                  plan->retrieved, selection, mode,
                                                  plan->target_licenses, probe);
  if (!built) {
    // A build failure still removes the retrieve's workspace, and a failing removal travels beside
    // the build error.
    return finish_with_cleanup<PlannedPermissionSync>(plan->retrieved,
                                                      std::unexpected(std::move(built.error())));
  }
  PlannedPermissionSync planned;
  // For each built component, the label is taken from its matched or creatable container when one
  // exists, else the full name. Pending changes are moved out; a component without any gets an
  // empty list.
  for (PermissionMetadataComponent& component : built->components) {
    const auto pending = built->pending.find(component.key);
    const auto container = built->containers.find(component.key);
    planned.components.push_back(
        {component.key.full_name, component.key.kind,
         container != built->containers.end() ? container->second.label : component.key.full_name,
         std::move(component.text),
         pending != built->pending.end() ? std::move(pending->second)
                                         : std::vector<PendingPermissionChange>{}});
  }
  planned.rows = std::move(plan->rows);
  // The workspace is handed over without being removed, so the caller owns its clean-up.
  if (plan->retrieved) {
    planned.workspace = plan->retrieved->workspace;
  }
  return planned;
}

std::expected<std::vector<PermissionTransferRow>, FlsSyncError>
execute_fls_sync(const PermissionSyncRequest& request, const domain::FlsSelection& selection,
                 domain::FlsMode mode, const std::optional<SelectedContainers>& selected,
                 const concurrency::CancellationProbe& probe) {
  // Shares its plan and its input checks with plan_fls_sync.
  auto plan = checked_plan(request, selection, mode, selected, probe);
  if (!plan) {
    return std::unexpected(std::move(plan.error()));
  }
  if (!plan->has_work) {
    // Nothing to deploy: the rows are sorted and returned, and no deployment is attempted.
    sort_rows(plan->rows);
    return std::move(plan->rows);
  }
  // The build and deploy steps are wrapped in a lambda so that finish_with_cleanup can remove the
  // workspace after any value it returns, success or error.
  const auto deploy = [&]() -> std::expected<std::vector<PermissionTransferRow>, FlsSyncError> {
    auto built = build_changed_permission_documents(request, plan->rows, plan->pairs,
                                                    plan->creatable, plan->retrieved, selection,
                                                    mode, plan->target_licenses, probe);
    if (!built) {
      return std::unexpected(std::move(built.error()));
    }
    // Checked before deploying, so a cancellation here reports no deployed containers.
    if (probe.is_cancelled()) {
      return std::unexpected(FlsSyncError{FlsSyncError::Cancelled{}, std::nullopt});
    }
    const PermissionOutcomeMap outcomes = deploy_permission_components(
        *request.batch_deployer, built->components, request.target_alias, probe);
    // A cancellation that arrives during or after the deploy reports the containers whose deploy
    // succeeded, since the target already holds those.
    if (probe.is_cancelled()) {
      return std::unexpected(
          FlsSyncError{FlsSyncError::Cancelled{deployed_containers(outcomes)}, std::nullopt});
    }
    for (const PermissionMetadataComponent& component : built->components) {
      const auto outcome = outcomes.find(component.key);
      // Every deployed component must come back with an outcome; a missing one fails the whole
      // transfer instead of guessing a status.
      if (outcome == outcomes.end()) {
        return std::unexpected(
            fls_message_error("Permission deployment returned no state for a requested component"));
      }
      const auto container = built->containers.find(component.key);
      // A component with no container or no pending entry breaks an invariant and throws,
      // bypassing the clean-up wrapper.
      require(container != built->containers.end(),
              "prepared component maps to a matched or creatable container");
      const auto pending = built->pending.find(component.key);
      require(pending != built->pending.end(), "pending changed permissions");
      // Each pending change becomes one row carrying its component's status and message. For
      // example, a component with three changes and a FAILED outcome adds three FAILED rows.
      for (const PendingPermissionChange& change : pending->second) {
        plan->rows.push_back(domain::new_permission_transfer_row(
            container->second, change.subject, change.desired_grant,
            row_status(outcome->second.status), outcome->second.message));
      }
    }
    return std::move(plan->rows);
  };
  // deploy() runs in full before the clean-up, and the rows are sorted only when both succeed.
  auto rows = finish_with_cleanup(plan->retrieved, deploy());
  if (rows) {
    sort_rows(*rows);
  }
  return rows;
}

} // namespace quillmark::permission_sync
