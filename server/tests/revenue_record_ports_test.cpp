// The record transfer, health check and fix ports: the record port is built from the request's
// API version, progress goes out under the stage of each service, and the services' failures
// and cancellations reach the workflow with their own texts.
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "main/ports/revenue_record_ports.h"
#include "revenue_documents/product_bundle_document.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

using record_port::RecordOutcome;
using record_port::RecordPortCancelled;
using record_port::RecordPortError;
using record_port::RecordPortFailed;
// Each overridden port method answers with this expected type, so a test scripts a failure by
// returning its RecordPortError alternative, such as RecordPortCancelled or RecordPortFailed.
template <typename T>
using PortResult = std::expected<T, RecordPortError>;

// Describes and deletes answer as the test says; everything else fails loudly.
class RevenuePortsFakeRecordPort final : public record_port::RecordRestPort {
 public:
  // Set by each test that reaches a describe. When it is left empty, calling it throws
  // std::bad_function_call, so a test that never sets it also shows that no describe happens.
  std::function<PortResult<std::optional<cli::SObjectDescribe>>(std::string_view)> describe;
  // Answers delete_records after the ids of that call have been logged in deletes.
  std::function<PortResult<std::vector<RecordOutcome>>(const std::vector<std::string>&)> remove;
  // Mutable because delete_records is const. It gets one entry per delete call, in call order, so
  // a test can check how many delete requests went out and which ids each one held.
  mutable std::vector<std::vector<std::string>> deletes;

  PortResult<std::vector<json::Json>>
  query_records(std::string_view, std::string_view,
                const concurrency::CancellationProbe&) const override {
    // Unscripted calls fail with a text that names the call, so a code path that reaches one shows
    // that text in the workflow error instead of quietly succeeding.
    return std::unexpected(RecordPortFailed{"no query expected"});
  }
  PortResult<std::optional<cli::SObjectDescribe>>
  describe_object(std::string_view, std::string_view object,
                  const concurrency::CancellationProbe&) const override {
    // Only the object name reaches the scripted function; the connection argument and the probe
    // are ignored.
    return describe(object);
  }
  PortResult<std::optional<std::string>>
  read_constraint_model_text(std::string_view, std::string_view,
                             const concurrency::CancellationProbe&) const override {
    return std::unexpected(RecordPortFailed{"no model text expected"});
  }
  PortResult<std::vector<RecordOutcome>>
  save_records(std::string_view, bool, const std::vector<json::Json>&,
               const concurrency::CancellationProbe&) const override {
    return std::unexpected(RecordPortFailed{"no save expected"});
  }
  PortResult<void>
  write_constraint_model_text(std::string_view, std::string_view, std::string_view,
                              const concurrency::CancellationProbe&) const override {
    return std::unexpected(RecordPortFailed{"no model text expected"});
  }
  PortResult<std::vector<RecordOutcome>>
  delete_records(std::string_view, const std::vector<std::string>& ids,
                 const concurrency::CancellationProbe&) const override {
    // The ids are logged before the scripted answer runs, so a request that is answered as
    // cancelled still counts as sent.
    deletes.push_back(ids);
    return remove(ids);
  }
  PortResult<void>
  set_expression_set_version_active(std::string_view, std::string_view, bool,
                                    const concurrency::CancellationProbe&) const override {
    return std::unexpected(RecordPortFailed{"no activation expected"});
  }
};

// Collects every progress event under a lock; the tests read events directly once the port call
// has returned.
class RevenuePortsEventSink final : public progress::ProgressSink {
 public:
  void report(progress::ProgressEvent event) override {
    const std::lock_guard lock{mutex_};
    events.push_back(std::move(event));
  }
  std::vector<progress::ProgressEvent> events;

 private:
  std::mutex mutex_;
};

// The factory hands out one fake port and remembers the API versions it was asked for.
struct RevenuePortsHarness {
  // One shared port is returned for every factory call, so whatever a test sets on harness.port
  // applies to each port the code under test builds.
  std::shared_ptr<RevenuePortsFakeRecordPort> port = std::make_shared<RevenuePortsFakeRecordPort>();
  // One entry per factory call, in order, holding the API version that call asked for.
  std::vector<std::string> versions;
  std::shared_ptr<RevenuePortsEventSink> sink = std::make_shared<RevenuePortsEventSink>();
  // Members are initialised in declaration order, so sink already exists when this lambda runs.
  // Operation id 7 is what the health test expects on each event.
  std::shared_ptr<progress::ProgressReporter> reporter = [this] {
    auto made = progress::new_progress_reporter(sink);
    made->set_operation_id(7);
    return made;
  }();

  RecordPortFactory factory() {
    // Captures this, so the harness must outlive the factory and every transferrer, planner or
    // applier built from it.
    return [this](std::string api_version) -> std::shared_ptr<const record_port::RecordRestPort> {
      versions.push_back(std::move(api_version));
      return port;
    };
  }
};

bundle_transfer::BundleTransferRequest one_bundle_request() {
  // Positional initialisation: the fifth member, documents, starts empty and is filled below, and
  // the last member is the API version "66.0", which the tests expect the factory to receive.
  bundle_transfer::BundleTransferRequest request{"src", "tgt", "Source", "Target", {}, "66.0"};
  // A single document named "Kit", written from a default product bundle document, gives the
  // transfer and the planner something to read, so each of them reaches describe_object.
  request.documents = {{"Kit", revenue_documents::write_product_bundle_document(
                                   revenue_documents::ProductBundleDocument{})}};
  return request;
}

// The transfer's cancellation says that sent batches stay; the planner's is the generic one;
// a failed read becomes an operation failure with its own text.
TEST(RevenueRecordPorts, ReadFailuresAndCancellationsReachTheWorkflowWithTheirTexts) {
  // Each case pairs one describe error with the error the transferrer and the planner are each
  // expected to return.
  struct Case {
    const char* name;
    RecordPortError describe_error;
    app_ports::WorkflowError transfer_error;
    app_ports::WorkflowError plan_error;
  };
  // A plain failure gives the same Operation error with the port's own text from both the
  // transferrer and the planner.
  const app_ports::WorkflowError failed = app_ports::new_workflow_error(
      app_ports::WorkflowErrorKind::Operation, "The describe of Product2 failed.");
  const std::vector<Case> cases = {
      {"cancelled", RecordPortCancelled{},
       app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Cancelled,
                                     kTransferCancelledText),
       app_ports::cancelled_error()},
      {"failed", RecordPortFailed{"The describe of Product2 failed."}, failed, failed},
  };
  // The probe never cancels, so any cancellation the workflow sees comes only from the scripted
  // describe answer.
  const testing::NotCancelled probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case keeps versions from carrying over between cases.
    RevenuePortsHarness harness;
    // Every describe answers with the case's error, whatever the object is.
    harness.port->describe = [&](std::string_view) { return std::unexpected(c.describe_error); };
    const auto transferred = make_bundle_record_transferrer(harness.reporter, harness.factory())(
        one_bundle_request(), probe);
    ASSERT_FALSE(transferred);
    EXPECT_EQ(transferred.error(), c.transfer_error);
    const auto planned =
        make_target_fix_planner(harness.reporter, harness.factory())(one_bundle_request(), probe);
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error(), c.plan_error);
    // Each of the two makers called the factory once with the request's version: {"66.0", "66.0"}.
    EXPECT_EQ(harness.versions, (std::vector<std::string>{"66.0", "66.0"}));
  }
}

// The health check counts its steps against a total of 3 per object plus 16.
TEST(RevenueRecordPorts, HealthProgressCarriesItsStepAndTotal) {
  RevenuePortsHarness harness;
  harness.port->describe = [](std::string_view) -> PortResult<std::optional<cli::SObjectDescribe>> {
    // The failing describe stops the planner early; only the first progress event is checked.
    return std::unexpected(RecordPortFailed{"stop"});
  };
  const testing::NotCancelled probe;
  (void)make_target_fix_planner(harness.reporter, harness.factory())(one_bundle_request(), probe);
  ASSERT_FALSE(harness.sink->events.empty());
  const progress::ProgressEvent& first = harness.sink->events.front();
  EXPECT_EQ(first.stage, progress::ProgressStage::CheckingTargetHealth);
  EXPECT_EQ(first.current, 1U);
  // 19 = 3 × 1 + 16, which matches the one object read from the single bundle document.
  EXPECT_EQ(first.total, 19U);
  EXPECT_EQ(first.operation_id, 7U);
}

TEST(RevenueRecordPorts, AnEmptyTransferAnswersWithoutReadingAndPassesTheVersionOn) {
  RevenuePortsHarness harness;
  bundle_transfer::BundleTransferRequest request = one_bundle_request();
  // With no documents and no describe set, any read would throw, so a successful empty report
  // shows that nothing was read.
  request.documents.clear();
  request.api_version = "64.0";
  const testing::NotCancelled probe;
  const auto report =
      make_bundle_record_transferrer(harness.reporter, harness.factory())(request, probe);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->empty());
  // The factory is still called, exactly once, with the request's "64.0".
  EXPECT_EQ(harness.versions, std::vector<std::string>{"64.0"});
}

// Deleted counts pass through; a cancelled fix tells how far it got, with the longer text only
// while a delete request was out.
TEST(RevenueRecordPorts, TheFixReportsDeletionsOrHowFarACancelledFixGot) {
  // Target "tgt", one object with two record ids, and API version "65.0" for the factory.
  const bundle_transfer::TargetFixRequest request{
      "tgt", {{"PricebookEntry", {"01u000000000001AAA", "01u000000000002AAA"}}}, "65.0"};
  const testing::NotCancelled running;
  {
    RevenuePortsHarness harness;
    // Returns one outcome per id, all built the same way, and the applier counts each of them as
    // deleted.
    harness.port->remove = [](const std::vector<std::string>& ids) {
      return PortResult<std::vector<RecordOutcome>>(
          std::vector<RecordOutcome>(ids.size(), RecordOutcome{std::nullopt, true, {}}));
    };
    const auto result =
        make_target_fix_applier(harness.reporter, harness.factory())(request, running);
    ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
    // Deletions are counted per object: the two ids give PricebookEntry → 2.
    EXPECT_EQ(result->deleted, (std::map<std::string, std::uint64_t>{{"PricebookEntry", 2}}));
    EXPECT_TRUE(result->failed.empty());
    EXPECT_EQ(harness.versions, std::vector<std::string>{"65.0"});
    // Exactly one event for the one object, under the DeployingRecords stage, with no step count.
    ASSERT_EQ(harness.sink->events.size(), 1U);
    EXPECT_EQ(harness.sink->events[0].stage, progress::ProgressStage::DeployingRecords);
    EXPECT_EQ(harness.sink->events[0].detail, "PricebookEntry");
    EXPECT_EQ(harness.sink->events[0].message, "Transferring PricebookEntry records…");
    EXPECT_FALSE(harness.sink->events[0].current);
  }
  {
    RevenuePortsHarness harness;
    // The delete request has already been logged when it answers cancelled, so the applier has to
    // report both ids as possibly applied.
    harness.port->remove = [](const std::vector<std::string>&) {
      return PortResult<std::vector<RecordOutcome>>(std::unexpected(RecordPortCancelled{}));
    };
    const auto result =
        make_target_fix_applier(harness.reporter, harness.factory())(request, running);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, app_ports::WorkflowErrorKind::Cancelled);
    // The generic cancelled text comes first, then the count: 0 of 2 deleted, plus 2 more already
    // sent.
    EXPECT_EQ(result.error().messages,
              (std::vector<std::string>{
                  std::string(app_ports::kWorkflowCancelledText),
                  "The target fix was cancelled after 0 of 2 records were deleted; a delete "
                  "request for 2 more was already sent and may have been applied by the target."}));
  }
  {
    RevenuePortsHarness harness;
    // The probe is cancelled from the start, so the applier stops before any delete, gives the
    // shorter text, and leaves deletes empty.
    const testing::AlwaysCancelled cancelled;
    const auto result =
        make_target_fix_applier(harness.reporter, harness.factory())(request, cancelled);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().messages,
              (std::vector<std::string>{
                  std::string(app_ports::kWorkflowCancelledText),
                  "The target fix was cancelled after 0 of 2 records were deleted."}));
    EXPECT_TRUE(harness.port->deletes.empty());
  }
}

TEST(RevenueRecordPorts, CancelledFixTextsPrintPlainDecimals) {
  // Positionally, {3, 10, 2} appears as 3 deleted of 10, with 2 more in flight.
  EXPECT_EQ(target_fix_cancelled_error({3, 10, 2}).messages.at(1),
            "The target fix was cancelled after 3 of 10 records were deleted; a delete request "
            "for 2 more was already sent and may have been applied by the target.");
  // 1200 and 4000 print with no digit separators, and 0 in flight drops the sent-request clause.
  EXPECT_EQ(target_fix_cancelled_error({1200, 4000, 0}).messages.at(1),
            "The target fix was cancelled after 1200 of 4000 records were deleted.");
}

} // namespace
} // namespace quillmark::server::ports
