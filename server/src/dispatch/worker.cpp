// One server worker thread with its own task queue: an executor of the workflow.
#include "dispatch/worker.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "dispatch/fatal.h"

namespace quillmark::server {

// Written once by the worker's own thread; read by any thread without a lock.
struct Worker::ThreadIdCell {
  std::atomic<bool> recorded{false};
  std::thread::id id;
};

namespace {

void run_worker_thread(protocol::Receiver<workflow::Task> tasks,
                       std::shared_ptr<Worker::ThreadIdCell> cell) {
  cell->id = std::this_thread::get_id();
  cell->recorded.store(true, std::memory_order_release);
  while (auto task = tasks.receive()) {
    try {
      (*task)();
    } catch (...) {
      // One failing task never stops the worker; its effects end here.
      std::fputs("quillmark: worker task panicked\n", stderr);
    }
  }
}

} // namespace

Worker::Worker(protocol::Sender<workflow::Task> sender, std::shared_ptr<ThreadIdCell> thread_id,
               std::thread thread)
    : sender_(std::move(sender)), thread_(std::move(thread)), thread_id_(std::move(thread_id)) {}

Worker::~Worker() {
  join();
}

std::optional<workflow::Task> Worker::execute(workflow::Task task) {
  std::lock_guard lock(sender_mutex_);
  if (!sender_) {
    return task;
  }
  auto sent = sender_->send(std::move(task));
  if (!sent) {
    return std::move(sent.error());
  }
  return std::nullopt;
}

void Worker::join() {
  std::optional<protocol::Sender<workflow::Task>> sender;
  {
    std::lock_guard lock(sender_mutex_);
    sender.swap(sender_);
  }
  sender.reset();
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(thread_mutex_);
    thread.swap(thread_);
  }
  if (thread && thread->joinable()) {
    // A worker whose last reference is dropped on its own thread cannot join itself.
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
}

bool Worker::is_current_thread() const {
  return thread_id_->recorded.load(std::memory_order_acquire) &&
         thread_id_->id == std::this_thread::get_id();
}

std::shared_ptr<Worker> spawn_worker() {
  auto [sender, receiver] = protocol::make_channel<workflow::Task>();
  auto cell = std::make_shared<Worker::ThreadIdCell>();
  std::thread thread;
  try {
    thread = std::thread(run_worker_thread, std::move(receiver), cell);
  } catch (const std::system_error& error) {
    abort_process("cannot start a worker thread", error.what());
  }
  return std::make_shared<Worker>(std::move(sender), std::move(cell), std::move(thread));
}

std::optional<workflow::Task> enqueue_on_worker(Worker& worker, workflow::Task task) {
  return worker.execute(std::move(task));
}

void join_worker(Worker& worker) {
  worker.join();
}

workflow::UiThreadCheck make_ui_dispatcher_check(std::shared_ptr<Worker> ui_dispatcher) {
  return [worker = std::move(ui_dispatcher)] { return worker->is_current_thread(); };
}

} // namespace quillmark::server
