// The server's progress sink: every progress event becomes a `workflow/progress` notification.
#include "dispatch/progress_notifications.h"

#include <nlohmann/json.hpp>

#include "protocol/envelopes.h"

namespace quillmark::server {
namespace {

// Keeps no state besides its queue handle, so one sink can serve every operation that reports at
// the same time.
class NotifyingProgressSink final : public progress::ProgressSink {
 public:
  explicit NotifyingProgressSink(protocol::OutgoingSender outgoing)
      : outgoing_(std::move(outgoing)) {}

  // Called from any thread at once: sending only locks the queue, never this object.
  void report(progress::ProgressEvent event) override {
    (void)outgoing_.send(
        protocol::make_notification("workflow/progress", serialize_progress_event(event)));
  }

 private:
  protocol::OutgoingSender outgoing_;
};

} // namespace

// Example: an event with current 3, total 10 and no detail yields operationId, stage, current,
// total and message, with no detail member and no nulls.
json::Json serialize_progress_event(const progress::ProgressEvent& event) {
  json::Json params = json::Json::object();
  params["operationId"] = event.operation_id;
  params["stage"] = progress::progress_stage_wire_name(event.stage);
  if (event.current) {
    params["current"] = *event.current;
  }
  if (event.total) {
    params["total"] = *event.total;
  }
  if (event.detail) {
    params["detail"] = *event.detail;
  }
  params["message"] = event.message;
  return params;
}

std::shared_ptr<progress::ProgressSink> make_progress_sink(protocol::OutgoingSender outgoing) {
  return std::make_shared<NotifyingProgressSink>(std::move(outgoing));
}

// The flag the client sent in `initialize` decides this once for the whole session.
std::shared_ptr<progress::ProgressReporter>
make_session_progress_reporter(std::optional<protocol::OutgoingSender> progress_queue) {
  if (!progress_queue) {
    return progress::new_disabled_progress_reporter();
  }
  return progress::new_progress_reporter(make_progress_sink(std::move(*progress_queue)));
}

} // namespace quillmark::server
