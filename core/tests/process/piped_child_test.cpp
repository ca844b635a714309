// A long-lived child served through pipes, against real /bin/sh children: exchanges, a silent
// child, cancellation, a child that ends early, a child that floods its standard error, and
// output read piece by piece.
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "concurrency/cancellation_probe.h"
#include "process/piped_child.h"

namespace quillmark::process {
namespace {

using namespace std::chrono_literals;

class PipedFlagProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

std::unique_ptr<PipedChild> start_shell(const std::string& script) {
  auto started = PipedChild::start({"/bin/sh", "-c", script}, std::nullopt);
  if (!started) {
    ADD_FAILURE() << "could not start /bin/sh: " << started.error();
    return nullptr;
  }
  return std::move(*started);
}

std::chrono::steady_clock::time_point from_now(std::chrono::milliseconds delay) {
  return std::chrono::steady_clock::now() + delay;
}

// The child's standard error fills far past a pipe's buffer before it answers: it must be drained
// or the child would never get to its answers.
TEST(PipedChild, ExchangesWhileTheChildTalksOnStandardError) {
  const PipedFlagProbe never;
  auto child = start_shell("head -c 1000000 /dev/zero | tr '\\0' e >&2; "
                           "while read -r line; do printf '%s\\n' \"$line\"; printf 'xyz'; done");
  ASSERT_NE(child, nullptr);
  for (const std::string request : {"first", "", "third line"}) {
    ASSERT_TRUE(child->write_all(request + "\n", from_now(10s), never).has_value());
    EXPECT_EQ(child->read_line(from_now(10s), never), request);
    std::string tail = "<";
    ASSERT_TRUE(child->read_exactly(3, tail, from_now(10s), never).has_value());
    EXPECT_EQ(tail, "<xyz");
  }
  const PipedChildEnd end = child->finish(from_now(10s));
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.stderr.size(), 1'000'000U);
  EXPECT_EQ(child->bytes_read(), 3U * 3 + 6 + 1 + 11);
}

// Output of any length is read piece by piece: what a line read left buffered comes first, no byte
// is lost or repeated, and the end of the output is a closed pipe.
TEST(PipedChild, OutputReadPieceByPiece) {
  const PipedFlagProbe never;
  auto child = start_shell("printf 'head\\nrest'; head -c 300000 /dev/zero | tr '\\0' r");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->read_line(from_now(10s), never), "head");
  std::string rest;
  std::size_t pieces = 0;
  for (;;) {
    const auto read = child->read_some(rest, from_now(10s), never);
    if (!read) {
      EXPECT_EQ(read.error(), PipeFailure::Closed);
      break;
    }
    ++pieces;
  }
  EXPECT_EQ(rest, "rest" + std::string(300'000, 'r'));
  EXPECT_GT(pieces, 1U);
  EXPECT_EQ(child->finish(from_now(10s)).exit_code, 0);
}

TEST(PipedChild, SilenceTimesOutAndCancellationStops) {
  PipedFlagProbe probe;
  auto child = start_shell("exec sleep 30");
  ASSERT_NE(child, nullptr);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(child->read_line(from_now(200ms), probe), std::unexpected(PipeFailure::TimedOut));
  probe.cancelled = true;
  EXPECT_EQ(child->read_line(from_now(30s), probe), std::unexpected(PipeFailure::Cancelled));
  std::string ignored;
  EXPECT_EQ(child->read_exactly(1, ignored, from_now(30s), probe),
            std::unexpected(PipeFailure::Cancelled));
  // The sleeping child never reads its input and ignores its closing: it is stopped.
  EXPECT_EQ(child->finish(from_now(0ms)).exit_code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// Says cancelled from a moment on, so a write can be cancelled while it waits on a full pipe.
class CancelledFromProbe final : public concurrency::CancellationProbe {
 public:
  explicit CancelledFromProbe(std::chrono::steady_clock::time_point from) : from_(from) {}
  bool is_cancelled() const override { return std::chrono::steady_clock::now() >= from_; }

 private:
  std::chrono::steady_clock::time_point from_;
};

// A child that never reads leaves a write far larger than a pipe's buffer waiting: the wait ends
// at the deadline or on cancel, not when the child ends, and the child is stopped afterwards.
TEST(PipedChild, AWriteIntoAChildThatNeverReadsEndsAtItsDeadlineOrOnCancel) {
  struct Case {
    std::string name;
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds cancelled_after;
    PipeFailure expected;
  };
  const std::vector<Case> cases = {
      {"deadline", 300ms, 60s, PipeFailure::TimedOut},
      {"cancel", 60s, 300ms, PipeFailure::Cancelled},
  };
  const std::string large(1 << 20, 'x');
  for (const Case& c : cases) {
    auto child = start_shell("exec sleep 30");
    ASSERT_NE(child, nullptr) << c.name;
    const auto started = std::chrono::steady_clock::now();
    const CancelledFromProbe probe(started + c.cancelled_after);
    EXPECT_EQ(child->write_all(large, started + c.deadline, probe), std::unexpected(c.expected))
        << c.name;
    EXPECT_EQ(child->finish(from_now(0ms)).exit_code, -1) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
  }
}

// A child that is gone is a closed pipe for writes (no SIGPIPE kills the caller) and reads, and
// its exit code and last words are kept.
TEST(PipedChild, ChildThatEndsEarly) {
  const PipedFlagProbe never;
  auto child = start_shell("echo 'no more' >&2; exit 3");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->read_line(from_now(10s), never), std::unexpected(PipeFailure::Closed));
  const std::string large(1 << 20, 'x');
  EXPECT_EQ(child->write_all(large, from_now(10s), never), std::unexpected(PipeFailure::Closed));
  const PipedChildEnd end = child->finish(from_now(10s));
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(end.stderr, "no more\n");
  EXPECT_EQ(child->finish(from_now(0ms)).exit_code, 3);
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(PipedChild, MissingProgramFailsToStart) {
  const auto started = PipedChild::start({"quillmark-no-such-program"}, std::nullopt);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), ENOENT);
}

} // namespace
} // namespace quillmark::process
