// Test doubles for the workflow engine: executors a test drains by hand, a scripted facade,
// comparisons with scripted clean-up, and a recording listener.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_facade.h"
#include "comparison/comparison_session.h"
#include "endpoint_memory/endpoint_memory.h"
#include "workflow/workflow_engine.h"
#include "workflow/workflow_state.h"

namespace quillmark::workflow::testing {

// Queues accepted tasks until the test runs them; refuses everything while closed.
class ManualExecutor final : public Executor {
 public:
  // Handing the task back means refusal, exactly as a real executor does, so the caller keeps
  // ownership.
  std::optional<Task> execute(Task task) override {
    std::scoped_lock lock(mutex_);
    if (!accepting_) {
      return task;
    }
    tasks_.push_back(std::move(task));
    return std::nullopt;
  }

  // Later `execute` calls see the new value. Tasks already queued stay queued.
  void set_accepting(bool accepting) {
    std::scoped_lock lock(mutex_);
    accepting_ = accepting;
  }

  std::size_t pending() const {
    std::scoped_lock lock(mutex_);
    return tasks_.size();
  }

  // The task is popped under the lock but run outside it. A running task can therefore queue more
  // work on this same executor without deadlocking. Returns false only when the queue was empty.
  bool run_next() {
    Task task;
    {
      std::scoped_lock lock(mutex_);
      if (tasks_.empty()) {
        return false;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

  // Drops what was never run. Queued tasks hold the engine that holds this executor, so a test
  // that leaves work queued would otherwise keep both alive.
  void discard_pending() {
    // Swapping into a local means the dropped tasks are destroyed when the function returns, after
    // the lock is released. Their destructors may release the engine, which can call back into
    // this executor.
    std::deque<Task> dropped;
    {
      std::scoped_lock lock(mutex_);
      dropped.swap(tasks_);
    }
  }

  // Runs tasks, also those queued meanwhile, until none is left.
  std::size_t drain() {
    // Counts every task run. For example, if task A queues B while running, `drain` runs A and
    // then B and returns 2.
    std::size_t count = 0;
    while (run_next()) {
      ++count;
    }
    return count;
  }

 private:
  // `mutable` lets the const `pending()` lock it.
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  bool accepting_ = true;
};

// Every operation answers what the test scripted; by default an empty org list.
class ScriptedApp final : public app::AppFacade {
 public:
  using Orgs = std::vector<domain::AuthorizedOrg>;
  using Listed = std::vector<cli::catalogs::ListedComponent>;

  // Each `on_` member is a replaceable script. A test assigns its own lambda before starting
  // engine work, and the matching facade method just forwards to it. This default succeeds with no
  // orgs.
  std::function<std::expected<Orgs, app_ports::WorkflowError>(
      const concurrency::CancellationProbe&)>
      on_list_orgs = [](const concurrency::CancellationProbe&) { return Orgs{}; };
  std::function<std::expected<Listed, app_ports::WorkflowError>(
      const domain::Endpoint&, metadata_types::MetadataType, const concurrency::CancellationProbe&)>
      on_list_components = [](const domain::Endpoint&, metadata_types::MetadataType,
                              const concurrency::CancellationProbe&) { return Listed{}; };
  // By default the key inspection succeeds with `Ready`.
  std::function<std::expected<app::ExternalKeyVerdict, app_ports::WorkflowError>(
      std::string_view, std::string_view, const concurrency::CancellationProbe&)>
      on_inspect_keys =
          [](std::string_view, std::string_view, const concurrency::CancellationProbe&) {
            return app::ExternalKeyVerdict::Ready;
          };
  std::function<std::expected<void, app_ports::WorkflowError>(const domain::Endpoint&)>
      on_validate_git =
          [](const domain::Endpoint&) -> std::expected<void, app_ports::WorkflowError> {
    return {};
  };
  // By default repository inspection fails with an operation error, so a test that reaches git
  // without scripting it sees that failure.
  std::function<std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>(
      const std::filesystem::path&)>
      on_inspect_git = [](const std::filesystem::path&)
      -> std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError> {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "No repository scripted."));
  };

  using Compared =
      std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>;
  std::function<Compared(const domain::Endpoint&, const domain::Endpoint&,
                         const domain::SelectionMap&, app::CompareOptions,
                         const concurrency::CancellationProbe&)>
      on_run_comparison = [](const domain::Endpoint&, const domain::Endpoint&,
                             const domain::SelectionMap&, app::CompareOptions,
                             const concurrency::CancellationProbe&) -> Compared {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "No comparison scripted."));
  };

  std::expected<Orgs, app_ports::WorkflowError>
  list_orgs(const concurrency::CancellationProbe& probe) const override {
    return on_list_orgs(probe);
  }
  std::expected<Listed, app_ports::WorkflowError>
  list_type_components(const domain::Endpoint& source, metadata_types::MetadataType type,
                       const concurrency::CancellationProbe& probe) const override {
    return on_list_components(source, type, probe);
  }
  // Always true, whatever the test scripts.
  bool noop_hook() const override { return true; }
  std::expected<app::ExternalKeyVerdict, app_ports::WorkflowError>
  inspect_external_keys(std::string_view source, std::string_view target,
                        const concurrency::CancellationProbe& probe) const override {
    return on_inspect_keys(source, target, probe);
  }
  std::expected<void, app_ports::WorkflowError>
  validate_git_target(const domain::Endpoint& target) const override {
    return on_validate_git(target);
  }
  // Always false; no test can script it.
  bool resolve_git_repo(const std::filesystem::path&) const override { return false; }
  std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
  inspect_git_repo(const std::filesystem::path& folder) const override {
    return on_inspect_git(folder);
  }
  // This shares the `on_inspect_git` script, so scripting inspection also decides what
  // initialization returns.
  std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>
  init_git_repo(const std::filesystem::path& folder) const override {
    return on_inspect_git(folder);
  }
  // Redacts the word "secret", so tests see that texts pass through the facade.
  std::string sanitize_display_message(std::string_view text) const override {
    // The search restarts from the beginning after each replacement. Since "<redacted>" contains
    // no "secret", the loop ends: "my secret secret" becomes "my <redacted> <redacted>". The 6 is
    // the length of "secret".
    std::string cleaned(text);
    for (std::size_t at = cleaned.find("secret"); at != std::string::npos;
         at = cleaned.find("secret")) {
      cleaned.replace(at, 6, "<redacted>");
    }
    return cleaned;
  }
  Compared run_comparison(const domain::Endpoint& source, const domain::Endpoint& target,
                          const domain::SelectionMap& selection, app::CompareOptions options,
                          const concurrency::CancellationProbe& probe) const override {
    return on_run_comparison(source, target, selection, options, probe);
  }
  using Deployed = std::expected<deploy_run::DeployRunResult, app_ports::WorkflowError>;
  // Deployments, quick deploys, org logins, target fixes and preparations fail by default with an
  // operation error naming what is unscripted.
  std::function<Deployed(std::shared_ptr<comparison::ComparisonSession>,
                         const std::set<metadata_types::ComponentKey>&, domain::FlsMode,
                         const std::optional<std::set<documents::PermissionComponentKey>>&,
                         domain::DeployMode, const std::optional<std::vector<std::string>>&,
                         const concurrency::CancellationProbe&)>
      on_run_deployment = [](std::shared_ptr<comparison::ComparisonSession>,
                             const std::set<metadata_types::ComponentKey>&, domain::FlsMode,
                             const std::optional<std::set<documents::PermissionComponentKey>>&,
                             domain::DeployMode, const std::optional<std::vector<std::string>>&,
                             const concurrency::CancellationProbe&) -> Deployed {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "Deployments are not scripted."));
  };
  std::function<Deployed(const packaging::ValidatedDeployment&,
                         const concurrency::CancellationProbe&)>
      on_quick_deploy = [](const packaging::ValidatedDeployment&,
                           const concurrency::CancellationProbe&) -> Deployed {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "Quick deploys are not scripted."));
  };
  using OrgLogin = std::expected<cli::OrgLoginResult, app_ports::WorkflowError>;
  std::function<OrgLogin(std::string_view, std::string_view, const Orgs&,
                         const concurrency::CancellationProbe&)>
      on_create_org_alias = [](std::string_view, std::string_view, const Orgs&,
                               const concurrency::CancellationProbe&) -> OrgLogin {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "Org logins are not scripted."));
  };
  OrgLogin create_org_alias(std::string_view alias, std::string_view instance_url,
                            const Orgs& known_orgs,
                            const concurrency::CancellationProbe& probe) const override {
    return on_create_org_alias(alias, instance_url, known_orgs, probe);
  }
  using Containers =
      std::expected<std::vector<app_ports::FlsContainerOption>, app_ports::WorkflowError>;
  // By default this succeeds with no container options.
  std::function<Containers(const comparison::ComparisonSession&,
                           const std::set<metadata_types::ComponentKey>&,
                           const concurrency::CancellationProbe&)>
      on_match_fls = [](const comparison::ComparisonSession&,
                        const std::set<metadata_types::ComponentKey>&,
                        const concurrency::CancellationProbe&) -> Containers {
    return std::vector<app_ports::FlsContainerOption>{};
  };
  using Tests = std::expected<std::vector<app_ports::TestCandidate>, app_ports::WorkflowError>;
  // By default this succeeds with no test candidates.
  std::function<Tests(const comparison::ComparisonSession&,
                      const std::set<metadata_types::ComponentKey>&,
                      const concurrency::CancellationProbe&)>
      on_list_apex_tests = [](const comparison::ComparisonSession&,
                              const std::set<metadata_types::ComponentKey>&,
                              const concurrency::CancellationProbe&) -> Tests {
    return std::vector<app_ports::TestCandidate>{};
  };

  Deployed
  run_deployment(std::shared_ptr<comparison::ComparisonSession> session,
                 const std::set<metadata_types::ComponentKey>& selection, domain::FlsMode fls_mode,
                 const std::optional<std::set<documents::PermissionComponentKey>>& containers,
                 domain::DeployMode deploy_mode,
                 const std::optional<std::vector<std::string>>& tests,
                 const concurrency::CancellationProbe& probe) const override {
    // The session is taken by value and moved on into the script.
    return on_run_deployment(std::move(session), selection, fls_mode, containers, deploy_mode,
                             tests, probe);
  }
  Containers match_fls_containers(const comparison::ComparisonSession& session,
                                  const std::set<metadata_types::ComponentKey>& selection,
                                  const concurrency::CancellationProbe& probe) const override {
    return on_match_fls(session, selection, probe);
  }
  Tests list_apex_tests(const comparison::ComparisonSession& session,
                        const std::set<metadata_types::ComponentKey>& selection,
                        const concurrency::CancellationProbe& probe) const override {
    return on_list_apex_tests(session, selection, probe);
  }
  using Planned = std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>;
  std::function<Planned(const comparison::ComparisonSession&,
                        const std::set<metadata_types::ComponentKey>&,
                        const concurrency::CancellationProbe&)>
      on_plan_target_fix = [](const comparison::ComparisonSession&,
                              const std::set<metadata_types::ComponentKey>&,
                              const concurrency::CancellationProbe&) -> Planned {
    // By default planning succeeds with a default-constructed plan, while applying a fix fails.
    return bundle_transfer::TargetFixPlan{};
  };
  using Fixed = std::expected<bundle_transfer::TargetFixResult, app_ports::WorkflowError>;
  std::function<Fixed(const comparison::ComparisonSession&,
                      const std::vector<bundle_transfer::TargetFinding>&,
                      const std::set<std::size_t>&, const concurrency::CancellationProbe&)>
      on_apply_target_fix = [](const comparison::ComparisonSession&,
                               const std::vector<bundle_transfer::TargetFinding>&,
                               const std::set<std::size_t>&,
                               const concurrency::CancellationProbe&) -> Fixed {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "Target fixes are not scripted."));
  };
  Planned plan_target_fix(const comparison::ComparisonSession& session,
                          const std::set<metadata_types::ComponentKey>& selection,
                          const concurrency::CancellationProbe& probe) const override {
    return on_plan_target_fix(session, selection, probe);
  }
  Fixed apply_target_fix(const comparison::ComparisonSession& session,
                         const std::vector<bundle_transfer::TargetFinding>& findings,
                         const std::set<std::size_t>& chosen,
                         const concurrency::CancellationProbe& probe) const override {
    return on_apply_target_fix(session, findings, chosen, probe);
  }
  Deployed quick_deploy(const packaging::ValidatedDeployment& validated,
                        const concurrency::CancellationProbe& probe) const override {
    return on_quick_deploy(validated, probe);
  }

  using Prepared = std::expected<std::shared_ptr<const org_preparation::PreparationPlan>,
                                 app_ports::WorkflowError>;
  // Inspect when the flag is false, apply when it is true.
  std::function<Prepared(bool, std::string_view, std::string_view,
                         const concurrency::CancellationProbe&)>
      on_prepare_orgs = [](bool, std::string_view, std::string_view,
                           const concurrency::CancellationProbe&) -> Prepared {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "Preparations are not scripted."));
  };
  // Preview and perform share one script, told apart by its first argument: false here, true in
  // `perform_org_preparation`.
  Prepared preview_org_preparation(std::string_view source, std::string_view target,
                                   const concurrency::CancellationProbe& probe) const override {
    return on_prepare_orgs(false, source, target, probe);
  }
  Prepared perform_org_preparation(std::string_view source, std::string_view target,
                                   const concurrency::CancellationProbe& probe) const override {
    return on_prepare_orgs(true, source, target, probe);
  }
};

// Remembers in memory and counts saves.
class MemoryStore final : public endpoint_memory::EndpointMemoryStore {
 public:
  // The interface methods are const, so the counters and contents are `mutable`. They are guarded
  // by the same mutex that `save` uses.
  endpoint_memory::RememberedEndpoints load() const override {
    std::scoped_lock lock(mutex_);
    ++loads;
    return stored;
  }
  std::expected<void, endpoint_memory::EndpointMemoryWriteError>
  save(const endpoint_memory::RememberedEndpoints& endpoints) const override {
    std::scoped_lock lock(mutex_);
    // `stored` keeps only the latest value, while `saves` keeps every write in order. A save never
    // fails.
    stored = endpoints;
    saves.push_back(endpoints);
    return {};
  }

  // Left public so tests can read the counters and history directly; readers should take `mutex_`
  // if engine threads may still be saving.
  mutable std::mutex mutex_;
  mutable endpoint_memory::RememberedEndpoints stored;
  mutable std::vector<endpoint_memory::RememberedEndpoints> saves;
  mutable int loads = 0;
};

// What the listener received, in order.
struct Delivery {
  StateKind kind;
  // The listener keeps the notification's state pointer, so each delivered state stays alive for
  // later assertions.
  std::shared_ptr<const WorkflowState> state;
  std::optional<ActiveOperation> active;
};

inline domain::AuthorizedOrg org(std::string alias, std::string username = "",
                                 std::string org_id = "") {
  domain::AuthorizedOrg entry;
  // Copied, not moved: the two lines below still read `alias`.
  entry.alias = alias;
  entry.username = username.empty() ? alias + "@example.com" : std::move(username);
  entry.org_id = org_id.empty() ? "00D" + alias : std::move(org_id);
  return entry;
}

inline Endpoint org_request(std::string alias) {
  // Only the alias is set; the other three fields stay empty.
  return OrgEndpoint{std::move(alias), "", "", {}};
}

inline cli::catalogs::ListedComponent listed(std::string name) {
  // The name is used for both of the first two fields, with origin `Own`.
  return {name, name, cli::catalogs::ComponentOrigin::Own};
}

// A comparison whose clean-up appends its name to `log` and fails while `failures` > 0.
struct ScriptedComparison {
  std::shared_ptr<comparison::ComparisonSession> session;
  std::shared_ptr<int> failures;
};

inline ScriptedComparison comparison(std::uint64_t id,
                                     std::shared_ptr<std::vector<std::string>> log,
                                     int failures = 0, std::string text = "Disk busy") {
  // The counter is shared between the release callback and the returned struct, so a test can
  // change how many failures are left after building the comparison.
  auto remaining = std::make_shared<int>(failures);
  auto session = std::make_shared<comparison::ComparisonSession>(
      comparison::ComparisonContents{.session_number = id},
      comparison::WorkspaceRelease{
          nullptr, [id, log, remaining, text]() -> std::optional<app_ports::WorkflowError> {
            // Every attempt is logged, failed ones included. With id 7 and `failures` 2, the first
            // two releases log "cleanup 7" and return "Disk busy". The third logs again and
            // succeeds.
            log->push_back("cleanup " + std::to_string(id));
            if (*remaining > 0) {
              --*remaining;
              return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
            }
            return std::nullopt;
          }});
  return {session, remaining};
}

// Every executor is manual, so nothing the engine queues runs until the test calls `drain()` or
// `run_next()`. The UI-thread check, the store and the listener are all under the test's control.
struct Harness {
  std::shared_ptr<ScriptedApp> app = std::make_shared<ScriptedApp>();
  std::shared_ptr<ManualExecutor> ui = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> background = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> cleanup = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> org_refresh = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> fallback = std::make_shared<ManualExecutor>();
  std::shared_ptr<MemoryStore> memory = std::make_shared<MemoryStore>();
  // The engine's UI-thread check reads this flag, and tests flip it to act as the UI thread or
  // not.
  std::shared_ptr<bool> on_ui_thread = std::make_shared<bool>(false);
  std::shared_ptr<std::vector<Delivery>> deliveries = std::make_shared<std::vector<Delivery>>();
  std::shared_ptr<WorkflowEngine> engine;

  Harness() {
    // The lambda captures a copy of the shared pointer, not `this`, so the check does not depend
    // on where the Harness object lives.
    auto on_ui = on_ui_thread;
    engine = build_workflow_engine(WorkflowBuilder(app, background, ui)
                                       .with_cleanup_executor(cleanup)
                                       .with_org_refresh_executor(org_refresh)
                                       .with_ui_thread_check([on_ui] { return *on_ui; })
                                       .with_endpoint_memory(memory),
                                   EngineOptions{fallback, nullptr});
    auto sink = deliveries;
    // Appends without a lock. With manual executors, deliveries happen on whichever thread drains,
    // which in these tests is the test's own thread.
    engine->subscribe_state_listener([sink](const StateNotification& notification) {
      sink->push_back(
          {notification.state->kind(), notification.state, notification.active_operation});
    });
  }

  ~Harness() {
    // This runs before the members are destroyed. Once the queues hold no tasks, the engine is
    // freed when its member goes.
    for (const auto& executor : {ui, background, cleanup, org_refresh, fallback}) {
      executor->discard_pending();
    }
  }
  // A copy would share the same engine and executors, and either destructor would discard the
  // other's queued work.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Runs every queued task of every executor until all are idle, clean-up first, then work,
  // the org-refresh executor and the UI dispatcher, as the workers would interleave them.
  void drain() {
    bool ran = true;
    while (ran) {
      // `||` stops at the first executor that ran a task, so each pass runs one task and the next
      // pass starts again from clean-up. Queued clean-up therefore always goes before other work.
      // The loop ends only after a pass finds all five queues empty.
      ran = cleanup->run_next() || background->run_next() || org_refresh->run_next() ||
            fallback->run_next() || ui->run_next();
    }
  }

  std::shared_ptr<const WorkflowState> state() { return engine->published_state(); }
  StateKind kind() { return state()->kind(); }
  // `std::get` throws `std::bad_variant_access` when the published state holds a different
  // alternative. The same holds for `selecting()`.
  const ErrorState& error() { return std::get<ErrorState>(state()->content); }
  const SelectingState& selecting() { return std::get<SelectingState>(state()->content); }
  OperationId generation() {
    // Read under the engine's own lock, so the value matches the engine's state at that moment.
    return engine->with_locked_state([](EngineState& s) { return s.generation; });
  }
  std::vector<StateKind> delivered_kinds() const {
    std::vector<StateKind> kinds;
    for (const Delivery& delivery : *deliveries) {
      kinds.push_back(delivery.kind);
    }
    return kinds;
  }

  // Loads the given org list to the selection screen and forgets what was delivered.
  void load_orgs(std::vector<domain::AuthorizedOrg> orgs) {
    // The list is captured by value, so the script stays valid after this call returns.
    app->on_list_orgs = [orgs](const concurrency::CancellationProbe&) { return orgs; };
    engine->begin_load_orgs();
    drain();
    // Later assertions see only what happens after the selection screen was reached.
    deliveries->clear();
  }
};

} // namespace quillmark::workflow::testing
