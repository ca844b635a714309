// The services the process is composed with.
#include "main/server_services.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "dispatch/component_source.h"
#include "dispatch/progress_notifications.h"
#include "git/repo_path.h"
#include "main/composition_root.h"
#include "protocol/workflow_state_wire.h"
#include "workflow/workflow_engine.h"

namespace quillmark::server {

ServerServices make_server_services() {
  return ServerServices{
      // One response cache for the life of the process: every session's gateway and workflow
      // share it.
      .app_factory = make_app_factory(cli::new_cli_response_cache(), process_environment()),
      .progress_reporter_factory = make_session_progress_reporter,
      .build_workflow = workflow::build_workflow,
      .serialize_workflow_state =
          [](const std::shared_ptr<const workflow::WorkflowState>& state) {
            if (!state) {
              throw std::logic_error("The workflow published no state.");
            }
            return protocol::serialize_workflow_state(*state);
          },
      .component_source_view = answer_component_source,
      .expand_repository_path =
          [](std::string_view text) {
            return git::expand_repository_path(text, git::home_directory());
          },
  };
}

} // namespace quillmark::server
