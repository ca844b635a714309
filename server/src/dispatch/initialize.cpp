// The `initialize` request: checks the client, opens the session log, builds the application
// and the workflow, starts the workers and moves the server to running.
#include "dispatch/initialize.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dispatch/session_log.h"
#include "dispatch/state_notifications.h"
#include "json/json.h"
#include "logging/log_level.h"

namespace quillmark::server {
namespace {

using json::Json;

std::unexpected<protocol::RpcError> fail(std::int64_t code, std::string message) {
  return std::unexpected(protocol::RpcError{code, std::move(message)});
}

std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number_unsigned()) {
    return value->get<std::uint64_t>();
  }
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// The workspace root as an absolute path, resolved once against the folder the server started
// in: git resolves a relative path against the repository it runs in, so a relative root would
// put temporary worktrees inside the user's repository, and the reported log path would name a
// place only this process can find. Made lexically normal as the workspace location is; kept as
// given when the current folder cannot be read.
std::filesystem::path absolute_workspace_root(const std::string& given) {
  std::error_code error;
  std::filesystem::path root = std::filesystem::absolute(given, error);
  if (error) {
    return given;
  }
  root = root.lexically_normal();
  if (root.has_relative_path() && !root.has_filename()) {
    root = root.parent_path();
  }
  return root;
}

// Closes a workflow that was built when a later step of `initialize` fails, so its listeners
// and executors are released and no queue handle outlives the request.
class CloseUnlessKept {
 public:
  explicit CloseUnlessKept(std::shared_ptr<workflow::Workflow>& workflow) : workflow_(workflow) {}
  CloseUnlessKept(const CloseUnlessKept&) = delete;
  CloseUnlessKept& operator=(const CloseUnlessKept&) = delete;
  ~CloseUnlessKept() {
    if (!kept_ && workflow_) {
      workflow_->close_workflow();
    }
  }
  void keep() { kept_ = true; }

 private:
  std::shared_ptr<workflow::Workflow>& workflow_;
  bool kept_ = false;
};

} // namespace

std::expected<json::Json, protocol::RpcError> initialize(ServerContext& context,
                                                         const json::Json& params) {
  {
    std::lock_guard lock(context.state_mutex);
    if (std::holds_alternative<RunningServer>(context.state)) {
      return fail(protocol::kRequestRefused, "The server is already initialized.");
    }
    if (std::holds_alternative<ShutDown>(context.state)) {
      return fail(protocol::kRequestRefused, "The server has shut down.");
    }
  }

  const auto protocol_version = non_negative_integer(json::find_member(params, "protocolVersion"));
  if (!protocol_version) {
    return fail(protocol::kInvalidParams, "initialize requires a numeric protocolVersion.");
  }
  if (*protocol_version != kProtocolVersion) {
    return fail(protocol::kRequestRefused,
                fmt::format("Incompatible protocol version {}; server speaks {}.",
                            *protocol_version, kProtocolVersion));
  }
  // A path is cut at its first NUL byte by every system call: the session log would land in
  // a folder other than the one reported.
  const Json* root = json::find_member(params, "workspaceRoot");
  if (root == nullptr || !root->is_string() || root->get_ref<const std::string&>().empty() ||
      root->get_ref<const std::string&>().find('\0') != std::string::npos) {
    return fail(protocol::kInvalidParams, "initialize requires a workspaceRoot string.");
  }
  const std::filesystem::path workspace_root = absolute_workspace_root(root->get<std::string>());

  const Json* capabilities = json::find_member(params, "capabilities");
  const Json* progress =
      capabilities != nullptr ? json::find_member(*capabilities, "progress") : nullptr;
  const bool progress_requested =
      progress != nullptr && progress->is_boolean() && progress->get<bool>();
  auto reporter = context.services.progress_reporter_factory(
      progress_requested ? std::optional(context.outgoing) : std::nullopt);

  logging::LogLevel level = logging::LogLevel::Standard;
  if (const Json* log =
          capabilities != nullptr ? json::find_member(*capabilities, "log") : nullptr) {
    const auto parsed = log->is_string()
                            ? logging::parse_log_level(log->get_ref<const std::string&>())
                            : std::nullopt;
    if (!parsed) {
      return fail(protocol::kInvalidParams,
                  "capabilities.log must be one of off, standard, detailed.");
    }
    level = *parsed;
  }

  auto session_log = open_session_log(workspace_root, level);
  AppServices services =
      context.services.app_factory(workspace_root, reporter, session_log->logger());
  session_log->log_session_started(static_cast<std::uint32_t>(kProtocolVersion));

  auto ui_dispatcher = spawn_worker();
  auto background = spawn_worker();
  auto cleanup = spawn_worker();
  auto org_refresh = spawn_worker();

  std::shared_ptr<workflow::Workflow> workflow;
  CloseUnlessKept close_on_failure(workflow);
  workflow = context.services.build_workflow(
      workflow::WorkflowBuilder(services.app, background, ui_dispatcher)
          .with_cleanup_executor(cleanup)
          .with_org_refresh_executor(org_refresh)
          .with_ui_thread_check(make_ui_dispatcher_check(ui_dispatcher))
          .with_progress_reporter(reporter)
          .with_session_logger(session_log->logger())
          .with_cli_response_cache(services.cli_response_cache)
          .with_endpoint_memory(services.endpoint_memory));
  auto registration = subscribe_state_listener(workflow, context.outgoing,
                                               context.services.serialize_workflow_state);

  Json result = Json::object();
  result["serverVersion"] = kServerVersion;
  result["protocolVersion"] = kProtocolVersion;
  result["capabilities"] = Json::object();
  result["capabilities"]["progress"] = progress_requested;
  result["log"] = serialize_log_settings(*session_log);

  std::lock_guard lock(context.state_mutex);
  context.state = RunningServer{.workflow = workflow,
                                .session_log = std::move(session_log),
                                .registration = std::move(registration),
                                .ui_dispatcher = std::move(ui_dispatcher),
                                .background_executor = std::move(background),
                                .cleanup_executor = std::move(cleanup),
                                .org_refresh_executor = std::move(org_refresh)};
  close_on_failure.keep();
  return result;
}

} // namespace quillmark::server
