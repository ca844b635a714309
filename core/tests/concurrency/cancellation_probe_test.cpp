// The stop flag of a group of parallel work and how it combines with the caller's probe.
#include <atomic>

#include <gtest/gtest.h>

#include "concurrency/cancellation_probe.h"

namespace quillmark::concurrency {
namespace {

// Checks that StopFlagCancellation passes on the caller probe's answer until stop() is called, and
// from then on reports cancelled by itself. CountingProbe keeps an atomic count of its
// is_cancelled calls, so the test can show that the caller is asked once before the stop and not
// again after it.
class CountingProbe final : public CancellationProbe {
 public:
  explicit CountingProbe(bool answer) : answer_(answer) {}
  bool is_cancelled() const override {
    asked_.fetch_add(1);
    return answer_;
  }
  int asked() const { return asked_.load(); }

 private:
  bool answer_;
  mutable std::atomic<int> asked_{0};
};

TEST(StopFlagCancellationTest, PassesTheCallersAnswerThroughUntilStopped) {
  const CountingProbe caller_cancelled(true);
  EXPECT_TRUE(StopFlagCancellation(caller_cancelled).is_cancelled());

  const CountingProbe caller_running(false);
  StopFlagCancellation group(caller_running);
  EXPECT_FALSE(group.is_cancelled());
  EXPECT_EQ(caller_running.asked(), 1);

  group.stop();
  EXPECT_TRUE(group.is_cancelled());
  EXPECT_TRUE(group.is_cancelled());
  EXPECT_EQ(caller_running.asked(), 1) << "a stopped group does not ask the caller again";
}

} // namespace
} // namespace quillmark::concurrency
