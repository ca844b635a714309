// The server's lifecycle state and what the serve loop hands to message handling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "dispatch/request_params.h"
#include "dispatch/session_log.h"
#include "dispatch/worker.h"
#include "protocol/envelopes.h"
#include "protocol/outgoing_queue.h"
#include "workflow/workflow.h"

namespace quillmark::server {

// What the composition root gives `initialize`.
struct AppServices {
  std::shared_ptr<app::AppFacade> app;
  std::shared_ptr<cli::CliResponseCache> cli_response_cache;
  std::shared_ptr<endpoint_memory::EndpointMemoryStore> endpoint_memory;
};

using AppFactory = std::function<AppServices(const std::filesystem::path& workspace_root,
                                             std::shared_ptr<progress::ProgressReporter>,
                                             std::shared_ptr<logging::SessionLogger>)>;

// Builds the progress reporter of a session: around the server's progress sink when the client
// asked for progress (the queue handle is then given), without a sink otherwise.
using ProgressReporterFactory = std::function<std::shared_ptr<progress::ProgressReporter>(
    std::optional<protocol::OutgoingSender> progress_queue)>;

using WorkflowFactory =
    std::function<std::shared_ptr<workflow::Workflow>(workflow::WorkflowBuilder)>;

// The state object of a published state, without `activeOperation`.
using StateSerializer =
    std::function<json::Json(const std::shared_ptr<const workflow::WorkflowState>&)>;

// The component source view of a component of the active comparison.
using ComponentSourceViewer = std::function<std::expected<json::Json, protocol::RpcError>(
    workflow::Workflow&, const ComponentRequest&)>;

// The services the server is composed with; the program's entry chooses the concrete ones.
struct ServerServices {
  AppFactory app_factory;
  ProgressReporterFactory progress_reporter_factory;
  WorkflowFactory build_workflow;
  StateSerializer serialize_workflow_state;
  ComponentSourceViewer component_source_view;
  RepositoryPathExpander expand_repository_path;
};

struct StateListenerRegistration {
  std::shared_ptr<workflow::Workflow> workflow;
  std::uint64_t listener_id;
};

struct RunningServer {
  std::shared_ptr<workflow::Workflow> workflow;
  std::shared_ptr<SessionLog> session_log;
  StateListenerRegistration registration;
  std::shared_ptr<Worker> ui_dispatcher;
  std::shared_ptr<Worker> background_executor;
  std::shared_ptr<Worker> cleanup_executor;
  std::shared_ptr<Worker> org_refresh_executor;
};

struct NotInitialized {};
struct ShutDown {};
using ServerState = std::variant<NotInitialized, RunningServer, ShutDown>;

struct ServerContext {
  ServerContext(protocol::OutgoingSender outgoing, ServerServices services)
      : outgoing(std::move(outgoing)), services(std::move(services)) {}

  protocol::OutgoingSender outgoing;
  ServerServices services;
  // Taken by the main thread only; worker tasks never take it, so joining workers under it
  // cannot deadlock.
  std::mutex state_mutex;
  ServerState state;
};

} // namespace quillmark::server
