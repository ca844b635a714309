// Test doubles of the permission deployment: a scripted batch deployer that records every
// batch, probes, and builders of containers and components.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../cli/cli_test_support.h"
#include "concurrency/cancellation_probe.h"
#include "domain/permission_container.h"
#include "permission_sync/permission_deployer.h"

namespace quillmark::packaging::testing {

using cli::testing::CountdownProbe;
using cli::testing::FlagProbe;

// Pairs the PermissionSet kind with the name; component() turns such a key into a batch entry.
inline documents::PermissionComponentKey permission_set_key(std::string name) {
  return {domain::PermissionContainerKind::PermissionSet, std::move(name)};
}
inline documents::PermissionComponentKey profile_key(std::string name) {
  return {domain::PermissionContainerKind::Profile, std::move(name)};
}

// Every component carries the same fixed body, whatever its kind, so batches are compared by full
// names alone.
inline permission_sync::PermissionMetadataComponent
component(documents::PermissionComponentKey key) {
  return {std::move(key), "<PermissionSet/>"};
}

// Refuses every batch holding a component named in `refused` (with "bad {name}" as that
// component's message), deploys every other batch; `answer_for` may replace the answer of
// the n-th call (counted from 0).
class ScriptedDeployer final : public permission_sync::PermissionBatchDeployer {
 public:
  // Full names checked against each component's key.full_name; only the matching components are
  // listed as failures, the rest of the batch is not.
  std::set<std::string> refused;
  // A scripted answer for a call index wins over the refused check for that call.
  std::map<std::size_t, permission_sync::PermissionBatchOutcome> answer_for;
  // Called after each batch with its index, e.g. to cancel the operation.
  std::function<void(std::size_t)> after_batch;

  // The names are recorded and the index taken under one lock, so each call gets a distinct index
  // in recording order even across threads. after_batch runs after the lock is released, so it may
  // call batches() without deadlocking on the non-recursive mutex.
  permission_sync::PermissionBatchOutcome
  deploy_permission_batch(const std::vector<permission_sync::PermissionMetadataComponent>& batch,
                          std::string_view, const concurrency::CancellationProbe&) const override {
    std::vector<std::string> names;
    for (const permission_sync::PermissionMetadataComponent& component : batch) {
      names.push_back(component.key.full_name);
    }
    std::size_t index = 0;
    {
      const std::lock_guard lock{mutex_};
      index = batches_.size();
      batches_.push_back(names);
    }
    permission_sync::PermissionBatchOutcome answer = answer_of(index, batch);
    if (after_batch) {
      after_batch(index);
    }
    return answer;
  }

  // Returns a copy, so a caller can read it while other calls keep recording.
  std::vector<std::vector<std::string>> batches() const {
    const std::lock_guard lock{mutex_};
    return batches_;
  }

 private:
  permission_sync::PermissionBatchOutcome
  answer_of(std::size_t index,
            const std::vector<permission_sync::PermissionMetadataComponent>& batch) const {
    if (const auto scripted = answer_for.find(index); scripted != answer_for.end()) {
      return scripted->second;
    }
    // Returned only when at least one component is refused, with "Deploy failed." as the batch
    // message.
    permission_sync::PermissionBatchOutcome::ComponentFailures failures{{}, "Deploy failed."};
    for (const permission_sync::PermissionMetadataComponent& component : batch) {
      if (refused.contains(component.key.full_name)) {
        // The failure carries the deploy key's type name: refusing "Ops" under a profile key gives
        // {"Profile", "Ops", "bad Ops"}.
        const PermissionDeployKey key = permission_container_deploy_key(component.key);
        failures.failures.push_back({key.type_name, key.full_name, "bad " + key.full_name});
      }
    }
    if (failures.failures.empty()) {
      return {permission_sync::PermissionBatchOutcome::Succeeded{"ok", true}};
    }
    return {std::move(failures)};
  }

  // Both are mutable because the overridden deploy method is const but must still record.
  mutable std::mutex mutex_;
  mutable std::vector<std::vector<std::string>> batches_;
};

// The label is derived as api_name plus " label", and every container is marked retrievable.
inline domain::PermissionContainer
container(std::string id, std::string api_name,
          domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet) {
  domain::PermissionContainer out;
  out.id = std::move(id);
  // Copied rather than moved, because the next line still reads api_name to build the label.
  out.api_name = api_name;
  out.label = api_name + " label";
  out.kind = kind;
  out.retrievable = true;
  return out;
}

} // namespace quillmark::packaging::testing
