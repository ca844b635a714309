// The services the process is composed with.
#include "main/server_services.h"

#include <nlohmann/json.hpp>

#include "dispatch/progress_notifications.h"
#include "main/unavailable_workflow.h"

namespace quillmark::server {

ServerServices make_server_services() {
  return ServerServices{
      .app_factory = [](const std::filesystem::path&, std::shared_ptr<progress::ProgressReporter>,
                        std::shared_ptr<logging::SessionLogger>) { return AppServices{}; },
      .progress_reporter_factory = make_session_progress_reporter,
      .build_workflow = [](workflow::WorkflowBuilder) { return make_unavailable_workflow(); },
      .serialize_workflow_state =
          [](const std::shared_ptr<const workflow::WorkflowState>&) {
            return unavailable_workflow_state_object();
          },
      .component_source_view = [](workflow::Workflow&, const ComponentRequest&)
          -> std::expected<json::Json, protocol::RpcError> {
        return std::unexpected(protocol::RpcError{
            protocol::kRequestRefused, "There is no active comparison session for this request."});
      },
      .expand_repository_path = [](std::string_view text) { return std::filesystem::path(text); },
  };
}

} // namespace quillmark::server
