// Progress of the current operation, stamped with its id and handed to an optional sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "progress/progress_stage.h"

namespace quillmark::progress {

struct ProgressEvent {
  std::string message;
  // The subject named by the message, when the reporter gave one.
  std::optional<std::string> detail;
  std::optional<std::uint32_t> current;
  std::optional<std::uint32_t> total;
  std::uint64_t operation_id = 0;
  ProgressStage stage = ProgressStage::CheckingCli;
};

// Called on the reporting thread, from any thread and several at once; must not block long.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report(ProgressEvent event) = 0;
};

// Shared by every operation of the session. Takes no lock: the operation id is atomic and the
// sink is fixed at creation.
class ProgressReporter {
 public:
  explicit ProgressReporter(std::shared_ptr<ProgressSink> sink) : sink_(std::move(sink)) {}

  // Stored by the workflow each time an operation begins. Late work of an older operation
  // reports under the newest id: the id is read when reporting.
  void set_operation_id(std::uint64_t operation_id) {
    operation_id_.store(operation_id, std::memory_order_release);
  }
  std::uint64_t operation_id() const { return operation_id_.load(std::memory_order_acquire); }

  // Does nothing (renders nothing, allocates nothing) without a sink or before the first
  // operation. Never fails.
  void report_progress(ProgressStage stage, std::optional<std::uint32_t> current = std::nullopt,
                       std::optional<std::uint32_t> total = std::nullopt,
                       std::optional<std::string_view> subject = std::nullopt) const;

 private:
  std::shared_ptr<ProgressSink> sink_;
  std::atomic<std::uint64_t> operation_id_{0};
};

std::shared_ptr<ProgressReporter> new_progress_reporter(std::shared_ptr<ProgressSink> sink);
std::shared_ptr<ProgressReporter> new_disabled_progress_reporter();

} // namespace quillmark::progress
