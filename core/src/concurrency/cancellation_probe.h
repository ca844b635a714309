// Cooperative cancellation: long work asks a probe before and between steps instead of being
// interrupted from outside.
#pragma once

#include <atomic>

namespace quillmark::concurrency {

// Asked from several threads at once (workers, child-process polls), so implementations must
// be thread-safe and asking must have no side effects.
class CancellationProbe {
 public:
  virtual ~CancellationProbe() = default;
  virtual bool is_cancelled() const = 0;
};

// Lets a group of parallel workers stop each other: the group's owner sets the flag when one
// worker fails, and every worker hands this probe (not the caller's) to the commands it runs,
// so their child processes are stopped at the next poll.
class StopFlagCancellation final : public CancellationProbe {
 public:
  // `inner` must outlive this object.
  explicit StopFlagCancellation(const CancellationProbe& inner) : inner_(inner) {}

  bool is_cancelled() const override {
    return stopped_.load(std::memory_order_acquire) || inner_.is_cancelled();
  }

  // Never cleared: once a group stops, it stays stopped.
  void stop() { stopped_.store(true, std::memory_order_release); }

 private:
  const CancellationProbe& inner_;
  std::atomic<bool> stopped_{false};
};

} // namespace quillmark::concurrency
