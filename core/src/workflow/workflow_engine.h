// The workflow engine: operations with ids, clean-up before work, background work with
// cancellation, completions on the UI dispatcher, and immutable published states.
//
// Threads: requests arrive on the server's main thread; work runs on the background executor;
// completions and state deliveries run one at a time on the UI dispatcher; clean-up runs on
// the cleanup executor (or a fallback thread); the external-key check on the org-refresh
// executor. The state lock is never held while the AppFacade, a continuation, a clean-up,
// the probe factory or a listener runs. The endpoint save lock is taken before the state lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_facade.h"
#include "app_ports/workflow_error.h"
#include "workflow/engine_state.h"
#include "workflow/manifest_application.h"
#include "workflow/operation_probe.h"
#include "workflow/workflow.h"
#include "workflow/workflow_state.h"

namespace quillmark::workflow {

// What the server never sets; tests and special hosts do.
struct EngineOptions {
  // Runs clean-up that an executor refused or that would run on the UI dispatcher; the
  // default starts one "tideloom-cleanup-fallback" thread per task.
  std::shared_ptr<Executor> fallback_runner;
  CancellationProbeFactory probe_factory;
};

// A collected state notification: the snapshot, the active operation, the revision it was
// collected at, and the listeners registered at that moment.
struct Notification {
  std::shared_ptr<const WorkflowState> state;
  std::optional<ActiveOperation> active_operation;
  std::uint64_t revision = 0;
  std::vector<std::shared_ptr<StateListener>> listeners;
};

// A begun operation: its id and the comparisons to clean before its continuation runs.
struct BegunOperation {
  OperationId id = 0;
  ComparisonList cleanup_batch;
};

struct CleanupOutcome {
  // The comparisons whose clean-up failed, in the order tried.
  ComparisonList remaining;
  // The first failure, with the non-blank texts of later failures appended.
  std::optional<app_ports::WorkflowError> failure;
};

// What one step of the deploy road hands to the next: the comparison, the chosen keys and
// modes, and the tests and containers chosen so far.
struct DeployStep {
  std::shared_ptr<comparison::ComparisonSession> session;
  ComponentKeySet selected;
  FlsMode fls_mode{};
  DeployMode deploy_mode{};
  std::optional<std::vector<std::string>> apex_tests;
  std::optional<std::set<PermissionContainerRef>> containers;
};

// What an import hands its completion: the checked selection (none: the selection stays), the
// listings it loaded, its findings, and for a session file the deployment choices to keep.
struct ImportOutcome {
  std::optional<domain::SelectionMap> selection;
  ListingCache loaded;
  std::vector<std::string> findings;
  std::optional<PendingScenario> scenario;
};

// Background work: gets the operation's probe.
using Work = std::move_only_function<void(const concurrency::CancellationProbe&)>;

class WorkflowEngine final : public Workflow, public std::enable_shared_from_this<WorkflowEngine> {
 public:
  WorkflowEngine(WorkflowBuilder builder, EngineOptions options);

  // --- The server's interface.
  void close_workflow() override;
  std::uint64_t subscribe_state_listener(StateListener listener) override;
  std::string sanitize_message(std::string_view text) const override;
  std::optional<OperationId> begin_load_orgs() override;
  std::optional<OperationId> begin_new_comparison() override;
  std::optional<OperationId> select_source_endpoint(Endpoint endpoint) override;
  void select_target_endpoint(Endpoint endpoint) override;
  std::optional<OperationId> select_metadata_type(metadata_types::MetadataType type,
                                                  std::set<std::string> current_selection) override;
  std::optional<OperationId> begin_compare(std::set<std::string> current_selection,
                                           LayoutMode layout_mode,
                                           bool allow_best_effort_on_production,
                                           bool retry_unexpected_errors_alone) override;
  std::optional<OperationId> begin_deploy(ComponentKeySet selected, FlsMode fls_mode,
                                          DeployMode deploy_mode) override;
  std::optional<OperationId> confirm_target_health(TargetHealthAction action) override;
  std::optional<OperationId> confirm_tests(std::vector<std::string> tests,
                                           std::optional<DeployMode> deploy_mode) override;
  std::optional<OperationId> confirm_fls_containers(std::set<PermissionContainerRef> containers,
                                                    std::optional<DeployMode> deploy_mode) override;
  std::optional<OperationId> begin_quick_deploy() override;
  std::optional<OperationId> go_back() override;
  void back_to_review() override;
  std::optional<OperationId> begin_import_session(std::string path) override;
  std::optional<OperationId> begin_import_manifest(std::string path) override;
  std::optional<OperationId> inspect_org_preparation() override;
  std::optional<OperationId> apply_org_preparation() override;
  std::optional<OperationId> begin_create_org_alias(bool target_side, std::string alias,
                                                    std::string instance_url) override;
  bool cancel_operation(std::optional<OperationId> operation_id) override;
  WorkflowSnapshot get_workflow_state() override;
  std::shared_ptr<const WorkflowState> published_state() override;
  std::expected<bool, SetComponentBodyError>
  set_component_body(std::uint64_t session_id, const metadata_types::ComponentKey& key,
                     std::optional<std::string> body) override;
  std::expected<void, std::string> export_session_file(const std::string& path,
                                                       ExportSessionParams params) override;
  std::expected<void, std::string>
  export_manifest(const std::string& path, std::set<std::string> current_selection) override;
  std::expected<void, std::string> clear_manifest_selection() override;
  GitRepositoryReport run_init_git_repo(const std::filesystem::path& repository) override;
  GitRepositoryReport run_inspect_git_repo(const std::filesystem::path& repository) override;

  // --- Endpoint requests with the chaining of the remembered-endpoint restore: a chained
  // request proceeds only while the given load's id is current and saves nothing.
  std::optional<OperationId> select_source(domain::Endpoint endpoint,
                                           std::optional<OperationId> chained_to);
  void select_target(domain::Endpoint endpoint, std::optional<OperationId> chained_to);

  // --- The operation lifecycle, shared by every operation.

  // Runs `inspect` with the state locked.
  template <typename Inspect>
  auto with_locked_state(Inspect&& inspect) {
    std::scoped_lock lock(state_mutex_);
    return inspect(state_);
  }

  // Refused (none) when closed, or when `expected_id` is given and no longer current.
  // Supersedes the running operation: its token is set, so its probe answers cancelled.
  std::optional<BegunOperation> begin_operation(OperationKind kind, bool collect_comparisons,
                                                bool take_deferred,
                                                std::optional<OperationId> expected_id);
  // Cleans the batch first (on the cleanup executor), then runs the continuation if the
  // operation is still current; a failed clean-up fails the operation instead.
  void spawn_after_cleanup(BegunOperation begun, Task continuation);
  // Offers the task to the executor, then the fallback runner, then runs it here; never
  // runs it on the UI dispatcher's thread while a fallback thread can take it.
  void run_with_fallback(Executor& executor, Task task);
  // Hands the work to the background executor with the operation's probe; an escaping
  // failure fails the operation, and so does a refusal, with `refusal_text` when given.
  void submit_work(OperationId id, Work work,
                   std::optional<std::string_view> refusal_text = std::nullopt);
  // Posts a completion to the UI dispatcher; when it refuses, the operation ends on the
  // error screen without a notification.
  void post_completion(OperationId id, Task completion);
  std::unique_ptr<concurrency::CancellationProbe> background_cancellation_probe(OperationId id);
  void fail_operation(OperationId id, app_ports::WorkflowError error,
                      std::shared_ptr<comparison::ComparisonSession> comparison = nullptr);
  void fail_undispatched_completion(OperationId id);
  // Locked. The common end of every completion.
  void finish_operation(EngineState& state);

  // --- Publication.
  Notification replace_published_state(EngineState& state, WorkflowState next);
  Notification collect_state_notification(EngineState& state);
  void post_state_notification(Notification notification);
  void deliver_state_notification(const Notification& notification);
  void publish_state(WorkflowState next);
  // The error screen with `message` and no details.
  void publish_error_screen(std::string_view message);
  WorkflowState build_workflow_view(
      const EngineState& state, std::optional<std::string> error_message,
      std::optional<ImportSummary> import_summary = std::nullopt,
      std::shared_ptr<const org_preparation::PreparationPlan> org_preparation = nullptr) const;
  void publish_error_message(std::string text);
  std::optional<Notification> refresh_selecting_view(EngineState& state);

  // --- Clean-up of temporary metadata.
  ComparisonList collect_comparisons_for_cleanup(EngineState& state, bool force);
  CleanupOutcome run_cleanup(const ComparisonList& comparisons);
  void retain_failed_cleanup(const CleanupOutcome& outcome);
  void surface_cleanup_failure(CleanupOutcome outcome, OperationId id);

  // --- Failure texts.
  struct FailureScreen {
    std::string message;
    std::optional<std::string> details;
  };
  // The message and details of the error screen; the caller logs the details.
  FailureScreen describe_failure_screen(const app_ports::WorkflowError& error) const;
  std::string describe_operation_failure(const app_ports::WorkflowError& error) const;
  // The error's text after redaction; not logged.
  std::string failure_details_text(const app_ports::WorkflowError& error) const;
  // The answer of a repository request: the success object, or the failure with its reason
  // (logged) and whether the folder could be initialised.
  GitRepositoryReport git_repository_report(
      const std::expected<app_ports::GitRepoStatus, app_ports::WorkflowError>& status,
      const std::filesystem::path& repository);

 private:
  bool is_current(const EngineState& state, OperationId id) const {
    return !state.closed && state.generation == id;
  }
  std::optional<ActiveOperation> active_operation(const EngineState& state) const;

  std::optional<OperationId> start_load_orgs(bool reload_source, bool take_deferred);
  // --- Org preparation.
  std::optional<OperationId> begin_prepare_orgs(bool apply);
  void prepare_orgs_work(OperationId id, bool apply, const std::string& source_alias,
                         const std::string& target_alias,
                         const concurrency::CancellationProbe& probe);
  void complete_prepare_orgs(OperationId id,
                             std::shared_ptr<const org_preparation::PreparationPlan> plan);
  void fail_prepare_orgs(OperationId id, std::string text);

  void load_orgs_work(OperationId id, bool reload_source,
                      const concurrency::CancellationProbe& probe);
  void complete_load_orgs(OperationId id, std::vector<domain::AuthorizedOrg> orgs);
  void reload_source_after_load(OperationId load_id);
  void restore_endpoints(OperationId load_id);
  void post_follow_up(Task follow_up);
  // Drops the cached listings and lists the source's components of the current type; a newly
  // chosen source also becomes the source and clears the selection. A record type has no
  // listing, so the operation ends at once. The listing's id, none when it ended at once.
  std::optional<OperationId> relist_source(BegunOperation begun, domain::Endpoint source,
                                           bool newly_chosen);
  void remember_current_endpoints();
  // Locked: makes the endpoint the target, or shows why it cannot be.
  Notification apply_target(EngineState& state, domain::Endpoint endpoint,
                            const std::optional<std::string>& git_refusal, bool& changed);
  void refresh_external_key_status();
  void run_external_key_check(std::pair<std::string, std::string> pair, std::uint64_t generation,
                              CancellationToken token);
  void post_external_key_result(std::uint64_t generation, ExternalKeyStatus status);

  std::optional<OperationId> load_components_for_type(domain::Endpoint source);
  // Publishes the busy state and lists the source's components of `type` after clean-up.
  void start_listing(BegunOperation begun, domain::Endpoint source,
                     metadata_types::MetadataType type, std::vector<domain::AuthorizedOrg> orgs,
                     std::optional<domain::Endpoint> target);
  void complete_listing(OperationId id, metadata_types::MetadataType type,
                        std::vector<cli::catalogs::ListedComponent> listed, bool source_is_org);
  void complete_back(OperationId id);
  // Keeps a finished comparison as the pending one and posts its completion; a comparison
  // whose operation is no longer current is discarded.
  void hand_over_comparison(OperationId id,
                            std::shared_ptr<comparison::ComparisonSession> comparison);
  void complete_compare(OperationId id, std::shared_ptr<comparison::ComparisonSession> comparison);

  void run_cleanup_after_cancel(ComparisonList batch, OperationId cancel_id);

  // --- The deploy road.
  // The test screen, the container screen or the deployment, whichever the step needs next.
  std::optional<OperationId> proceed_after_target_health(DeployStep step);
  // Begins operation `deploy`, shows the deploying screen and starts the deploy run.
  std::optional<OperationId> begin_deployment(DeployStep step);
  // What a failure escaping a step's work does: a deployment fails whatever happened meanwhile,
  // a listing step is first checked for staleness as its returned failures are.
  enum class EscapedFailure : std::uint8_t { FailsStep, DroppedWhenStale };
  // Hands a step's work to the background executor; a refusal fails the operation with
  // `refusal_text` after the comparison's clean-up.
  void submit_deploy_step(OperationId id, std::shared_ptr<comparison::ComparisonSession> session,
                          std::string_view refusal_text, EscapedFailure on_escape, Work work);
  // Cleans the comparison, adds what could not be removed to the error and fails the
  // operation naming the comparison.
  void fail_deploy_step(OperationId id,
                        const std::shared_ptr<comparison::ComparisonSession>& session,
                        app_ports::WorkflowError error);
  // A step cancelled part way may have changed the org already: what its cancellation carries
  // beside the cancelled text becomes the details of the cancelled screen, as long as that
  // screen is the one its own cancellation published.
  void amend_cancelled_screen(OperationId id, app_ports::WorkflowError error);
  // The operation was superseded or the workflow closed while the comparison is still the
  // active one: its successor owns the screen and the clean-up.
  bool stale_while_active(OperationId id,
                          const std::shared_ptr<comparison::ComparisonSession>& session);
  // Locked: whether a step's work may start; a deploy also takes over the comparison's clean-up.
  bool take_on_step(OperationId id, bool owns_cleanup);
  // Begins `listApexTests` or `matchFls`; the screen on show stays until the list arrives.
  std::optional<OperationId> begin_listing_step(OperationKind kind, DeployStep step);
  // The work of a listing step: `query` asks the facade and gives the completion that shows
  // the next screen; a failure fails the step unless a later operation took over meanwhile.
  using ListingQuery = std::move_only_function<std::expected<Task, app_ports::WorkflowError>(
      const concurrency::CancellationProbe&)>;
  void start_listing_step(OperationId id, std::shared_ptr<comparison::ComparisonSession> session,
                          ListingQuery query);
  void start_list_apex_tests(OperationId id, DeployStep step);
  void complete_list_apex_tests(OperationId id, DeployStep step,
                                std::vector<app_ports::TestCandidate> candidates);
  void start_match_fls(OperationId id, DeployStep step);
  void complete_match_fls(OperationId id, DeployStep step,
                          std::vector<app_ports::FlsContainerOption> containers);
  void start_deployment(OperationId id, DeployStep step);
  void complete_deployment(OperationId id, std::shared_ptr<comparison::ComparisonSession> session,
                           deploy_run::DeployRunResult summary);
  void complete_quick_deploy(OperationId id, deploy_run::DeployRunResult summary);

  // --- The target health check before product-bundle records are deployed, and the fix.
  // Runs the check after clean-up; a failure says how many records the comparison's fixes
  // deleted already. `refusals` are the refusal lines of the fix that ran just before.
  void start_target_health_check(OperationId id, DeployStep step, std::vector<std::string> refusals,
                                 bool recheck);
  std::expected<bundle_transfer::TargetFixPlan, app_ports::WorkflowError>
  check_target_health(const DeployStep& step, const concurrency::CancellationProbe& probe);
  std::uint64_t deleted_by_fixes_of(const comparison::ComparisonSession& session);
  void proceed_without_findings(OperationId id, DeployStep step);
  void publish_target_health(OperationId id, DeployStep step, bundle_transfer::TargetFixPlan plan,
                             std::vector<std::string> refusals);
  void start_target_fix(OperationId id, DeployStep step, bundle_transfer::TargetFixPlan plan,
                        std::set<std::size_t> chosen);
  std::vector<std::string> fix_refusal_lines(const bundle_transfer::TargetFixPlan& plan,
                                             const bundle_transfer::TargetFixResult& report) const;
  // Adds the fix to the comparison's ledger and the pending deployment's decision; the records
  // the comparison's fixes deleted so far.
  std::uint64_t record_target_fix(const comparison::ComparisonSession& session,
                                  const bundle_transfer::TargetFixResult& report,
                                  const std::vector<std::string>& lines);

  // --- A new org alias by browser login.
  void create_org_alias_work(OperationId id, bool target_side, const std::string& alias,
                             const std::string& instance_url,
                             const std::vector<domain::AuthorizedOrg>& known_orgs,
                             const concurrency::CancellationProbe& probe);
  // Shows the failure on the selection screen, not on the error screen: the user corrects the
  // alias or the URL there and tries again.
  void fail_org_alias_creation(OperationId id, const app_ports::WorkflowError& error);
  void complete_org_alias_creation(OperationId id, bool target_side, std::string alias,
                                   std::vector<domain::AuthorizedOrg> orgs);

  // --- Sessions and manifests.
  // The manifest import's work: the file read and resolved, then checked against the source.
  void run_import_manifest(OperationId id, std::filesystem::path path, domain::Endpoint source,
                           const concurrency::CancellationProbe& probe);
  // Locked: makes the resolved endpoints the two sides as the endpoint requests would, without
  // listing anything; the import that follows lists what it needs.
  std::optional<Notification> restore_session_endpoints(EngineState& state,
                                                        std::optional<domain::Endpoint> source,
                                                        std::optional<domain::Endpoint> target);
  void run_import_session(OperationId id, domain::SelectionMap manifest, PendingScenario scenario,
                          std::vector<std::string> warnings,
                          const concurrency::CancellationProbe& probe);
  // Posts the outcome or the failure text to the UI dispatcher.
  void post_import_result(OperationId id, std::expected<ImportOutcome, std::string> result);
  void complete_import(OperationId id, ImportOutcome outcome);
  void fail_import_session(OperationId id, std::string text);

  const std::shared_ptr<app::AppFacade> app_;
  const std::shared_ptr<Executor> background_;
  const std::shared_ptr<Executor> ui_;
  const std::shared_ptr<Executor> cleanup_;
  const std::shared_ptr<Executor> org_refresh_;
  const std::shared_ptr<Executor> fallback_;
  const UiThreadCheck ui_thread_check_;
  const CancellationProbeFactory probe_factory_;
  const std::shared_ptr<progress::ProgressReporter> progress_;
  const std::shared_ptr<logging::SessionLogger> logger_;
  const std::shared_ptr<cli::CliResponseCache> cli_cache_;
  const std::shared_ptr<endpoint_memory::EndpointMemoryStore> endpoint_memory_;

  // Serialises writes of the endpoint memory; taken before the state lock.
  std::mutex endpoint_save_mutex_;
  std::mutex state_mutex_;
  EngineState state_;
};

std::shared_ptr<WorkflowEngine> build_workflow_engine(WorkflowBuilder builder,
                                                      EngineOptions options = {});

// The server's entry: the engine with every default the builder leaves unset.
std::shared_ptr<Workflow> build_workflow(WorkflowBuilder builder);

} // namespace quillmark::workflow
