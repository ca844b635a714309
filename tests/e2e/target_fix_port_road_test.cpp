// The target fix port through the pinned Salesforce CLI (QM_SF_BINARY) against the simulated
// org: one `sf` process per delete request of at most 200 Ids, each record's answer in the
// report, the records gone from the org, and progress under the record transfer's stage.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "cli/gateway.h"
#include "main/ports/cli_record_rest_port.h"
#include "main/ports/revenue_record_ports.h"
#include "pinned_sf.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// An Id that matches neither planted record; the fix must list it in `failed` with the org's
// INVALID_CROSS_REFERENCE_KEY answer instead of failing the whole request.
constexpr std::string_view kFixRoadMissingId = "01t000000000999AAA";

// Never reports a cancel, so each CLI call in the test runs to its end.
class FixRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Collects every progress event under a mutex; `events()` hands back a copy taken under the same
// lock.
class FixRoadProgress final : public progress::ProgressSink {
 public:
  void report(progress::ProgressEvent event) override {
    const std::lock_guard lock{mutex_};
    events_.push_back(std::move(event));
  }
  std::vector<progress::ProgressEvent> events() const {
    const std::lock_guard lock{mutex_};
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<progress::ProgressEvent> events_;
};

TEST(TargetFixPortRoad, DeletesTheChosenCopiesInOneRequestAndReportsEachRecord) {
  QM_REQUIRE_PINNED_SF();
  const char* sf = std::getenv("QM_SF_BINARY");
  const fs::path root = fs::path(std::getenv("HOME")) / "target-fix-port-road";
  // Removed first so no state from an earlier run reaches this one.
  fs::remove_all(root);
  const fs::path fixtures = root / "fixtures";
  fs::create_directories(fixtures);
  // The test's own copy of the fixture orgs, given to the simulator in place of the shared folder.
  fs::copy(test_support::source_root() / "tests/sim_org/fixtures/orgs", fixtures,
           fs::copy_options::recursive);
  // A null config starts the simulator without a --config file.
  auto started = SimulatedOrg::start(root / "sim", Json(), fixtures);
  ASSERT_TRUE(started) << started.error();
  const SimulatedOrg& sim = **started;
  const auto runner = std::make_shared<SimulatorRunner>(sim.environment());
  const auto gateway = std::make_shared<const cli::CliGateway>(sf, runner);
  const FixRoadNeverCancelled probe;

  // Two broken copies planted in the target through the same CLI.
  const auto port = server::ports::make_cli_record_rest_port("65.0", gateway);
  const Json broken = {{"attributes", {{"type", "Product2"}}}, {"Name", "Broken copy"}};
  // Two identical records; only the Ids the save returns tell them apart.
  auto created = port->save_records("tgt", false, {broken, broken}, probe);
  ASSERT_TRUE(created);
  ASSERT_EQ(created->size(), 2U);
  const std::string first = created->at(0).id.value_or("");
  const std::string second = created->at(1).id.value_or("");
  ASSERT_FALSE(first.empty());

  const auto sink = std::make_shared<FixRoadProgress>();
  const auto reporter = progress::new_progress_reporter(sink);
  reporter->set_operation_id(1);
  const auto fix = server::ports::make_target_fix_applier(
      reporter, server::ports::cli_record_port_factory(gateway));
  // Reset after the save so the count covers only the fix's own `sf` starts.
  runner->starts = 0;
  // The target alias, the Ids to delete grouped by object type, and the API version.
  const auto report =
      fix({"tgt", {{"Product2", {first, second, std::string(kFixRoadMissingId)}}}, "65.0"}, probe);
  ASSERT_TRUE(report) << app_ports::workflow_error_text(report.error());
  // Three Ids fit within the limit of 200 per delete request, so one `sf` process carries them
  // all.
  EXPECT_EQ(runner->starts.load(), 1) << "one delete request for three Ids";
  EXPECT_EQ(report->deleted, (std::map<std::string, std::uint64_t>{{"Product2", 2}}));
  ASSERT_EQ(report->failed.size(), 1U);
  EXPECT_TRUE(report->failed.at(std::string(kFixRoadMissingId))
                  .starts_with("INVALID_CROSS_REFERENCE_KEY: "))
      << report->failed.at(std::string(kFixRoadMissingId));

  std::set<std::string> deleted;
  // The org's delete journal must hold exactly the two planted Ids.
  for (const Json& entry : sim.journal_entries("tgt", "delete")) {
    deleted.insert(entry.at("id").get<std::string>());
  }
  EXPECT_EQ(deleted, (std::set<std::string>{first, second}));
  // Queried through the same port to show the deletes reached the org, not just the report.
  auto left =
      port->query_records("tgt", "SELECT Id FROM Product2 WHERE Name = 'Broken copy'", probe);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());

  const auto events = sink->events();
  // One event for the one object type, filed under the record transfer's stage with the type as
  // its detail.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].stage, progress::ProgressStage::DeployingRecords);
  EXPECT_EQ(events[0].detail, "Product2");
}

} // namespace
} // namespace quillmark::e2e
