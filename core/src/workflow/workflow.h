// The workflow engine as the server sees it: its operations, the records they take and give,
// its executors and its state listeners.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/deploy_mode.h"
#include "domain/fls_mode.h"
#include "domain/permission_container_kind.h"
#include "json/json.h"
#include "metadata_types/component_key.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::app {
class AppFacade;
}
namespace quillmark::cli {
class CliResponseCache;
}
namespace quillmark::endpoint_memory {
class EndpointMemoryStore;
}
namespace quillmark::logging {
class SessionLogger;
}
namespace quillmark::progress {
class ProgressReporter;
}

namespace quillmark::workflow {

using OperationId = std::uint64_t;

// A unit of work posted to an executor; run once.
using Task = std::move_only_function<void()>;

class Executor {
 public:
  virtual ~Executor() = default;
  // std::nullopt when the task was accepted; the same task when it was refused.
  virtual std::optional<Task> execute(Task task) = 0;
};

// Answers whether the calling thread is the UI dispatcher's.
using UiThreadCheck = std::function<bool()>;

// The published, immutable snapshot of the workflow; defined with the engine.
struct WorkflowState;

struct ActiveOperation {
  OperationId operation_id;
  std::string kind; // the operation kind's wire name, such as "compare"
};

struct StateNotification {
  std::shared_ptr<const WorkflowState> state;
  std::optional<ActiveOperation> active_operation;
};

using StateListener = std::function<void(const StateNotification&)>;

using domain::DeployMode;
using domain::FlsMode;
using domain::PermissionContainerKind;

// How layouts are compared: as whole documents or element by element.
enum class LayoutMode : std::uint8_t { Whole, Elements };

enum class BranchKind : std::uint8_t { Local, Remote };

struct GitBranch {
  std::string name;
  BranchKind kind = BranchKind::Local;
  std::optional<std::string> remote; // present exactly for a remote branch
  std::optional<std::string> base;
  bool is_current = false;
  bool create = false;

  friend bool operator==(const GitBranch&, const GitBranch&) = default;
};

// An org side as a request names it: the alias; the org's other details stay empty until the
// org catalogue fills them.
struct OrgEndpoint {
  std::string alias;
  std::string username;
  std::string org_id;
  std::optional<std::string> instance_url;

  friend bool operator==(const OrgEndpoint&, const OrgEndpoint&) = default;
};

struct GitEndpoint {
  std::filesystem::path repository;
  GitBranch branch;

  friend bool operator==(const GitEndpoint&, const GitEndpoint&) = default;
};

using Endpoint = std::variant<OrgEndpoint, GitEndpoint>;

struct PermissionContainerRef {
  PermissionContainerKind kind;
  std::string api_name;

  friend bool operator==(const PermissionContainerRef&, const PermissionContainerRef&) = default;
  friend std::strong_ordering operator<=>(const PermissionContainerRef&,
                                          const PermissionContainerRef&) = default;
};

struct TargetHealthFix {
  std::set<std::uint64_t> findings; // never empty

  friend bool operator==(const TargetHealthFix&, const TargetHealthFix&) = default;
};
struct TargetHealthRecheck {
  friend bool operator==(const TargetHealthRecheck&, const TargetHealthRecheck&) = default;
};
struct TargetHealthDeploy {
  friend bool operator==(const TargetHealthDeploy&, const TargetHealthDeploy&) = default;
};
using TargetHealthAction = std::variant<TargetHealthFix, TargetHealthRecheck, TargetHealthDeploy>;

using ComponentKeySet = std::set<metadata_types::ComponentKey>;

struct ExportSessionParams {
  std::string path;
  std::optional<std::set<std::string>> current_selection;
  std::optional<ComponentKeySet> selected;
  std::optional<FlsMode> fls_mode; // present exactly when `selected` is
  std::optional<std::vector<std::string>> tests;
  std::optional<std::set<PermissionContainerRef>> containers;

  friend bool operator==(const ExportSessionParams&, const ExportSessionParams&) = default;
};

enum class ComponentEditErrorKind : std::uint8_t {
  NotInComparison = 0,
  NotWholeDocument = 1,
  NotDeployable = 2,
  TooLong = 3,
  UnsafePath = 4,
  NoContent = 5,
  SessionClosed = 6,
  Failure = 7,
};

// A refused edit of a component body, with the user's sentence for it.
struct ComponentEditError {
  ComponentEditErrorKind kind;
  std::string text;
};

struct NoActiveComparisonSession {};

using SetComponentBodyError = std::variant<NoActiveComparisonSession, ComponentEditError>;

// The report of a repository inspection or initialisation, answered to the client unchanged.
using GitRepositoryReport = json::Json;

struct WorkflowSnapshot {
  std::shared_ptr<const WorkflowState> state;
  std::optional<ActiveOperation> active_operation;
};

// Operations that begin work return the id of the operation they began, or std::nullopt when
// they began none (the workflow is closed or refuses the request in its present state).
class Workflow {
 public:
  virtual ~Workflow() = default;

  // Cancels the running operation, drops every state listener and runs pending clean-up;
  // never fails, and a second call does nothing more.
  virtual void close_workflow() = 0;
  // Registers the listener unless the workflow is closed; the id advances either way.
  virtual std::uint64_t subscribe_state_listener(StateListener listener) = 0;
  // Secrets redacted, at most 65,536 characters.
  virtual std::string sanitize_message(std::string_view text) const = 0;

  virtual std::optional<OperationId> begin_load_orgs() = 0;
  virtual std::optional<OperationId> begin_new_comparison() = 0;
  virtual std::optional<OperationId> select_source_endpoint(Endpoint endpoint) = 0;
  virtual void select_target_endpoint(Endpoint endpoint) = 0;
  virtual std::optional<OperationId>
  select_metadata_type(metadata_types::MetadataType type,
                       std::set<std::string> current_selection) = 0;
  virtual std::optional<OperationId> begin_compare(std::set<std::string> current_selection,
                                                   LayoutMode layout_mode,
                                                   bool allow_best_effort_on_production,
                                                   bool retry_unexpected_errors_alone) = 0;
  virtual std::optional<OperationId> begin_deploy(ComponentKeySet selected, FlsMode fls_mode,
                                                  DeployMode deploy_mode) = 0;
  virtual std::optional<OperationId> confirm_target_health(TargetHealthAction action) = 0;
  virtual std::optional<OperationId> confirm_tests(std::vector<std::string> tests,
                                                   std::optional<DeployMode> deploy_mode) = 0;
  virtual std::optional<OperationId>
  confirm_fls_containers(std::set<PermissionContainerRef> containers,
                         std::optional<DeployMode> deploy_mode) = 0;
  virtual std::optional<OperationId> begin_quick_deploy() = 0;
  virtual std::optional<OperationId> go_back() = 0;
  virtual void back_to_review() = 0;
  virtual std::optional<OperationId> begin_import_session(std::string path) = 0;
  virtual std::optional<OperationId> begin_import_manifest(std::string path) = 0;
  virtual std::optional<OperationId> inspect_org_preparation() = 0;
  virtual std::optional<OperationId> apply_org_preparation() = 0;
  virtual std::optional<OperationId> begin_create_org_alias(bool target_side, std::string alias,
                                                            std::string instance_url) = 0;

  // True when the workflow is open and the id is absent or the current operation's.
  virtual bool cancel_operation(std::optional<OperationId> operation_id) = 0;
  virtual WorkflowSnapshot get_workflow_state() = 0;
  virtual std::shared_ptr<const WorkflowState> published_state() = 0;
  // True when the body was stored, false when an absent body cleared it.
  virtual std::expected<bool, SetComponentBodyError>
  set_component_body(std::uint64_t session_id, const metadata_types::ComponentKey& key,
                     std::optional<std::string> body) = 0;
  // Each failure is the user's sentence.
  virtual std::expected<void, std::string> export_session_file(const std::string& path,
                                                               ExportSessionParams params) = 0;
  virtual std::expected<void, std::string>
  export_manifest(const std::string& path, std::set<std::string> current_selection) = 0;
  virtual std::expected<void, std::string> clear_manifest_selection() = 0;
  // Run on the calling thread; failures are reported inside the report.
  virtual GitRepositoryReport run_init_git_repo(const std::filesystem::path& repository) = 0;
  virtual GitRepositoryReport run_inspect_git_repo(const std::filesystem::path& repository) = 0;
};

// What the workflow is built from. The three members given at creation are required; every
// other member keeps its default when no setter set it.
struct WorkflowBuilder {
  WorkflowBuilder(std::shared_ptr<app::AppFacade> app,
                  std::shared_ptr<Executor> background_executor,
                  std::shared_ptr<Executor> ui_dispatcher)
      : app(std::move(app)), background_executor(std::move(background_executor)),
        ui_dispatcher(std::move(ui_dispatcher)) {}

  std::shared_ptr<app::AppFacade> app;
  std::shared_ptr<Executor> background_executor;
  std::shared_ptr<Executor> ui_dispatcher;
  std::shared_ptr<Executor> cleanup_executor;
  std::shared_ptr<Executor> org_refresh_executor;
  UiThreadCheck ui_thread_check;
  std::shared_ptr<progress::ProgressReporter> progress_reporter;
  std::shared_ptr<logging::SessionLogger> session_logger;
  std::shared_ptr<cli::CliResponseCache> cli_response_cache;
  std::shared_ptr<endpoint_memory::EndpointMemoryStore> endpoint_memory;

  WorkflowBuilder with_cleanup_executor(std::shared_ptr<Executor> executor) && {
    cleanup_executor = std::move(executor);
    return std::move(*this);
  }
  WorkflowBuilder with_org_refresh_executor(std::shared_ptr<Executor> executor) && {
    org_refresh_executor = std::move(executor);
    return std::move(*this);
  }
  WorkflowBuilder with_ui_thread_check(UiThreadCheck check) && {
    ui_thread_check = std::move(check);
    return std::move(*this);
  }
  WorkflowBuilder with_progress_reporter(std::shared_ptr<progress::ProgressReporter> reporter) && {
    progress_reporter = std::move(reporter);
    return std::move(*this);
  }
  WorkflowBuilder with_session_logger(std::shared_ptr<logging::SessionLogger> logger) && {
    session_logger = std::move(logger);
    return std::move(*this);
  }
  WorkflowBuilder with_cli_response_cache(std::shared_ptr<cli::CliResponseCache> cache) && {
    cli_response_cache = std::move(cache);
    return std::move(*this);
  }
  WorkflowBuilder
  with_endpoint_memory(std::shared_ptr<endpoint_memory::EndpointMemoryStore> store) && {
    endpoint_memory = std::move(store);
    return std::move(*this);
  }
};

} // namespace quillmark::workflow
