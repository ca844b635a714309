// The org list, the comparison's two sides, the one-time restore of the remembered sides and
// the external-ID key check of the chosen org pair.
#include "endpoint_memory/endpoint_memory.h"
#include "logging/session_logger.h"
#include "workflow/endpoint_conversion.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// Shown as the view's error when a load finishes with an empty org list, as complete_load_orgs
// does below.
constexpr std::string_view kNoAliasesText =
    "No Salesforce CLI aliases were found. Use the + button next to the Source or Target dropdown "
    "to log in to an org, or authenticate one in a terminal and select Reload Orgs.";
// Published by select_source when the endpoint does not resolve against the known orgs;
// kSelectTargetText plays the same role in apply_target.
constexpr std::string_view kSelectSourceText = "Select a source org or git repository.";
constexpr std::string_view kSelectTargetText = "Select a target org or git repository.";

// True only for a present endpoint that holds an AuthorizedOrg; no endpoint, or any other
// alternative such as a git endpoint, gives false.
bool is_org(const std::optional<domain::Endpoint>& endpoint) {
  return endpoint && std::holds_alternative<domain::AuthorizedOrg>(*endpoint);
}

// Only org sides have an alias, so remember_current_endpoints stores a git side or an empty side
// as absent.
std::optional<std::string> org_alias(const std::optional<domain::Endpoint>& endpoint) {
  if (!is_org(endpoint)) {
    return std::nullopt;
  }
  return std::get<domain::AuthorizedOrg>(*endpoint).alias;
}

// Reads the published state, so every caller here holds state_mutex_ around it.
bool shows(const EngineState& state, StateKind kind) {
  return state.published->kind() == kind;
}

} // namespace

// A plain reload: the current source is relisted after the list arrives, and take_deferred is
// false.
std::optional<OperationId> WorkflowEngine::begin_load_orgs() {
  return start_load_orgs(true, false);
}

// Starts a new comparison with the org list only: no relist of the source, and take_deferred is
// passed as true to begin_operation.
std::optional<OperationId> WorkflowEngine::begin_new_comparison() {
  return start_load_orgs(false, true);
}

// Returns nullopt when begin_operation refuses. Otherwise the loading state is published at once,
// and the listing is submitted as work only after spawn_after_cleanup has run.
std::optional<OperationId> WorkflowEngine::start_load_orgs(bool reload_source, bool take_deferred) {
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::LoadOrgs, true, take_deferred, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  publish_state(WorkflowState{LoadingOrgsState{}});
  auto self = shared_from_this();
  spawn_after_cleanup(std::move(*begun), [self, id, reload_source] {
    self->submit_work(id, [self, id, reload_source](const concurrency::CancellationProbe& probe) {
      self->load_orgs_work(id, reload_source, probe);
    });
  });
  return id;
}

// Runs as submitted work. A listing failure ends the operation through fail_operation. On success
// the completion is posted first, then the follow-ups, each of which rechecks the state itself.
void WorkflowEngine::load_orgs_work(OperationId id, bool reload_source,
                                    const concurrency::CancellationProbe& probe) {
  auto orgs = app_->list_orgs(probe);
  if (!orgs) {
    fail_operation(id, std::move(orgs.error()));
    return;
  }
  auto self = shared_from_this();
  post_completion(id, [self, id, orgs = std::move(*orgs)]() mutable {
    self->complete_load_orgs(id, std::move(orgs));
  });
  if (reload_source) {
    // The relist is chained to this load's id, so it is dropped if the load has been superseded.
    post_follow_up([self, id] { self->reload_source_after_load(id); });
  }
  // Every successful load tries the one-time restore and refreshes the key check, whether or not
  // the source is relisted.
  post_follow_up([self, id] { self->restore_endpoints(id); });
  post_follow_up([self] { self->refresh_external_key_status(); });
}

void WorkflowEngine::post_follow_up(Task follow_up) {
  // A refused follow-up is dropped: the org list itself is already shown.
  (void)ui_->execute(std::move(follow_up));
}

// A superseded load (is_current false) is ignored entirely, so an older list never overwrites
// newer state.
void WorkflowEngine::complete_load_orgs(OperationId id, std::vector<domain::AuthorizedOrg> orgs) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    state_.orgs = std::move(orgs);
    // Both sides are matched against the new list; reconcile_endpoint may leave a side empty,
    // which the code below relies on.
    state_.source = reconcile_endpoint(state_.orgs, state_.source);
    state_.target = reconcile_endpoint(state_.orgs, state_.target);
    // A source whose listing never finished and left nothing chosen is not worth keeping.
    if (state_.listing_interrupted && state_.listings.empty() && state_.selection.empty() &&
        state_.source) {
      state_.source.reset();
      // source_dropped makes the next restore_endpoints save the sides, so the dropped source is
      // not restored again later.
      state_.source_dropped = true;
    }
    // With no source, the listings and the selection belong to nothing and are cleared, however
    // the source came to be empty.
    if (!state_.source) {
      state_.listings.clear();
      state_.selection.clear();
    }
    finish_operation(state_);
    std::optional<std::string> error;
    // An empty list still finishes the operation normally; it only adds kNoAliasesText as the
    // view's error.
    if (state_.orgs.empty()) {
      error = std::string(kNoAliasesText);
    }
    notification = replace_published_state(state_, build_workflow_view(state_, std::move(error)));
  }
  deliver_state_notification(notification);
}

// Relists only while the load is still current, the selection screen shows and a source exists.
// The LoadComponents operation is chained to load_id.
void WorkflowEngine::reload_source_after_load(OperationId load_id) {
  domain::Endpoint source;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, load_id) || !shows(state_, StateKind::Selecting) || !state_.source) {
      return;
    }
    // Copied under the lock so that the listing can be started without holding it.
    source = *state_.source;
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::LoadComponents, true, false, load_id);
  if (!begun) {
    return;
  }
  (void)relist_source(std::move(*begun), std::move(source), false);
}

// newly_chosen replaces the source and resets listing_interrupted and the selection; a relist of
// the same source keeps the selection. A data-record type lists nothing: the operation finishes at
// once and nullopt is returned.
std::optional<OperationId>
WorkflowEngine::relist_source(BegunOperation begun, domain::Endpoint source, bool newly_chosen) {
  std::vector<domain::AuthorizedOrg> orgs;
  std::optional<domain::Endpoint> target;
  metadata_types::MetadataType type = metadata_types::MetadataType::CustomField;
  std::optional<Notification> finished;
  {
    std::scoped_lock lock(state_mutex_);
    if (newly_chosen) {
      state_.source = source;
      state_.listing_interrupted = false;
      state_.selection.clear();
    }
    state_.listings.clear();
    if (state_.current_type.is_data_record()) {
      finish_operation(state_);
      finished = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
    } else {
      // Copies taken under the lock are handed to start_listing, so the listing does not read
      // state_ directly.
      orgs = state_.orgs;
      target = state_.target;
      type = state_.current_type;
    }
  }
  // The notification is posted only after the lock is released.
  if (finished) {
    post_state_notification(std::move(*finished));
    return std::nullopt;
  }
  const OperationId id = begun.id;
  start_listing(std::move(begun), std::move(source), type, std::move(orgs), std::move(target));
  return id;
}

// First saves the sides if complete_load_orgs dropped the source. Then, at most once per engine,
// it resolves the remembered aliases. A side chosen in the meantime marks the restore as done. An
// empty list, a superseded load or another screen leaves the restore pending for the next load.
void WorkflowEngine::restore_endpoints(OperationId load_id) {
  bool restored = false;
  bool dropped = false;
  {
    std::scoped_lock lock(state_mutex_);
    restored = state_.endpoints_restored;
    dropped = state_.source_dropped;
    // Cleared here, so each drop causes a single save.
    state_.source_dropped = false;
  }
  if (dropped) {
    remember_current_endpoints();
  }
  if (restored) {
    return;
  }
  // Read outside the lock, which is why the state is checked again before anything is applied.
  const endpoint_memory::RememberedEndpoints remembered = endpoint_memory_->load();
  std::optional<domain::Endpoint> source;
  std::optional<domain::Endpoint> target;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.source || state_.target) {
      state_.endpoints_restored = true;
      return;
    }
    if (state_.orgs.empty() || !is_current(state_, load_id) ||
        !shows(state_, StateKind::Selecting)) {
      return;
    }
    state_.endpoints_restored = true;
    // Only the alias is stored, so a bare AuthorizedOrg with that alias is resolved against the
    // list to recover the rest of its fields; the result may be no endpoint.
    auto resolve_alias = [&](const std::optional<std::string>& alias) {
      std::optional<domain::Endpoint> resolved;
      if (alias) {
        domain::AuthorizedOrg requested;
        requested.alias = *alias;
        resolved = resolve_endpoint(state_.orgs, requested);
      }
      return resolved;
    };
    source = resolve_alias(remembered.source);
    target = resolve_alias(remembered.target);
  }
  // The target comes first so that the source's relist gets the restored target. Both calls carry
  // load_id, so a newer choice wins and nothing is saved back.
  if (target) {
    select_target(std::move(*target), load_id);
  }
  if (source) {
    (void)select_source(std::move(*source), load_id);
  }
}

// The public entry point: converts the client endpoint and selects it unchained, so the choice is
// remembered.
std::optional<OperationId> WorkflowEngine::select_source_endpoint(Endpoint endpoint) {
  return select_source(to_domain_endpoint(endpoint), std::nullopt);
}

// An endpoint that does not resolve publishes kSelectSourceText and begins nothing. Otherwise the
// key-check refresh and the save run whether or not begin_operation accepted the relist.
std::optional<OperationId> WorkflowEngine::select_source(domain::Endpoint endpoint,
                                                         std::optional<OperationId> chained_to) {
  std::optional<domain::Endpoint> resolved;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return std::nullopt;
    }
    resolved = resolve_endpoint(state_.orgs, endpoint);
  }
  if (!resolved) {
    publish_error_message(std::string(kSelectSourceText));
    return std::nullopt;
  }
  std::optional<OperationId> answer;
  if (std::optional<BegunOperation> begun =
          begin_operation(OperationKind::LoadComponents, true, false, chained_to)) {
    answer = relist_source(std::move(*begun), std::move(*resolved), true);
  }
  refresh_external_key_status();
  // Only an unchained choice is saved; a restore's sides came from the store in the first place.
  if (!chained_to) {
    remember_current_endpoints();
  }
  return answer;
}

void WorkflowEngine::select_target_endpoint(Endpoint endpoint) {
  select_target(to_domain_endpoint(endpoint), std::nullopt);
}

// The screen is checked twice: once before the git validation, which runs without the lock, and
// again after it, because the state may have moved on in between.
void WorkflowEngine::select_target(domain::Endpoint endpoint,
                                   std::optional<OperationId> chained_to) {
  auto accepts_target = [](const EngineState& state) {
    return shows(state, StateKind::Selecting) || shows(state, StateKind::LoadingComponents);
  };
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed || !accepts_target(state_)) {
      return;
    }
  }
  std::optional<std::string> git_refusal;
  // Only git targets are validated. A failure is logged and still handed to apply_target, which
  // publishes it as the view's error.
  if (std::holds_alternative<domain::GitEndpoint>(endpoint)) {
    auto valid = app_->validate_git_target(endpoint);
    if (!valid) {
      git_refusal = failure_details_text(valid.error());
      logger_->log_failure(*git_refusal);
    }
  }
  bool changed = false;
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return;
    }
    // A restore gives way to anything that happened since its org list arrived.
    const bool restore_moved =
        chained_to && (*chained_to != state_.generation || state_.target.has_value());
    if (accepts_target(state_) && !restore_moved) {
      notification = apply_target(state_, std::move(endpoint), git_refusal, changed);
    }
  }
  if (notification) {
    post_state_notification(std::move(*notification));
  }
  refresh_external_key_status();
  // Saved only when the resolved target actually differs and the call is not a restore.
  if (changed && !chained_to) {
    remember_current_endpoints();
  }
}

// Called with state_mutex_ held. A git refusal or an unresolved endpoint republishes the current
// view with an error, and the target stays as it was. changed is set only on a successful resolve.
Notification WorkflowEngine::apply_target(EngineState& state, domain::Endpoint endpoint,
                                          const std::optional<std::string>& git_refusal,
                                          bool& changed) {
  if (git_refusal) {
    return replace_published_state(state, build_workflow_view(state, git_refusal));
  }
  std::optional<domain::Endpoint> resolved = resolve_endpoint(state.orgs, endpoint);
  if (!resolved) {
    return replace_published_state(state,
                                   build_workflow_view(state, std::string(kSelectTargetText)));
  }
  changed = state.target != resolved;
  state.target = std::move(resolved);
  // While components are loading, the loading screen stays and only carries the new target; it
  // does not switch to the selection view.
  if (const auto* loading = std::get_if<LoadingComponentsState>(&state.published->content)) {
    LoadingComponentsState next{loading->orgs, loading->source, state.target};
    return replace_published_state(state, WorkflowState{std::move(next)});
  }
  return replace_published_state(state, build_workflow_view(state, std::nullopt));
}

// endpoint_save_mutex_ is taken before state_mutex_ and covers both the snapshot and the save, so
// saves are written in the order their snapshots were taken.
void WorkflowEngine::remember_current_endpoints() {
  std::scoped_lock save_lock(endpoint_save_mutex_);
  endpoint_memory::RememberedEndpoints endpoints;
  {
    std::scoped_lock lock(state_mutex_);
    endpoints.source = org_alias(state_.source);
    endpoints.target = org_alias(state_.target);
  }
  // Forgetting the sides costs the user one click next time; nothing to report.
  (void)endpoint_memory_->save(endpoints);
}

// Does nothing unless app_->noop_hook() is true. Each restart cancels the previous token and bumps
// key_check_generation, so post_external_key_result ignores older results. An unchanged pair
// returns early.
void WorkflowEngine::refresh_external_key_status() {
  if (!app_->noop_hook()) {
    return;
  }
  std::optional<Notification> notification;
  std::pair<std::string, std::string> pair;
  std::uint64_t generation = 0;
  CancellationToken token;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return;
    }
    if (!is_org(state_.source) || !is_org(state_.target)) {
      // Nothing is shown and nothing is pending, so no view refresh is needed.
      if (!state_.external_keys && !state_.key_check_pair) {
        return;
      }
      cancel_and_drop(state_.key_check_token);
      ++state_.key_check_generation;
      state_.external_keys.reset();
      state_.key_check_pair.reset();
      notification = refresh_selecting_view(state_);
    } else {
      // Both dereferences hold because is_org was true for both sides.
      pair = {*org_alias(state_.source), *org_alias(state_.target)};
      if (state_.key_check_pair == pair) {
        return;
      }
      cancel_and_drop(state_.key_check_token);
      generation = ++state_.key_check_generation;
      token = new_cancellation_token();
      state_.key_check_token = token;
      state_.external_keys = ExternalKeyStatus::Checking;
      state_.key_check_pair = pair;
      notification = refresh_selecting_view(state_);
    }
  }
  if (notification) {
    post_state_notification(std::move(*notification));
  }
  // An empty token means the clearing branch ran, so there is no check to start.
  if (!token) {
    return;
  }
  auto self = shared_from_this();
  // The check runs on org_refresh_. A truthy return means the task was not taken, so the status is
  // settled as Unavailable straight away.
  if (org_refresh_->execute([self, pair, generation, token]() mutable {
        self->run_external_key_check(std::move(pair), generation, std::move(token));
      })) {
    post_external_key_result(generation, ExternalKeyStatus::Unavailable);
  }
}

// An error result or a thrown exception both end as Unavailable. A Ready verdict maps to Present,
// and any other verdict to Missing. The probe has no extra probe.
void WorkflowEngine::run_external_key_check(std::pair<std::string, std::string> pair,
                                            std::uint64_t generation, CancellationToken token) {
  ExternalKeyStatus status = ExternalKeyStatus::Unavailable;
  try {
    OperationProbe probe(std::move(token), nullptr);
    auto verdict = app_->inspect_external_keys(pair.first, pair.second, probe);
    if (verdict) {
      status = *verdict == app::ExternalKeyVerdict::Ready ? ExternalKeyStatus::Present
                                                          : ExternalKeyStatus::Missing;
    }
  } catch (...) {
    // An escaped failure of the check only means its answer is unknown.
    status = ExternalKeyStatus::Unavailable;
  }
  post_external_key_result(generation, status);
}

// On the UI executor, the result applies only while the engine is open and no newer check has
// started. If the executor refuses the task, the status is stored directly under the lock, without
// a notification.
void WorkflowEngine::post_external_key_result(std::uint64_t generation, ExternalKeyStatus status) {
  auto self = shared_from_this();
  std::optional<Task> refused = ui_->execute([self, generation, status] {
    std::optional<Notification> notification;
    {
      std::scoped_lock lock(self->state_mutex_);
      if (self->state_.closed || self->state_.key_check_generation != generation) {
        return;
      }
      // The token is dropped because the check it guarded is over.
      self->state_.key_check_token.reset();
      self->state_.external_keys = status;
      notification = self->refresh_selecting_view(self->state_);
    }
    if (notification) {
      self->deliver_state_notification(*notification);
    }
  });
  if (!refused) {
    return;
  }
  std::scoped_lock lock(state_mutex_);
  if (!state_.closed && state_.key_check_generation == generation) {
    state_.key_check_token.reset();
    state_.external_keys = status;
  }
}

} // namespace quillmark::workflow
