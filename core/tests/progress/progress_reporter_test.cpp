// Progress reports: dropped without sink or operation, otherwise stamped and delivered.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "progress/progress_reporter.h"

namespace quillmark::progress {
namespace {

// Records every event under a mutex, since reports may arrive from several threads at once.
class RecordingSink final : public ProgressSink {
 public:
  void report(ProgressEvent event) override {
    const std::scoped_lock lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Returns a copy taken under the lock, so callers read a stable snapshot.
  std::vector<ProgressEvent> events() const {
    const std::scoped_lock lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ProgressEvent> events_;
};

TEST(ProgressReporterTest, DropsReportsWithoutSinkOrBeforeTheFirstOperation) {
  // A reporter made without a sink accepts reports and drops them.
  new_disabled_progress_reporter()->report_progress(ProgressStage::ListingOrgs);

  const auto sink = std::make_shared<RecordingSink>();
  const auto reporter = new_progress_reporter(sink);
  // A sink is present but no operation id has been set yet, so this report is dropped.
  reporter->report_progress(ProgressStage::ListingOrgs);
  EXPECT_TRUE(sink->events().empty());
}

TEST(ProgressReporterTest, StampsTheEventWithTheCurrentOperation) {
  const auto sink = std::make_shared<RecordingSink>();
  const auto reporter = new_progress_reporter(sink);
  // Each event is stamped with the id in force when it is reported; switching to 8 affects only
  // later reports.
  reporter->set_operation_id(7);
  reporter->report_progress(ProgressStage::DeployingComponents, 2, 5, "Layouts");
  reporter->set_operation_id(8);
  reporter->report_progress(ProgressStage::ListingObjects);
  // current and total are passed through as given, so the missing current stays missing while
  // total is 4.
  reporter->report_progress(ProgressStage::CountingUnkeyedRecords, std::nullopt, 4, "Product2");

  const std::vector<ProgressEvent> events = sink->events();
  ASSERT_EQ(events.size(), 3U);
  EXPECT_EQ(events[0].message, "Deploying Layouts (batch 2 of 5)…");
  EXPECT_EQ(events[0].detail, "Layouts");
  EXPECT_EQ(events[0].current, 2U);
  EXPECT_EQ(events[0].total, 5U);
  EXPECT_EQ(events[0].operation_id, 7U);
  EXPECT_EQ(events[0].stage, ProgressStage::DeployingComponents);

  EXPECT_EQ(events[1].message, "Loading objects from the source…");
  EXPECT_EQ(events[1].detail, std::nullopt);
  EXPECT_EQ(events[1].current, std::nullopt);
  EXPECT_EQ(events[1].operation_id, 8U);

  // Counters of a stage without a counted form still travel in the event.
  EXPECT_EQ(events[2].message, "Counting records without an external ID…");
  EXPECT_EQ(events[2].detail, "Product2");
  EXPECT_EQ(events[2].current, std::nullopt);
  EXPECT_EQ(events[2].total, 4U);
}

TEST(ProgressReporterTest, AcceptsReportsFromSeveralThreads) {
  const auto sink = std::make_shared<RecordingSink>();
  const auto reporter = new_progress_reporter(sink);
  reporter->set_operation_id(1);
  {
    // A jthread joins when it is destroyed, so all 400 reports are done when this block ends.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&reporter, t] {
        for (std::uint32_t i = 0; i < 100; ++i) {
          reporter->report_progress(ProgressStage::QueryingDependencies, i, 100);
          // Thread 0 changes the operation id while the others are reporting; every report must
          // still be delivered exactly once, whatever id it carries.
          if (t == 0) {
            reporter->set_operation_id(2);
          }
        }
      });
    }
  }
  EXPECT_EQ(sink->events().size(), 400U);
}

} // namespace
} // namespace quillmark::progress
