// The engine on real threads: cancelling work while it runs, and clean-up on the fallback
// thread when no executor takes it.
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>

#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using Orgs = std::vector<domain::AuthorizedOrg>;

// One worker thread running accepted tasks in order; joined after the queue is empty.
class ThreadExecutor final : public Executor {
 public:
  // The worker starts here, in the initializer list. `worker_` is declared after `mutex_`,
  // `ready_`, `tasks_` and `stopping_`, so all of them exist before `run()` can touch them.
  ThreadExecutor() : worker_([this] { run(); }) {}
  // After an explicit `stop()` the thread is no longer joinable, so this second call only sets the
  // flag again and returns.
  ~ThreadExecutor() override { stop(); }

  // Handing the task back means refusal: once stopping, the caller keeps the task and must run or
  // drop it itself. `std::nullopt` means the worker now owns the task.
  std::optional<Task> execute(Task task) override {
    std::scoped_lock lock(mutex_);
    if (stopping_) {
      return task;
    }
    tasks_.push_back(std::move(task));
    ready_.notify_one();
    return std::nullopt;
  }

  // Tasks queued before the flag is set still run, because `run()` leaves only when the queue is
  // empty. `std::thread::join` throws when called from the worker itself, so a task must never
  // call `stop()` on its own executor.
  void stop() {
    {
      std::scoped_lock lock(mutex_);
      stopping_ = true;
      ready_.notify_one();
    }
    if (worker_.joinable()) {
      worker_.join();
    }
  }

 private:
  void run() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups. A single `notify_one` is enough because
        // only the one worker thread ever waits here.
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // The loop reaches this point with an empty queue only when `stopping_` is set, so the
        // worker exits only after it has drained everything that was accepted.
        if (tasks_.empty()) {
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs without the lock, so it can call `execute` on this same executor to queue
      // follow-up work without deadlocking.
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

// Runs `list_orgs` on a real background thread that spins until its probe reports cancellation.
// The test cancels it mid-run and expects the cancellation error to stay on screen, not the late
// org list.
TEST(WorkflowThreads, CancelStopsRunningWorkAndItsLateResultIsDropped) {
  auto app = std::make_shared<testing::ScriptedApp>();
  auto ui = std::make_shared<ThreadExecutor>();
  auto background = std::make_shared<ThreadExecutor>();
  // `started` makes sure the cancel reaches an operation that is already running rather than one
  // still queued. `saw_cancel` reports how the polling loop ended.
  std::promise<void> started;
  std::promise<bool> saw_cancel;
  app->on_list_orgs = [&](const concurrency::CancellationProbe& probe)
      -> std::expected<Orgs, app_ports::WorkflowError> {
    started.set_value();
    // The 10-second deadline turns a cancellation that never arrives into a failed expectation
    // instead of a hung test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!probe.is_cancelled() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    saw_cancel.set_value(probe.is_cancelled());
    // Work that ignores the cancellation still cannot change the screen.
    return Orgs{testing::org("Late")};
  };
  auto engine = build_workflow_engine(WorkflowBuilder(app, background, ui));
  // The listener is called on the executors' threads while the test thread reads `delivered`, so
  // both sides take this mutex.
  std::mutex mutex;
  std::vector<StateKind> delivered;
  engine->subscribe_state_listener([&](const StateNotification& notification) {
    std::scoped_lock lock(mutex);
    delivered.push_back(notification.state->kind());
  });

  const auto id = engine->begin_load_orgs();
  started.get_future().wait();
  EXPECT_TRUE(engine->cancel_operation(id));
  EXPECT_TRUE(saw_cancel.get_future().get());
  // The background worker is joined first, then the UI worker, and each finishes what it had
  // already accepted. By the time the state is read, no task can still change it.
  background->stop();
  ui->stop();

  auto state = engine->published_state();
  // `Error`, rather than a state built from the "Late" org list, shows that the late result was
  // not applied.
  ASSERT_EQ(state->kind(), StateKind::Error);
  EXPECT_EQ(std::get<ErrorState>(state->content).message, "Operation cancelled.");
  std::scoped_lock lock(mutex);
  ASSERT_FALSE(delivered.empty());
  EXPECT_EQ(delivered.back(), StateKind::Error);
  engine->close_workflow();
}

// The clean-up executor refuses every task, and the release callback records which thread ran it.
// The test expects the fallback thread's name.
TEST(WorkflowThreads, RefusedCleanupRunsOnTheNamedFallbackThread) {
  auto app = std::make_shared<testing::ScriptedApp>();
  auto ui = std::make_shared<testing::ManualExecutor>();
  auto background = std::make_shared<testing::ManualExecutor>();
  auto cleanup = std::make_shared<testing::ManualExecutor>();
  cleanup->set_accepting(false);
  std::promise<std::string> thread_name;
  auto session = std::make_shared<comparison::ComparisonSession>(
      comparison::ComparisonContents{.session_number = 1},
      comparison::WorkspaceRelease{nullptr, [&]() -> std::optional<app_ports::WorkflowError> {
                                     // 32 bytes is more than the kernel's 16-byte thread-name
                                     // buffer, terminator included, so the name is never truncated
                                     // by this buffer.
                                     char name[32] = {};
                                     ::pthread_getname_np(::pthread_self(), name, sizeof(name));
                                     thread_name.set_value(name);
                                     return std::nullopt;
                                   }});
  auto engine =
      build_workflow_engine(WorkflowBuilder(app, background, ui).with_cleanup_executor(cleanup));
  // Installs a comparison directly, so that starting a load has a workspace to release.
  engine->with_locked_state([&](EngineState& s) { s.active_comparison = session; });
  engine->begin_load_orgs();
  // The kernel keeps 15 characters of a thread name.
  EXPECT_EQ(thread_name.get_future().get(), std::string("tideloom-cleanup-fallback").substr(0, 15));
  engine->close_workflow();
  // The fallback thread may still be finishing the clean-up and queueing what follows it: queued
  // work is dropped until nothing but this test holds the engine, so that no cycle outlives it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // None of these manual executors is ever run in this test. Each pass drops whatever the
    // fallback thread queued since the last pass.
    for (const auto& executor : {ui, background, cleanup}) {
      executor->discard_pending();
    }
    // A count of 1 means no queued task and no fallback work still holds the engine.
    if (engine.use_count() == 1 || std::chrono::steady_clock::now() >= until) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(engine.use_count(), 1);
}

} // namespace
} // namespace quillmark::workflow
