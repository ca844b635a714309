// The one shutdown sequence shared by every way the server ends.
#include "dispatch/shutdown_server.h"

#include <nlohmann/json.hpp>

namespace quillmark::server {

json::Json shutdown_server(ServerContext& context) {
  std::lock_guard lock(context.state_mutex);
  ServerState previous = std::exchange(context.state, ShutDown{});
  if (auto* running = std::get_if<RunningServer>(&previous)) {
    running->workflow->close_workflow();
    // The background work goes first so its completions still reach the UI dispatcher, and
    // the UI dispatcher's state notifications are queued before the answer to `shutdown`.
    join_worker(*running->background_executor);
    join_worker(*running->org_refresh_executor);
    join_worker(*running->ui_dispatcher);
    join_worker(*running->cleanup_executor);
  }
  // `previous` is released here, under the lock: the workflow with its listeners and the
  // progress reporter give back their queue handles, so the writer can end.
  return json::Json::object();
}

} // namespace quillmark::server
