// Construction of the engine, its listeners and the publication of states.
#include "workflow/workflow_engine.h"

#include "cli/cli_response_cache.h"
#include "endpoint_memory/endpoint_memory.h"
#include "logging/session_logger.h"
#include "progress/progress_reporter.h"
#include "workflow/fallback_thread.h"

namespace quillmark::workflow {
namespace {

// Both arguments are evaluated before the call, so the fallback object is built even when it is
// not used.
template <typename T>
std::shared_ptr<T> or_default(std::shared_ptr<T> value, std::shared_ptr<T> fallback) {
  return value ? std::move(value) : std::move(fallback);
}

} // namespace

// A new token starts uncancelled; the running work and the engine share the same flag.
CancellationToken new_cancellation_token() {
  return std::make_shared<std::atomic<bool>>(false);
}

// Sets the flag seen by whatever holds the token, then drops the engine's own reference. An empty
// optional is just reset.
void cancel_and_drop(std::optional<CancellationToken>& token) {
  if (token) {
    (*token)->store(true, std::memory_order_release);
  }
  token.reset();
}

// Optional members fall back to defaults: cleanup and org refresh share the background executor,
// the logger and progress reporter are disabled ones, and the UI thread check always answers
// false.
WorkflowEngine::WorkflowEngine(WorkflowBuilder builder, EngineOptions options)
    : app_(std::move(builder.app)), background_(std::move(builder.background_executor)),
      ui_(std::move(builder.ui_dispatcher)),
      cleanup_(or_default(std::move(builder.cleanup_executor), background_)),
      org_refresh_(or_default(std::move(builder.org_refresh_executor), background_)),
      fallback_(or_default(std::move(options.fallback_runner), new_fallback_thread_runner())),
      ui_thread_check_(builder.ui_thread_check ? std::move(builder.ui_thread_check)
                                               : UiThreadCheck([] { return false; })),
      probe_factory_(std::move(options.probe_factory)),
      progress_(or_default(std::move(builder.progress_reporter),
                           progress::new_disabled_progress_reporter())),
      logger_(
          or_default(std::move(builder.session_logger), logging::new_disabled_session_logger())),
      cli_cache_(or_default(std::move(builder.cli_response_cache), cli::new_cli_response_cache())),
      endpoint_memory_(or_default(std::move(builder.endpoint_memory),
                                  endpoint_memory::new_no_endpoint_memory())) {
  // The check runs after the members are initialised, so a missing required member throws
  // std::logic_error from the constructor.
  if (!app_ || !background_ || !ui_) {
    throw std::logic_error("the workflow needs its AppFacade, background executor and UI "
                           "dispatcher");
  }
  // Every engine starts on the LoadingOrgs screen.
  state_.published = std::make_shared<const WorkflowState>(WorkflowState{LoadingOrgsState{}});
}

std::shared_ptr<WorkflowEngine> build_workflow_engine(WorkflowBuilder builder,
                                                      EngineOptions options) {
  return std::make_shared<WorkflowEngine>(std::move(builder), std::move(options));
}

std::shared_ptr<Workflow> build_workflow(WorkflowBuilder builder) {
  return build_workflow_engine(std::move(builder));
}

std::uint64_t WorkflowEngine::subscribe_state_listener(StateListener listener) {
  std::scoped_lock lock(state_mutex_);
  // The id advances even when the workflow is closed, so no id is handed out twice.
  const std::uint64_t id = state_.next_listener_id++;
  if (!state_.closed) {
    state_.listeners.push_back({id, std::make_shared<StateListener>(std::move(listener))});
  }
  return id;
}

std::string WorkflowEngine::sanitize_message(std::string_view text) const {
  return app_->sanitize_display_message(text);
}

// The state's generation serves as the operation id; std::nullopt is returned when the current
// kind has no wire name.
std::optional<ActiveOperation> WorkflowEngine::active_operation(const EngineState& state) const {
  std::optional<std::string_view> name = operation_kind_name(state.current_operation);
  if (!name) {
    return std::nullopt;
  }
  return ActiveOperation{state.generation, std::string(*name)};
}

WorkflowSnapshot WorkflowEngine::get_workflow_state() {
  std::scoped_lock lock(state_mutex_);
  return {state_.published, active_operation(state_)};
}

std::shared_ptr<const WorkflowState> WorkflowEngine::published_state() {
  std::scoped_lock lock(state_mutex_);
  return state_.published;
}

// The caller must hold state_mutex_. The returned notification is posted after the lock is
// released.
Notification WorkflowEngine::replace_published_state(EngineState& state, WorkflowState next) {
  state.published = std::make_shared<const WorkflowState>(std::move(next));
  return collect_state_notification(state);
}

Notification WorkflowEngine::collect_state_notification(EngineState& state) {
  // Each collection raises the revision, so deliver_state_notification lets through only the
  // latest notification.
  ++state.revision;
  Notification notification{state.published, active_operation(state), state.revision, {}};
  notification.listeners.reserve(state.listeners.size());
  // The listeners are copied now, so delivery can call them without the lock, and a listener added
  // later does not receive this state.
  for (const ListenerEntry& entry : state.listeners) {
    notification.listeners.push_back(entry.listener);
  }
  return notification;
}

void WorkflowEngine::post_state_notification(Notification notification) {
  // A refused delivery is dropped: a later publication, or workflow/getState, shows the state.
  (void)ui_->execute([self = shared_from_this(), notification = std::move(notification)] {
    self->deliver_state_notification(notification);
  });
}

// The listeners are called after the lock is released, so a listener can call engine methods that
// take state_mutex_.
void WorkflowEngine::deliver_state_notification(const Notification& notification) {
  {
    std::scoped_lock lock(state_mutex_);
    // Only the newest publication reaches the listeners, so they never see an older state
    // after a newer one.
    if (state_.closed || notification.revision != state_.revision ||
        state_.published != notification.state) {
      return;
    }
  }
  const StateNotification delivered{notification.state, notification.active_operation};
  for (const std::shared_ptr<StateListener>& listener : notification.listeners) {
    (*listener)(delivered);
  }
}

// Does nothing once the workflow is closed; otherwise the state is replaced under the lock and
// posted after it.
void WorkflowEngine::publish_state(WorkflowState next) {
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return;
    }
    notification = replace_published_state(state_, std::move(next));
  }
  post_state_notification(std::move(*notification));
}

void WorkflowEngine::publish_error_screen(std::string_view message) {
  publish_state(WorkflowState{ErrorState{std::string(message), std::nullopt}});
}

// Builds the selecting view from engine state. Components are filled only for a type that is not a
// data record and has a listing.
WorkflowState WorkflowEngine::build_workflow_view(
    const EngineState& state, std::optional<std::string> error_message,
    std::optional<ImportSummary> import_summary,
    std::shared_ptr<const org_preparation::PreparationPlan> org_preparation) const {
  SelectingState view;
  view.orgs = state.orgs;
  view.source = state.source;
  view.target = state.target;
  view.current_type = state.current_type;
  if (!state.current_type.is_data_record()) {
    auto listing = state.listings.find(listing_key_of(state.current_type));
    if (listing != state.listings.end()) {
      view.components = components_fitting_type(listing->second, state.current_type);
    }
  }
  view.manifest = state.selection;
  view.external_keys = state.external_keys;
  view.error_message = std::move(error_message);
  view.import_summary = std::move(import_summary);
  view.org_preparation = std::move(org_preparation);
  return WorkflowState{std::move(view)};
}

void WorkflowEngine::publish_error_message(std::string text) {
  std::optional<Notification> notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (state_.closed) {
      return;
    }
    // On the review screen the message is attached to that screen. On any other screen, the
    // selecting view is rebuilt with the message and replaces what was shown.
    if (const auto* reviewing = std::get_if<ReviewingState>(&state_.published->content)) {
      ReviewingState next = *reviewing;
      next.error_message = std::move(text);
      notification = replace_published_state(state_, WorkflowState{std::move(next)});
    } else {
      notification = replace_published_state(state_, build_workflow_view(state_, std::move(text)));
    }
  }
  post_state_notification(std::move(*notification));
}

// Rebuilds the selecting view, keeping its error, import summary and org preparation. When another
// screen is published it returns std::nullopt, so there is nothing to post.
std::optional<Notification> WorkflowEngine::refresh_selecting_view(EngineState& state) {
  const auto* selecting = std::get_if<SelectingState>(&state.published->content);
  if (selecting == nullptr) {
    return std::nullopt;
  }
  return replace_published_state(state, build_workflow_view(state, selecting->error_message,
                                                            selecting->import_summary,
                                                            selecting->org_preparation));
}

} // namespace quillmark::workflow
