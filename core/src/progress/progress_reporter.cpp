// Progress reports: rendering and delivery to the sink.
#include "progress/progress_reporter.h"

namespace quillmark::progress {

void ProgressReporter::report_progress(ProgressStage stage, std::optional<std::uint32_t> current,
                                       std::optional<std::uint32_t> total,
                                       std::optional<std::string_view> subject) const {
  const std::uint64_t id = operation_id();
  // Returns before anything is rendered or allocated. The id was read once above, so this check
  // and the stamped event use the same value even while set_operation_id runs on another thread.
  if (!sink_ || id == 0) {
    return;
  }
  ProgressEvent event;
  event.message = render_progress_stage(stage, subject, current, total);
  if (subject) {
    // Copied into an owned string, because the view need not outlive this call.
    event.detail.emplace(*subject);
  }
  event.current = current;
  event.total = total;
  event.operation_id = id;
  event.stage = stage;
  sink_->report(std::move(event));
}

std::shared_ptr<ProgressReporter> new_progress_reporter(std::shared_ptr<ProgressSink> sink) {
  return std::make_shared<ProgressReporter>(std::move(sink));
}

std::shared_ptr<ProgressReporter> new_disabled_progress_reporter() {
  // With no sink, every report_progress call on this reporter returns at its first check.
  return std::make_shared<ProgressReporter>(nullptr);
}

} // namespace quillmark::progress
