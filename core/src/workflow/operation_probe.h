// The cancellation probes handed to background work.
#pragma once

#include <functional>
#include <memory>

#include "concurrency/cancellation_probe.h"
#include "workflow/engine_state.h"

namespace quillmark::workflow {

// An extra probe asked while the operation's own token is not set; may be null.
using CancellationProbeFactory = std::function<std::unique_ptr<concurrency::CancellationProbe>()>;

// Cancelled once the operation's token is set, otherwise as the extra probe says.
class OperationProbe final : public concurrency::CancellationProbe {
 public:
  OperationProbe(CancellationToken token, std::unique_ptr<concurrency::CancellationProbe> extra)
      : token_(std::move(token)), extra_(std::move(extra)) {}

  bool is_cancelled() const override {
    return token_->load(std::memory_order_acquire) || (extra_ && extra_->is_cancelled());
  }

 private:
  CancellationToken token_;
  std::unique_ptr<concurrency::CancellationProbe> extra_;
};

// Given to work whose operation was already superseded when it asked: always cancelled.
class StaleOperationProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return true; }
};

} // namespace quillmark::workflow
