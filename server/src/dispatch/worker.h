// One server worker thread with its own task queue: an executor of the workflow.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "protocol/channel.h"
#include "workflow/workflow.h"

namespace quillmark::server {

// Shared between the running server and the workflow. Tasks run one at a time in the order
// accepted; a task accepted before `join_worker` always runs.
class Worker final : public workflow::Executor {
 public:
  struct ThreadIdCell;

  Worker(protocol::Sender<workflow::Task> sender, std::shared_ptr<ThreadIdCell> thread_id,
         std::thread thread);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Joins when nobody stopped the worker first, so no joinable thread is ever destroyed.
  ~Worker() override;

  std::optional<workflow::Task> execute(workflow::Task task) override;

  // Closes the queue, lets the thread finish every queued task and joins it; later calls
  // return at once.
  void join();

  // True only on this worker's own thread, once it has recorded its id.
  bool is_current_thread() const;

 private:
  std::mutex sender_mutex_;
  std::optional<protocol::Sender<workflow::Task>> sender_;
  std::mutex thread_mutex_;
  std::optional<std::thread> thread_;
  std::shared_ptr<ThreadIdCell> thread_id_;
};

// Starts the thread; a thread that cannot be started ends the process.
std::shared_ptr<Worker> spawn_worker();

std::optional<workflow::Task> enqueue_on_worker(Worker& worker, workflow::Task task);
void join_worker(Worker& worker);

// The workflow's check for the UI dispatcher, over worker 1.
workflow::UiThreadCheck make_ui_dispatcher_check(std::shared_ptr<Worker> ui_dispatcher);

} // namespace quillmark::server
