// The server's progress sink: every progress event becomes a `workflow/progress` notification.
#pragma once

#include <memory>
#include <optional>

#include "json/json.h"
#include "progress/progress_reporter.h"
#include "protocol/outgoing_queue.h"

namespace quillmark::server {

// `operationId`, `stage`, then `current`, `total` and `detail` only when the event has them,
// and `message` last.
json::Json serialize_progress_event(const progress::ProgressEvent& event);

// Queues each event as a notification; once the writer has ended the notification is dropped
// and the reporting operation goes on. The sink holds its queue handle for as long as it lives.
std::shared_ptr<progress::ProgressSink> make_progress_sink(protocol::OutgoingSender outgoing);

// The session's reporter: around the progress sink when the client asked for progress (the
// queue handle is given), without a sink otherwise, so reports then cost nothing.
std::shared_ptr<progress::ProgressReporter>
make_session_progress_reporter(std::optional<protocol::OutgoingSender> progress_queue);

} // namespace quillmark::server
