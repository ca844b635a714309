// Everything the workflow changes, kept behind its state lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comparison/comparison_session.h"
#include "domain/authorized_org.h"
#include "domain/endpoint.h"
#include "domain/selection_map.h"
#include "workflow/operation_kind.h"
#include "workflow/scenario_preselection.h"
#include "workflow/selection_rules.h"
#include "workflow/target_health.h"
#include "workflow/workflow.h"
#include "workflow/workflow_state.h"

namespace quillmark::workflow {

// Set once to cancel, never reset; read by probes on other threads without the state lock.
using CancellationToken = std::shared_ptr<std::atomic<bool>>;

CancellationToken new_cancellation_token();
// Sets the token when there is one, then drops it.
void cancel_and_drop(std::optional<CancellationToken>& token);

using ComparisonList = std::vector<std::shared_ptr<comparison::ComparisonSession>>;

struct ListenerEntry {
  std::uint64_t id = 0;
  std::shared_ptr<StateListener> listener;
};

// The deployment being prepared while the user walks through the deploy screens.
struct PendingDeployment {
  ComponentKeySet selected;
  FlsMode fls_mode{};
  DeployMode deploy_mode{};
  // Absent when no tests were chosen.
  std::optional<std::vector<std::string>> apex_tests;
  // Absent until the container screen was confirmed.
  std::optional<std::set<PermissionContainerRef>> containers;
  // Absent until the user decided on the target's health or a fix ran.
  std::optional<TargetHealthDecision> target_health{};
};

struct EngineState {
  std::vector<domain::AuthorizedOrg> orgs;
  std::optional<domain::Endpoint> source;
  std::optional<domain::Endpoint> target;
  metadata_types::MetadataType current_type = metadata_types::MetadataType::CustomField;
  domain::SelectionMap selection;
  // Listed components of the source, in the order the source gave them.
  std::map<ListingKey, std::vector<cli::catalogs::ListedComponent>> listings;
  std::shared_ptr<const WorkflowState> published;
  // Grows with every notification collected and at close.
  std::uint64_t revision = 0;
  // The operation id counter: an operation's id is its value after the operation's own
  // increment; anything carrying another value is stale.
  OperationId generation = 0;
  OperationKind current_operation = OperationKind::Idle;
  std::optional<CancellationToken> operation_token;
  bool closed = false;
  std::vector<ListenerEntry> listeners;
  std::uint64_t next_listener_id = 0;
  std::shared_ptr<comparison::ComparisonSession> active_comparison;
  std::shared_ptr<comparison::ComparisonSession> pending_comparison;
  // Comparisons whose temporary metadata could not be removed yet; no duplicates.
  ComparisonList deferred_cleanup;
  // The running deploy removes the active comparison's temporary metadata itself.
  bool deploy_owns_cleanup = false;
  // A listing of the source's components did not finish.
  bool listing_interrupted = false;
  bool endpoints_restored = false;
  bool source_dropped = false;
  std::optional<std::pair<std::string, std::string>> key_check_pair;
  std::uint64_t key_check_generation = 0;
  std::optional<CancellationToken> key_check_token;
  std::optional<ExternalKeyStatus> external_keys;
  // What an imported session file asks the next review to preselect.
  std::optional<PendingScenario> pending_scenario;
  // Replaced whole by every accepted deploy request.
  std::optional<PendingDeployment> pending_deployment;
  // The target fixes of one comparison; dropped with the comparisons.
  std::optional<TargetFixLedger> target_fix_ledger;
};

} // namespace quillmark::workflow
