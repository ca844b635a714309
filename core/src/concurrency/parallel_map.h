// Bounded parallel map: one body over a list of items on a few scoped threads, results in item
// order, and the failure of the lowest item index.
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "concurrency/cancellation_probe.h"

namespace quillmark::concurrency {

// What the map needs of a failure type; specialise it beside the type:
//   static E cancellation(std::string message);   // the failure of a cancelled item
//   static E plain(std::string message);          // a failure with a ready message
//   static bool is_cancellation(const E& failure);
template <typename E>
struct ParallelFailureTraits;

template <typename E>
concept ParallelFailure = requires(std::string message, const E& failure) {
  { ParallelFailureTraits<E>::cancellation(message) } -> std::same_as<E>;
  { ParallelFailureTraits<E>::plain(message) } -> std::same_as<E>;
  { ParallelFailureTraits<E>::is_cancellation(failure) } -> std::same_as<bool>;
};

namespace parallel_map_detail {

template <typename E>
struct IndexedFailure {
  std::size_t index;
  E failure;
};

// The lowest index wins, but a cancellation never displaces a real failure: items cancelled
// because another item failed must not hide the failure that stopped them.
template <ParallelFailure E>
void record_parallel_failure(std::optional<IndexedFailure<E>>& recorded, std::size_t index,
                             E failure) {
  using Traits = ParallelFailureTraits<E>;
  if (!recorded) {
    recorded.emplace(IndexedFailure<E>{index, std::move(failure)});
    return;
  }
  const bool cancellation_over_real =
      Traits::is_cancellation(failure) && !Traits::is_cancellation(recorded->failure);
  if (index < recorded->index && !cancellation_over_real) {
    recorded.emplace(IndexedFailure<E>{index, std::move(failure)});
  }
}

} // namespace parallel_map_detail

// Runs `body(item, group_probe)` for every item on at most `worker_count` threads (0 counts as
// 1) and returns the results in item order, or the failure of the lowest item index. The body
// must hand `group_probe` (not the caller's probe) to the commands it runs: after the first
// failure the group probe answers yes, so no new item starts and running commands stop.
// `label` names the work in messages ("Salesforce {} was cancelled", "a {} worker panicked").
template <typename Item, typename Body,
          typename Outcome = std::invoke_result_t<Body&, Item, const CancellationProbe&>,
          typename Result = typename Outcome::value_type,
          ParallelFailure Failure = typename Outcome::error_type>
std::expected<std::vector<Result>, Failure>
parallel_map(std::vector<Item> items, std::size_t worker_count, std::string_view label,
             const CancellationProbe& probe, Body body) {
  using Traits = ParallelFailureTraits<Failure>;
  using parallel_map_detail::IndexedFailure;
  const std::size_t item_count = items.size();
  if (item_count == 0) {
    return std::vector<Result>{};
  }
  const std::string cancelled_message = fmt::format("Salesforce {} was cancelled", label);
  if (probe.is_cancelled()) {
    return std::unexpected(Traits::cancellation(cancelled_message));
  }
  const std::string panicked_message = fmt::format("a {} worker panicked", label);
  const std::size_t thread_count = std::min(item_count, std::max<std::size_t>(worker_count, 1));

  StopFlagCancellation group_probe(probe);
  std::mutex queue_mutex;
  std::deque<std::pair<std::size_t, Item>> queue;
  for (std::size_t index = 0; index < item_count; ++index) {
    queue.emplace_back(index, std::move(items[index]));
  }
  items.clear();
  std::mutex results_mutex;
  std::vector<std::optional<Result>> results(item_count);
  std::mutex failure_mutex;
  std::optional<IndexedFailure<Failure>> failure;

  auto record = [&](std::size_t index, Failure item_failure) {
    const std::scoped_lock lock(failure_mutex);
    parallel_map_detail::record_parallel_failure(failure, index, std::move(item_failure));
    group_probe.stop();
  };

  auto worker_loop = [&] {
    for (;;) {
      std::optional<std::pair<std::size_t, Item>> next;
      {
        const std::scoped_lock lock(queue_mutex);
        if (queue.empty()) {
          return;
        }
        next.emplace(std::move(queue.front()));
        queue.pop_front();
      }
      const std::size_t index = next->first;
      if (group_probe.is_cancelled()) {
        record(index, Traits::cancellation(cancelled_message));
        return;
      }
      Outcome outcome = body(std::move(next->second), std::as_const(group_probe));
      if (!outcome) {
        record(index, std::move(outcome).error());
        return;
      }
      const std::scoped_lock lock(results_mutex);
      results[index].emplace(std::move(outcome).value());
    }
  };

  // Nothing may leave a worker thread: an exception escaping it would end the whole process.
  // A broken invariant (in the body or in the map's own locking and allocation) ends this
  // worker only and ranks after every item's own failure; should even recording it fail, the
  // flag still reports it once the workers are joined.
  std::atomic<bool> bookkeeping_failed{false};
  auto worker = [&]() noexcept {
    try {
      worker_loop();
    } catch (...) {
      bookkeeping_failed.store(true, std::memory_order_release);
      try {
        record(item_count, Traits::plain(panicked_message));
      } catch (...) {
        // The flag already tells the caller; there is nothing more a worker can do.
      }
    }
  };

  {
    std::vector<std::jthread> threads;
    threads.reserve(thread_count);
    for (std::size_t i = 0; i < thread_count; ++i) {
      threads.emplace_back(worker);
    }
    for (std::jthread& thread : threads) {
      thread.join();
    }
  }

  if (failure) {
    return std::unexpected(std::move(failure->failure));
  }
  if (bookkeeping_failed.load(std::memory_order_acquire)) {
    return std::unexpected(Traits::plain(panicked_message));
  }
  std::vector<Result> ordered;
  ordered.reserve(item_count);
  for (std::optional<Result>& slot : results) {
    if (!slot) {
      throw std::logic_error("every item without a recorded failure has a result");
    }
    ordered.push_back(std::move(*slot));
  }
  return ordered;
}

} // namespace quillmark::concurrency
