// The batch deployment with halving retries.
#include "permission_sync/fls_orchestrator.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "text/white_space.h"

namespace quillmark::permission_sync {
namespace {

using Batch = std::span<const PermissionMetadataComponent>;

// Shared by every recursive call of one deployment: `outcomes` collects one entry per component
// key, and `stopped` makes each later batch, including halves still on the stack, return at once
// after a cancellation or a fatal failure.
struct DeploymentState {
  const PermissionBatchDeployer& deployer;
  std::string_view target_alias;
  const concurrency::CancellationProbe& probe;
  PermissionOutcomeMap outcomes;
  bool stopped = false;
};

// Uses `insert_or_assign`, so a status set here replaces any earlier entry for the same key.
void set_outcome(DeploymentState& state, Batch batch, PermissionDeployStatus status,
                 std::string_view message) {
  for (const PermissionMetadataComponent& component : batch) {
    state.outcomes.insert_or_assign(component.key,
                                    PermissionComponentOutcome{status, std::string{message}});
  }
}

// Components that have no outcome yet get `message`; decided ones keep theirs.
void fill_undecided(DeploymentState& state, Batch all, std::string_view message) {
  // Uses `try_emplace`, so components that already succeeded or failed keep their outcome.
  for (const PermissionMetadataComponent& component : all) {
    state.outcomes.try_emplace(
        component.key,
        PermissionComponentOutcome{PermissionDeployStatus::NOT_ATTEMPTED, std::string{message}});
  }
}

// Matches the refused component by the type name and full name of its deploy key, and falls back
// to the batch-wide message when the target named no failure for it.
std::string failure_message_for(const PermissionMetadataComponent& component,
                                const PermissionBatchOutcome::ComponentFailures& answer) {
  const packaging::PermissionDeployKey key =
      packaging::permission_container_deploy_key(component.key);
  for (const DeployComponentFailure& failure : answer.failures) {
    if (failure.component_type == key.type_name && failure.full_name == key.full_name) {
      return failure.message;
    }
  }
  return answer.message;
}

void deploy_permission_batches(DeploymentState& state, Batch all, Batch batch);

// Splits the batch at the lower half. Five components become a batch of 2 and a batch of 3, and
// the 3 becomes 1 and 2, so every refused component ends up deployed alone.
void halve(DeploymentState& state, Batch all, Batch batch) {
  const std::size_t first_size = batch.size() / 2;
  deploy_permission_batches(state, all, batch.first(first_size));
  deploy_permission_batches(state, all, batch.subspan(first_size));
}

// The whole failing batch is marked FAILED, and every component without an outcome is marked not
// attempted with the stop message.
void stop_after_fatal(DeploymentState& state, Batch all, Batch batch, std::string_view message) {
  set_outcome(state, batch, PermissionDeployStatus::FAILED, message);
  fill_undecided(state, all, kStoppedAfterFatal);
  state.stopped = true;
}

void deploy_permission_batches(DeploymentState& state, Batch all, Batch batch) {
  // An empty half or a stopped deployment deploys nothing.
  if (batch.empty() || state.stopped) {
    return;
  }
  // Checked before every batch, halves included, so a cancellation seen mid-halving leaves only
  // undecided components as not attempted.
  if (state.probe.is_cancelled()) {
    fill_undecided(state, all, kCancelledBeforeBatch);
    state.stopped = true;
    return;
  }
  // The deployer takes a vector, so the span's components are copied into one.
  const std::vector<PermissionMetadataComponent> components{batch.begin(), batch.end()};
  const PermissionBatchOutcome answer =
      state.deployer.deploy_permission_batch(components, state.target_alias, state.probe);
  if (std::holds_alternative<PermissionBatchOutcome::Succeeded>(answer.value)) {
    set_outcome(state, batch, PermissionDeployStatus::SUCCEEDED, kPermissionDeployed);
  } else if (const auto* refused =
                 std::get_if<PermissionBatchOutcome::ComponentFailures>(&answer.value)) {
    // Only a single refused component gets its own failure. A larger batch is split and retried,
    // because its other components may deploy.
    if (batch.size() == 1) {
      set_outcome(state, batch, PermissionDeployStatus::FAILED,
                  failure_message_for(batch.front(), *refused));
    } else {
      halve(state, all, batch);
    }
  } else if (const auto* rejected = std::get_if<PermissionBatchOutcome::Rejected>(&answer.value)) {
    // Rejected and Failed answers both end the whole deployment, not just this batch.
    stop_after_fatal(state, all, batch, rejected->message);
  } else {
    stop_after_fatal(state, all, batch,
                     std::get<PermissionBatchOutcome::Failed>(answer.value).message);
  }
}

} // namespace

// The alias and duplicate checks run before the empty check, so a blank alias throws even for an
// empty list.
PermissionOutcomeMap deploy_permission_components(
    const PermissionBatchDeployer& deployer, std::vector<PermissionMetadataComponent> components,
    std::string_view target_alias, const concurrency::CancellationProbe& probe) {
  if (text::is_blank(target_alias)) {
    throw std::logic_error{"Target Salesforce alias must not be blank"};
  }
  // The duplicate check compares only neighbouring keys, so it relies on this sort placing equal
  // keys side by side.
  std::ranges::stable_sort(components, permission_component_less);
  if (std::ranges::adjacent_find(components, {}, &PermissionMetadataComponent::key) !=
      components.end()) {
    throw std::logic_error{"Duplicate permission metadata component keys cannot be deployed"};
  }
  if (components.empty()) {
    return {};
  }
  DeploymentState state{deployer, target_alias, probe, {}, false};
  deploy_permission_batches(state, components, components);
  // Makes sure every input key has exactly one entry in the returned map.
  fill_undecided(state, components, kComponentNotAttempted);
  return std::move(state.outcomes);
}

} // namespace quillmark::permission_sync
