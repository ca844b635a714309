// The bounded parallel map: worker counts, result order, which failure wins, and how the
// group stops after the first failure or a cancellation.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "concurrency/parallel_map.h"

namespace quillmark::concurrency {

// This is the error type of Outcome. The defaulted equality compares both the cancellation flag
// and the message, so a cancellation and a plain failure with the same text never compare equal.
struct TestFailure {
  bool cancellation = false;
  std::string message;
  friend bool operator==(const TestFailure&, const TestFailure&) = default;
};

// Tells parallel_map how to build its own cancellation and plain failures and how to recognise a
// cancellation. The texts it passes in are built from the label, as the expected "Salesforce
// dependency query was cancelled" and "a dependency query worker panicked" show.
template <>
struct ParallelFailureTraits<TestFailure> {
  static TestFailure cancellation(std::string message) { return {true, std::move(message)}; }
  static TestFailure plain(std::string message) { return {false, std::move(message)}; }
  static bool is_cancellation(const TestFailure& failure) { return failure.cancellation; }
};

// A failure type whose plain failures cannot be built the first time: the map's own recording
// of a broken worker then fails inside the worker thread.
struct FragileFailure {
  std::string message;
  bool cancellation = false;
  friend bool operator==(const FragileFailure&, const FragileFailure&) = default;
};

// fetch_sub returns the value before the decrement, so plain() throws while that value is above
// zero. Set to 1, the first call sees 1 and throws, and the second call sees 0 and builds the
// failure.
std::atomic<int> fragile_plain_failures_left{0};

template <>
struct ParallelFailureTraits<FragileFailure> {
  static FragileFailure cancellation(std::string message) { return {std::move(message), true}; }
  static FragileFailure plain(std::string message) {
    if (fragile_plain_failures_left.fetch_sub(1) > 0) {
      throw std::bad_alloc();
    }
    return {std::move(message)};
  }
  static bool is_cancellation(const FragileFailure& failure) { return failure.cancellation; }
};

namespace {

using namespace std::chrono_literals;
using Outcome = std::expected<int, TestFailure>;

// Every map in this file gets this label, and each expected cancellation or panic text contains
// it.
constexpr std::string_view kLabel = "dependency query";
// This one bound caps every wait in the file, so a missed signal or a stop that never comes fails
// within ten seconds instead of hanging the suite.
constexpr auto kPatience = 10s;

// The flag is atomic because a body on a worker thread may call cancel() while the map reads the
// flag from another thread.
class FlagProbe final : public CancellationProbe {
 public:
  explicit FlagProbe(bool cancelled = false) : cancelled_(cancelled) {}
  bool is_cancelled() const override { return cancelled_.load(); }
  void cancel() { cancelled_.store(true); }

 private:
  std::atomic<bool> cancelled_;
};

// Lets bodies wait for each other without sleeping; a generous deadline turns a missed event
// into a failed test instead of a hung one.
class Events {
 public:
  // The insert happens under the lock and the notify after it is released. An event is never
  // removed, so a wait that begins after the signal still returns true at once.
  void signal(const std::string& event) {
    {
      const std::scoped_lock lock(mutex_);
      happened_.insert(event);
    }
    changed_.notify_all();
  }
  // The predicate form absorbs spurious wakeups. It returns false only when kPatience runs out,
  // and each caller wraps that result in EXPECT_TRUE.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return happened_.contains(event); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> happened_;
};

// A probe has no wakeup mechanism, so this loop polls it and yields between checks. It returns
// false if the probe is still not cancelled after kPatience.
bool wait_until_cancelled(const CancellationProbe& probe) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!probe.is_cancelled()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

// Builds 0 through count−1, so numbers(3) is {0, 1, 2}. Each test uses these values as both items
// and item indexes.
std::vector<int> numbers(int count) {
  std::vector<int> items(static_cast<std::size_t>(count));
  std::iota(items.begin(), items.end(), 0);
  return items;
}

TestFailure failure(const std::string& message) {
  return {false, message};
}
// This equals the failure the map produces on cancellation, built by the traits above from kLabel.
TestFailure cancelled() {
  return {true, "Salesforce dependency query was cancelled"};
}

// An empty list succeeds with an empty vector even when the caller is already cancelled, so the
// map checks for emptiness before it checks the probe.
TEST(ParallelMapTest, AnEmptyListNeedsNoWorkEvenWhenCancelled) {
  const FlagProbe caller(true);
  const auto result = parallel_map(std::vector<int>{}, 4, kLabel, caller,
                                   [](int, const CancellationProbe&) -> Outcome {
                                     ADD_FAILURE() << "no item to run";
                                     return 0;
                                   });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
}

// With items present and the caller already cancelled, no body runs and the result is the map's
// own cancellation.
TEST(ParallelMapTest, ACallerCancelledBeforeStartRunsNothing) {
  const FlagProbe caller(true);
  const auto result =
      parallel_map(numbers(3), 4, kLabel, caller, [](int, const CancellationProbe&) -> Outcome {
        ADD_FAILURE() << "nothing may run";
        return 0;
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), cancelled());
}

TEST(ParallelMapTest, StartsTheSmallerOfItemsAndRequestedWorkers) {
  struct Case {
    int items;
    std::size_t requested;
    std::size_t threads;
  };
  // Each case gives items, requested workers and expected threads. Ten items with four requested
  // start four threads, two items start only two, and a request of zero still starts one.
  const Case cases[] = {{10, 4, 4}, {2, 4, 2}, {5, 0, 1}, {1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, " << c.requested << " requested");
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t started = 0;
    std::set<std::thread::id> threads;
    const FlagProbe caller;
    // The first items each hold their worker until as many have started as threads are
    // expected, so each of those threads is seen.
    const auto result = parallel_map(
        numbers(c.items), c.requested, kLabel, caller, [&](int item, const CancellationProbe&) {
          std::unique_lock lock(mutex);
          threads.insert(std::this_thread::get_id());
          ++started;
          arrived.notify_all();
          // Each body holds its worker until c.threads bodies have started, so every expected
          // thread must be running at once for the set to reach that size. With fewer workers the
          // wait times out and the test fails.
          EXPECT_TRUE(arrived.wait_for(lock, kPatience, [&] { return started >= c.threads; }));
          return Outcome(item);
        });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(threads.size(), c.threads);
  }
}

// Item 0 is held until items 1 to 3 have finished, yet the results still come back in item order,
// each equal to ten times its item.
TEST(ParallelMapTest, ReturnsResultsInItemOrderWhateverOrderTheyFinish) {
  const FlagProbe caller;
  std::atomic<int> finished_after_first{0};
  Events events;
  const auto result = parallel_map(numbers(40), 4, kLabel, caller,
                                   [&](int item, const CancellationProbe&) -> Outcome {
                                     if (item == 0) {
                                       // Item 0 finishes only after the three items started beside
                                       // it.
                                       EXPECT_TRUE(events.wait_for("three done"));
                                     } else if (item <= 3 && ++finished_after_first == 3) {
                                       events.signal("three done");
                                     }
                                     return item * 10;
                                   });
  ASSERT_TRUE(result.has_value());
  std::vector<int> expected;
  for (int item : numbers(40)) {
    expected.push_back(item * 10);
  }
  EXPECT_EQ(*result, expected);
}

// Item 2 waits until item 6 has failed, so item 6 fails first in time. The map still returns item
// 2's failure, which shows that the lower index wins and not the earlier finish.
TEST(ParallelMapTest, TheLowestFailingItemWinsWhenTwoFail) {
  const FlagProbe caller;
  Events events;
  const auto result = parallel_map(numbers(10), 4, kLabel, caller,
                                   [&](int item, const CancellationProbe&) -> Outcome {
                                     if (item == 2) {
                                       events.signal("2 started");
                                       EXPECT_TRUE(events.wait_for("6 failing"));
                                       return std::unexpected(failure("item 2 failed"));
                                     }
                                     if (item == 6) {
                                       EXPECT_TRUE(events.wait_for("2 started"));
                                       events.signal("6 failing");
                                       return std::unexpected(failure("item 6 failed"));
                                     }
                                     return item;
                                   });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), failure("item 2 failed"));
}

// Item 3 has the lower index, but its cancellation comes only because item 5 failed and stopped
// the group. The expected error shows that a plain failure outranks a cancellation whatever the
// indexes.
TEST(ParallelMapTest, ACancellationCausedByAFailureDoesNotHideIt) {
  const FlagProbe caller;
  Events events;
  const auto result = parallel_map(numbers(8), 4, kLabel, caller,
                                   [&](int item, const CancellationProbe& group) -> Outcome {
                                     if (item == 3) {
                                       // Like a running CLI command, item 3 ends with a
                                       // cancellation once the group stops.
                                       events.signal("3 running");
                                       EXPECT_TRUE(wait_until_cancelled(group));
                                       return std::unexpected(cancelled());
                                     }
                                     if (item == 5) {
                                       EXPECT_TRUE(events.wait_for("3 running"));
                                       return std::unexpected(failure("item 5 failed"));
                                     }
                                     return item;
                                   });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), failure("item 5 failed"));
}

// There are two workers. Item 0 fails only once item 1 is running, and item 1 stays busy until the
// group probe turns cancelled, so neither worker has a free moment to pick up item 2.
TEST(ParallelMapTest, NoItemStartsAfterTheFirstFailure) {
  const FlagProbe caller;
  Events events;
  std::atomic<int> bodies{0};
  const auto result = parallel_map(
      numbers(100), 2, kLabel, caller, [&](int item, const CancellationProbe& group) -> Outcome {
        ++bodies;
        if (item == 0) {
          EXPECT_TRUE(events.wait_for("1 running"));
          return std::unexpected(failure("item 0 failed"));
        }
        if (item == 1) {
          events.signal("1 running");
          EXPECT_TRUE(wait_until_cancelled(group)) << "a running item sees the group stop";
        }
        return item;
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), failure("item 0 failed"));
  // Only items 0 and 1 ran out of 100, so no item was started after the failure.
  EXPECT_EQ(bodies.load(), 2);
}

// A single worker runs the items one after another, so the plain vector below needs no lock.
TEST(ParallelMapTest, ACallerCancellingMidwayStopsAtTheNextItem) {
  FlagProbe caller;
  std::vector<int> ran;
  const auto result = parallel_map(numbers(5), 1, kLabel, caller,
                                   [&](int item, const CancellationProbe&) -> Outcome {
                                     ran.push_back(item);
                                     if (item == 1) {
                                       caller.cancel();
                                     }
                                     return item;
                                   });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), cancelled());
  // Item 1 itself completes, but the cancellation it set is seen before item 2 starts, and the
  // whole map reports the cancellation rather than partial results.
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

// A body that throws becomes the map's "worker panicked" plain failure. When item 7 has already
// failed, the later throw from item 1 does not replace item 7's failure, even though item 1 has
// the lower index.
TEST(ParallelMapTest, AWorkerThatBreaksRanksAfterEveryItemFailure) {
  struct Case {
    const char* name;
    bool another_item_fails;
    TestFailure expected;
  };
  const Case cases[] = {
      {"alone", false, failure("a dependency query worker panicked")},
      {"beside a failing item", true, failure("item 7 failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlagProbe caller;
    Events events;
    const auto result = parallel_map(numbers(10), 4, kLabel, caller,
                                     [&](int item, const CancellationProbe&) -> Outcome {
                                       if (item == 1) {
                                         if (c.another_item_fails) {
                                           EXPECT_TRUE(events.wait_for("7 failing"));
                                         }
                                         throw std::logic_error("broken invariant");
                                       }
                                       if (item == 7 && c.another_item_fails) {
                                         events.signal("7 failing");
                                         return std::unexpected(failure("item 7 failed"));
                                       }
                                       return item;
                                     });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

// The exception from item 1 makes the map record a plain failure. Building that failure throws
// std::bad_alloc once, yet the map still ends with the panic failure built on the second try.
TEST(ParallelMapTest, ABrokenWorkerWhoseFailureCannotBeRecordedStillFailsTheMap) {
  const FlagProbe caller;
  // Set to 1 so that only the first plain() call throws, as traced at the counter's declaration.
  fragile_plain_failures_left = 1;
  const auto result =
      parallel_map(numbers(3), 2, kLabel, caller,
                   [](int item, const CancellationProbe&) -> std::expected<int, FragileFailure> {
                     if (item == 1) {
                       throw std::logic_error("broken invariant");
                     }
                     return item;
                   });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FragileFailure{"a dependency query worker panicked"});
}

// Items and results are std::unique_ptr, so they must be moved through the map. The last item is
// 5, so the last result is 6.
TEST(ParallelMapTest, PassesMoveOnlyItemsAndResults) {
  const FlagProbe caller;
  std::vector<std::unique_ptr<int>> items;
  for (int i = 0; i < 6; ++i) {
    items.push_back(std::make_unique<int>(i));
  }
  const auto result = parallel_map(std::move(items), 3, kLabel, caller,
                                   [](std::unique_ptr<int> item, const CancellationProbe&)
                                       -> std::expected<std::unique_ptr<int>, TestFailure> {
                                     return std::make_unique<int>(*item + 1);
                                   });
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), 6U);
  EXPECT_EQ(*result->back(), 6);
}

} // namespace
} // namespace quillmark::concurrency
