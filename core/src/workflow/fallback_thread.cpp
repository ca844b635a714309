// One detached thread per clean-up task that no executor took.
#include "workflow/fallback_thread.h"

#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace quillmark::workflow {
namespace {

class FallbackThreadRunner final : public Executor {
 public:
  std::optional<Task> execute(Task task) override {
    auto holder = std::make_shared<Task>(std::move(task));
    try {
      // Detached on purpose: the clean-up must finish even when nobody waits for it (the
      // executors refused it, typically because they are shutting down), and it holds only
      // shared references, so it can outlive the workflow safely.
      std::thread([holder] {
        // Linux keeps 15 bytes of a thread name and refuses longer ones outright.
        const std::string name = std::string(kFallbackThreadName).substr(0, 15);
        ::pthread_setname_np(::pthread_self(), name.c_str());
        (*holder)();
      }).detach();
    } catch (const std::system_error&) {
      return std::move(*holder);
    }
    return std::nullopt;
  }
};

} // namespace

std::shared_ptr<Executor> new_fallback_thread_runner() {
  return std::make_shared<FallbackThreadRunner>();
}

} // namespace quillmark::workflow
