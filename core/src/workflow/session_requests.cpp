// Session files: saving the session on any screen with content, and restoring one on the
// selection screen (its endpoints at once, its selection checked against the source).
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "logging/session_logger.h"
#include "sessions/session_scenario.h"
#include "user_data/file_replacement.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

using sessions::ScenarioScreen;

constexpr std::string_view kSessionClosedText =
    "The session cannot be exported: the panel has been closed.";
constexpr std::string_view kSessionEmptyText =
    "Select at least one component before exporting the session.";
// "{0}" is filled by the replacement loop in export_session_file, not by fmt.
constexpr std::string_view kSessionWriteText = "Could not write the session file: {0}";
// Filled through fmt::runtime with the side ("source" or "target") and then the alias.
constexpr std::string_view kOrgNotConfiguredText =
    "The {} org alias '{}' from the session file is not configured locally and was not applied.";
// Filled through fmt::runtime with the side, the repository and the branch.
constexpr std::string_view kGitNotRestoredText =
    "The {} git endpoint '{}@{}' from the session file cannot be restored and was not applied.";
constexpr std::string_view kNoSourceForManifestText =
    "The comparison manifest was not applied because no source endpoint is available to validate "
    "it against.";

// Pairs a screen with the text that refuses an export on it.
struct ExportRefusal {
  StateKind kind;
  std::string_view text;
};
constexpr std::string_view kStillLoadingText =
    "The session cannot be exported while the screen is still loading. Wait for it to finish.";
constexpr std::string_view kDeployRunningText =
    "The session cannot be exported while a deployment is running. Wait for the results screen.";
// Export is refused on these eight screens. Any other screen can export, as long as the manifest
// is not empty.
constexpr std::array<ExportRefusal, 8> kExportRefusals = {{
    {StateKind::LoadingOrgs, kStillLoadingText},
    {StateKind::ReturningToSelection, kStillLoadingText},
    {StateKind::LoadingComponents, kStillLoadingText},
    {StateKind::Comparing,
     "The session cannot be exported while the comparison is running. Wait for the differences."},
    {StateKind::TargetHealth, "The target health check is waiting for a decision."},
    {StateKind::Deploying, kDeployRunningText},
    {StateKind::QuickDeploying, kDeployRunningText},
    {StateKind::Error,
     "The session cannot be exported from the error screen: no session content is left to "
     "write."},
}};

// A linear scan that takes the first entry for the kind. It gives none for kinds the table does
// not list.
std::optional<std::string_view> export_refusal(StateKind kind) {
  for (const ExportRefusal& refusal : kExportRefusals) {
    if (refusal.kind == kind) {
      return refusal.text;
    }
  }
  return std::nullopt;
}

// Whole milliseconds since the Unix epoch; 0 before it.
std::uint64_t wall_clock_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives a negative count, which is clamped to 0.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::optional<sessions::ScenarioEndpoint>
scenario_endpoint(const std::optional<domain::Endpoint>& endpoint) {
  if (!endpoint) {
    return std::nullopt;
  }
  // An org is saved by its alias only. On import it is looked up again in the local org list.
  if (const auto* org = std::get_if<domain::AuthorizedOrg>(&*endpoint)) {
    return sessions::ScenarioOrg{org->alias};
  }
  // Anything that is not an org is read as a git endpoint: its path and branch name are saved.
  const auto& git = std::get<domain::GitEndpoint>(*endpoint);
  return sessions::ScenarioGit{git.path, git.branch.name};
}

std::set<sessions::ScenarioContainer>
scenario_containers(const std::set<PermissionContainerRef>& containers) {
  // Each container is kept by its kind and API name. Because the result is a set, equal pairs
  // collapse into one.
  std::set<sessions::ScenarioContainer> out;
  for (const PermissionContainerRef& container : containers) {
    out.emplace(container.kind, container.api_name);
  }
  return out;
}

void capture_pending_deployment(const std::optional<PendingDeployment>& pending,
                                sessions::SessionScenario& scenario) {
  // Without a pending deployment nothing is written, so the screen's own values decide.
  if (!pending) {
    return;
  }
  scenario.deploy_selection = pending->selected;
  scenario.permissions_mode = pending->fls_mode;
  scenario.apex_tests = pending->apex_tests;
  // Containers and the target health decision are written only when present, so the scenario
  // leaves them unset otherwise.
  if (pending->containers) {
    scenario.permission_containers = scenario_containers(*pending->containers);
  }
  scenario.deploy_mode = pending->deploy_mode;
  if (pending->target_health) {
    constexpr std::array<sessions::ScenarioTargetHealth, 3> kScenarioTargetHealth = {
        sessions::ScenarioTargetHealth::FixAndDeploy,
        sessions::ScenarioTargetHealth::DeployWithoutFixing,
        sessions::ScenarioTargetHealth::DeployAfterRecheck};
    // The decision's alternatives are in the order of the scenario's names.
    scenario.target_health = kScenarioTargetHealth.at(pending->target_health->index());
  }
}

// The members that depend on the screen on show.
void capture_screen(const EngineState& state, ExportSessionParams& params,
                    sessions::SessionScenario& scenario) {
  switch (state.published->kind()) {
  case StateKind::Selecting:
    scenario.screen = ScenarioScreen::SELECTING;
    break;
  case StateKind::Reviewing:
    scenario.screen = ScenarioScreen::REVIEWING;
    // On review the caller's current choices are saved. Missing ones become an empty set and
    // FlsMode::NONE.
    scenario.deploy_selection = params.selected.value_or(ComponentKeySet{});
    scenario.permissions_mode = params.fls_mode.value_or(FlsMode::NONE);
    break;
  case StateKind::SelectingTests:
    scenario.screen = ScenarioScreen::SELECTING_TESTS;
    // The pending deployment is captured first, and the next line then overwrites its apex_tests
    // with the screen's live list (empty if none was given). Reversing the two steps would save
    // the stale tests.
    capture_pending_deployment(state.pending_deployment, scenario);
    scenario.apex_tests = std::move(params.tests).value_or(std::vector<std::string>{});
    break;
  case StateKind::SelectingFlsContainers:
    scenario.screen = ScenarioScreen::SELECTING_FLS_CONTAINERS;
    // The same order as for the tests: the live container choice replaces the one from the pending
    // deployment.
    capture_pending_deployment(state.pending_deployment, scenario);
    scenario.permission_containers =
        scenario_containers(params.containers.value_or(std::set<PermissionContainerRef>{}));
    break;
  case StateKind::Results:
    scenario.screen = ScenarioScreen::RESULTS;
    capture_pending_deployment(state.pending_deployment, scenario);
    // The deploy mode shown on the results replaces the pending one and is marked final.
    scenario.deploy_mode = std::get<ResultsState>(state.published->content).summary.deploy_mode;
    scenario.deploy_mode_is_final = true;
    break;
  // Other screens save only the endpoints, the manifest and the time.
  default:
    break;
  }
}

// Reverses the capture for the next review. The saved screen and target health decision are not
// carried over.
PendingScenario pending_scenario_of(const sessions::SessionScenario& scenario) {
  PendingScenario pending;
  pending.components = scenario.deploy_selection;
  pending.fls_mode = scenario.permissions_mode;
  pending.deploy_mode = scenario.deploy_mode;
  pending.apex_tests = scenario.apex_tests;
  if (scenario.permission_containers) {
    std::set<PermissionContainerRef> containers;
    for (const auto& [kind, api_name] : *scenario.permission_containers) {
      containers.insert(PermissionContainerRef{kind, api_name});
    }
    pending.containers = std::move(containers);
  }
  return pending;
}

// The known org with exactly this alias, or the warning that says why the side stays.
std::expected<domain::Endpoint, std::string>
resolve_scenario_endpoint(const std::vector<domain::AuthorizedOrg>& orgs, std::string_view side,
                          const sessions::ScenarioEndpoint& endpoint) {
  // A git endpoint is never restored. It always ends in a warning that names the repository and
  // branch.
  if (const auto* git = std::get_if<sessions::ScenarioGit>(&endpoint)) {
    return std::unexpected(
        fmt::format(fmt::runtime(kGitNotRestoredText), side, git->repository, git->branch));
  }
  const std::string& alias = std::get<sessions::ScenarioOrg>(endpoint).alias;
  const domain::AuthorizedOrg* match = nullptr;
  for (const domain::AuthorizedOrg& org : orgs) {
    if (org.alias == alias) {
      // A second entry with the alias clears the match and stops, so a duplicated alias gets the
      // "not configured" warning.
      if (match != nullptr) {
        match = nullptr;
        break;
      }
      match = &org;
    }
  }
  if (match == nullptr) {
    return std::unexpected(fmt::format(fmt::runtime(kOrgNotConfiguredText), side, alias));
  }
  return domain::Endpoint{*match};
}

} // namespace

std::expected<void, std::string> WorkflowEngine::export_session_file(const std::string& path,
                                                                     ExportSessionParams params) {
  sessions::SessionScenario scenario;
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    // The closed check comes first, so a closed panel gives its own text whatever screen was last
    // on show.
    if (state_.closed) {
      return std::unexpected(std::string(kSessionClosedText));
    }
    const StateKind kind = state_.published->kind();
    if (auto refusal = export_refusal(kind)) {
      return std::unexpected(std::string(*refusal));
    }
    // On the selection screen, the current type's unsaved names are committed into the state and
    // republished before capture, so the file holds them. This commit stays even if the export is
    // refused later for an empty manifest.
    if (kind == StateKind::Selecting && params.current_selection) {
      set_type_selection(state_.selection, state_.current_type,
                         std::move(*params.current_selection));
      notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
    }
    // All captured values are read under one lock, so the endpoints, manifest and screen come from
    // the same state.
    scenario.captured_at = wall_clock_millis();
    scenario.source = scenario_endpoint(state_.source);
    scenario.target = scenario_endpoint(state_.target);
    scenario.comparison_manifest = state_.selection;
    capture_screen(state_, params, scenario);
  }
  // The notification is posted only after the lock is released.
  if (notification) {
    post_state_notification(std::move(*notification));
  }
  // The empty check runs after the commit, so names ticked on the selection screen count toward
  // the manifest.
  if (scenario.comparison_manifest.empty()) {
    return std::unexpected(std::string(kSessionEmptyText));
  }
  // Written beside the file and renamed over it, so a failed write keeps the user's old file.
  if (auto written =
          user_data::replace_file_at_path(path, sessions::write_session_scenario(scenario));
      !written) {
    std::string message(kSessionWriteText);
    // The write error's text is sanitized before it is shown to the user.
    const std::string description = app_->sanitize_display_message(written.error().text());
    // Every "{0}" is replaced. Each search restarts after the inserted text, so a description that
    // itself contains "{0}" is not expanded again. Example: "disk full" fills the single
    // placeholder, and the next search finds nothing.
    for (std::size_t at = message.find("{0}"); at != std::string::npos;
         at = message.find("{0}", at + description.size())) {
      message.replace(at, 3, description);
    }
    return std::unexpected(std::move(message));
  }
  return {};
}

std::optional<OperationId> WorkflowEngine::begin_import_session(std::string path) {
  {
    std::scoped_lock lock(state_mutex_);
    // The screen is checked under the lock, and the lock is then released while the file is read.
    if (state_.closed || state_.published->kind() != StateKind::Selecting) {
      return std::nullopt;
    }
  }
  auto loaded = sessions::load_session_scenario(path);
  if (!loaded) {
    // A file that fails to load shows an error and begins no operation.
    publish_error_message(
        app_->sanitize_display_message(sessions::format_session_scenario_error(loaded.error())));
    return std::nullopt;
  }
  // A copy of the org list is taken under the lock, so endpoint resolution runs without it.
  std::vector<domain::AuthorizedOrg> orgs =
      with_locked_state([](EngineState& state) { return state.orgs; });
  std::vector<std::string> warnings;
  // Each side that is given but cannot be resolved adds its warning and stays unset. Sides are
  // resolved source first, then target, which sets the order of the warnings.
  auto resolve = [&](std::string_view side, const std::optional<sessions::ScenarioEndpoint>& from)
      -> std::optional<domain::Endpoint> {
    if (!from) {
      return std::nullopt;
    }
    auto resolved = resolve_scenario_endpoint(orgs, side, *from);
    if (!resolved) {
      warnings.push_back(std::move(resolved.error()));
      return std::nullopt;
    }
    return std::move(*resolved);
  };
  std::optional<domain::Endpoint> source = resolve("source", loaded->source);
  std::optional<domain::Endpoint> target = resolve("target", loaded->target);
  // The names the reader left out belong with the manifest's findings, after the endpoints'.
  warnings.insert(warnings.end(), std::make_move_iterator(loaded->warnings.begin()),
                  std::make_move_iterator(loaded->warnings.end()));
  // The state is changed only if a side resolved. Closed is checked again because the lock was
  // released while the file loaded.
  if (source || target) {
    std::optional<Notification> notification;
    {
      std::scoped_lock lock(state_mutex_);
      if (state_.closed) {
        return std::nullopt;
      }
      notification = restore_session_endpoints(state_, std::move(source), std::move(target));
    }
    if (notification) {
      post_state_notification(std::move(*notification));
    }
    // Both follow-up calls run only after the new endpoints are published.
    refresh_external_key_status();
    remember_current_endpoints();
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::ImportSession, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  auto self = shared_from_this();
  // The work is queued only after cleanup. The manifest, pending scenario and warnings are moved
  // into the task, which runs run_import_session under the operation id.
  spawn_after_cleanup(std::move(*begun), [self, id,
                                          manifest = std::move(loaded->comparison_manifest),
                                          scenario = pending_scenario_of(*loaded),
                                          warnings = std::move(warnings)]() mutable {
    self->submit_work(
        id, [self, id, manifest = std::move(manifest), scenario = std::move(scenario),
             warnings = std::move(warnings)](const concurrency::CancellationProbe& probe) mutable {
          self->run_import_session(id, std::move(manifest), std::move(scenario),
                                   std::move(warnings), probe);
        });
  });
  return id;
}

std::optional<Notification>
WorkflowEngine::restore_session_endpoints(EngineState& state,
                                          std::optional<domain::Endpoint> source,
                                          std::optional<domain::Endpoint> target) {
  // An unresolved target keeps the current one.
  if (target) {
    state.target = std::move(target);
  }
  // With no new source, only the selection screen's view is rebuilt from the state.
  if (!source) {
    return replace_published_state(state, build_workflow_view(state, std::nullopt));
  }
  // As a newly chosen source: its selection and listings start empty.
  state.source = source;
  // A new source resets the interrupted flag and clears the selection and cached listings, then
  // moves to the loading screen for that source.
  state.listing_interrupted = false;
  state.selection.clear();
  state.listings.clear();
  return replace_published_state(
      state, WorkflowState{LoadingComponentsState{state.orgs, *source, state.target}});
}

void WorkflowEngine::run_import_session(OperationId id, domain::SelectionMap manifest,
                                        PendingScenario scenario, std::vector<std::string> warnings,
                                        const concurrency::CancellationProbe& probe) {
  // The source and a copy of the listing cache are read together under one lock.
  auto [source, cache] = with_locked_state([](EngineState& state) {
    return std::pair{state.source, state.listings};
  });
  ImportOutcome outcome;
  outcome.scenario = std::move(scenario);
  // Without a source the manifest cannot be checked. A warning is added only if it had names, and
  // outcome.selection stays unset.
  if (!source) {
    if (!manifest.empty()) {
      warnings.emplace_back(kNoSourceForManifestText);
    }
  } else if (manifest.empty()) {
    // A source with an empty manifest gives an engaged but empty selection, unlike the no-source
    // case.
    outcome.selection.emplace();
  } else {
    auto applied =
        apply_manifest_selection(*app_, std::move(manifest), {}, {}, cache, *source, probe);
    // A failed application posts only the failure, and the collected warnings are dropped.
    if (!applied) {
      post_import_result(id, std::unexpected(describe_operation_failure(applied.error())));
      return;
    }
    // The manifest's own warnings follow the endpoint and reader warnings.
    warnings.insert(warnings.end(), std::make_move_iterator(applied->warnings.begin()),
                    std::make_move_iterator(applied->warnings.end()));
    outcome.selection = std::move(applied->selection);
    outcome.loaded = std::move(applied->loaded);
  }
  outcome.findings = std::move(warnings);
  post_import_result(id, std::move(outcome));
}

} // namespace quillmark::workflow
