// Progress events on the wire: the exact `workflow/progress` notification, and that one is sent
// only when the client asked for progress at `initialize`.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dispatch/message_handler.h"
#include "dispatch/progress_notifications.h"
#include "main/server_services.h"
#include "recording_workflow.h"

namespace quillmark::server {
namespace {

using json::Json;
using progress::ProgressEvent;
using progress::ProgressStage;

// Reads until receive yields no message and keeps each one as its dump() text, so the tests
// compare the exact wire form, key order and escaping included.
std::vector<std::string> drain(protocol::OutgoingReceiver& queue) {
  std::vector<std::string> messages;
  while (auto message = queue.receive()) {
    messages.push_back(message->dump());
  }
  return messages;
}

// Each case reports one event and expects exactly one notification. Absent current, total and
// detail are left out rather than sent as null, params keep the order operationId, stage, current,
// total, detail, message, and a total of 0 is still written.
TEST(ProgressSink, QueuesEachEventAsItsNotification) {
  struct Case {
    const char* name;
    ProgressEvent event;
    std::string notification;
  };
  // Event members run message, detail, current, total, operation id, stage: in the first case 2
  // becomes current, 5 becomes total and 7 becomes operationId. The third case uses the largest
  // value a 64-bit unsigned id can hold, which must appear digit for digit.
  const std::vector<Case> cases = {
      {"every member",
       {"Deploying Layouts (batch 2 of 5)…", "Layouts", 2, 5, 7,
        ProgressStage::DeployingComponents},
       R"({"jsonrpc":"2.0","method":"workflow/progress","params":{"operationId":7,"stage":"deployingComponents","current":2,"total":5,"detail":"Layouts","message":"Deploying Layouts (batch 2 of 5)…"}})"},
      {"no counters and no subject",
       {"Checking the Salesforce CLI…", std::nullopt, std::nullopt, std::nullopt, 1,
        ProgressStage::CheckingCli},
       R"({"jsonrpc":"2.0","method":"workflow/progress","params":{"operationId":1,"stage":"checkingCli","message":"Checking the Salesforce CLI…"}})"},
      {"current alone",
       {"Querying dependencies…", std::nullopt, 3, std::nullopt, 18446744073709551615ULL,
        ProgressStage::QueryingDependencies},
       R"({"jsonrpc":"2.0","method":"workflow/progress","params":{"operationId":18446744073709551615,"stage":"queryingDependencies","current":3,"message":"Querying dependencies…"}})"},
      {"total and a subject the text leaves out",
       {"Counting records without an external ID…", "Product2", std::nullopt, 0, 2,
        ProgressStage::CountingUnkeyedRecords},
       R"({"jsonrpc":"2.0","method":"workflow/progress","params":{"operationId":2,"stage":"countingUnkeyedRecords","total":0,"detail":"Product2","message":"Counting records without an external ID…"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh channel for each case, so a notification from one case cannot show up in the next.
    auto [sender, receiver] = protocol::make_channel<Json>();
    make_progress_sink(std::move(sender))->report(c.event);
    EXPECT_EQ(drain(receiver), std::vector<std::string>{c.notification});
  }
}

TEST(ProgressSink, ReportsAfterTheWriterEndedAreDropped) {
  auto [sender, receiver] = protocol::make_channel<Json>();
  auto sink = make_progress_sink(std::move(sender));
  { auto gone = std::move(receiver); }
  // The receiver was moved into a block-local and destroyed just above, so this report has no
  // reader; the test asks only that it does not throw.
  EXPECT_NO_THROW(sink->report(ProgressEvent{"Loading Salesforce orgs…", std::nullopt, std::nullopt,
                                             std::nullopt, 4, ProgressStage::ListingOrgs}));
}

// `initialize` with the process's own services; only the workflow is replaced, to get hold of
// the reporter it is built with.
TEST(ProgressSink, InitializeInstallsItOnlyWhenTheClientAskedForProgress) {
  struct Case {
    const char* capabilities;
    bool installed;
  };
  // Only the JSON boolean true turns progress on; the string "true", the number 1, false and a
  // missing key all leave it off.
  const std::vector<Case> cases = {
      {R"({"progress":true,"log":"off"})", true},
      {R"({"progress":false,"log":"off"})", false},
      {R"({"progress":"true","log":"off"})", false},
      {R"({"progress":1,"log":"off"})", false},
      {R"({"log":"off"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    auto [sender, receiver] = protocol::make_channel<Json>();
    std::shared_ptr<progress::ProgressReporter> reporter;
    ServerServices services = make_server_services();
    // Replaces only how the workflow is built, keeping the reporter that initialize passes in the
    // builder so the test can drive it directly.
    services.build_workflow = [&reporter](workflow::WorkflowBuilder builder) {
      reporter = builder.progress_reporter;
      return std::make_shared<testing::RecordingWorkflow>();
    };
    {
      // The context lives in this block so it is gone before the queue is drained below.
      ServerContext context(std::move(sender), std::move(services));
      const auto answer = handle_message(
          context,
          R"({"id":1,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":"/nowhere","capabilities":)" +
              std::string(c.capabilities) + "}}");
      ASSERT_TRUE(answer);
      // The initialize result echoes whether progress was installed, which must match the case.
      EXPECT_EQ((*answer)["result"]["capabilities"]["progress"], c.installed);
      // A reporter is handed over in every case; when progress was not asked for, its reports
      // leave the queue empty.
      ASSERT_TRUE(reporter);
      // Reported before any operation id is set; the expected output holds only the operation-5
      // notification, so this report sends nothing even when progress is on.
      reporter->report_progress(ProgressStage::RetrievingMetadata);
      reporter->set_operation_id(5);
      // The message "Deploying Layouts (batch 2 of 5)…" in the expected notification is built from
      // this stage, 2, 5 and "Layouts".
      reporter->report_progress(ProgressStage::DeployingComponents, 2, 5, "Layouts");
      (void)handle_message(context, R"({"id":2,"method":"shutdown"})");
    }
    reporter.reset();
    const std::vector<std::string> expected =
        c.installed
            ? std::vector<
                  std::
                      string>{R"({"jsonrpc":"2.0","method":"workflow/progress","params":{"operationId":5,"stage":"deployingComponents","current":2,"total":5,"detail":"Layouts","message":"Deploying Layouts (batch 2 of 5)…"}})"}
            : std::vector<std::string>{};
    EXPECT_EQ(drain(receiver), expected);
  }
}

} // namespace
} // namespace quillmark::server
