// The record port over the CLI: the REST paths and bodies of each operation, the id checks that
// refuse before any command, how bodies are read, and how failures reach the record code.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/ports/cli_record_rest_port.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;
using record_port::RecordOutcome;
using record_port::RecordPortCancelled;
using record_port::RecordPortError;
using record_port::RecordPortFailed;
using Json = nlohmann::ordered_json;

// Answers every run with the one text reply and keeps each command with its body file's text.
class RecordPortRunner final : public process::ProcessRunner {
 public:
  // Every run gets this same stdout and exit code with empty stderr.
  explicit RecordPortRunner(std::string stdout_text, std::int32_t exit_code = 0)
      : reply_{process::ProcessOutput{std::move(stdout_text), "", exit_code, false}} {}

  // Delegates with no environment, so runs through either entry point are recorded the same way.
  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<fs::path>& folder,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    return run_process_with_env(command, folder, timeout, probe, {});
  }

  process::ProcessResult run_process_with_env(const std::vector<std::string>& command,
                                              const std::optional<fs::path>&,
                                              std::chrono::nanoseconds,
                                              const concurrency::CancellationProbe&,
                                              const process::EnvironmentVariables&) const override {
    // The lock serialises appends to runs while a run is being recorded.
    const std::lock_guard lock{mutex_};
    std::string body;
    // Stops one short of the end so command[i + 1] exists. The "--body" argument loses its first
    // character and the rest is opened as a file, so the recorded body is that file's text;
    // without "--body" it stays empty.
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
      if (command[i] == "--body") {
        std::ifstream in(command[i + 1].substr(1));
        std::stringstream text;
        text << in.rdbuf();
        body = text.str();
      }
    }
    runs.push_back({command, body});
    return reply_;
  }

  struct Run {
    std::vector<std::string> command;
    std::string body;
  };
  // Mutable so that the const run methods can record into it.
  mutable std::vector<Run> runs;

 private:
  process::ProcessResult reply_;
  mutable std::mutex mutex_;
};

// Builds the port for API version 65.0 over a gateway whose runner is this test runner, keeping
// the runner for inspection.
struct PortUnderTest {
  std::shared_ptr<RecordPortRunner> runner;
  std::shared_ptr<const record_port::RecordRestPort> port;

  explicit PortUnderTest(std::string reply, std::int32_t exit_code = 0)
      : runner{std::make_shared<RecordPortRunner>(std::move(reply), exit_code)},
        port{make_cli_record_rest_port(
            "65.0", std::make_shared<const cli::CliGateway>("/opt/sf/bin/sf", runner))} {}

  // The method and path of run `i`.
  std::pair<std::string, std::string> request(std::size_t i) const {
    // Index 6 holds the HTTP method and index 4 the path in the command the port builds; at()
    // throws if a command is shorter.
    const auto& command = runner->runs.at(i).command;
    return {command.at(6), command.at(4)};
  }
};

using Request = std::pair<std::string, std::string>;

// Turns a cancellation into "(cancelled)" so that both error kinds print as text.
std::string error_text(const RecordPortError& error) {
  const auto* failed = std::get_if<RecordPortFailed>(&error);
  return failed ? failed->text : "(cancelled)";
}

TEST(CliRecordRestPort, SavesSendAllOrNoneFalseBeforeTheRecords) {
  // A status line, then a JSON array of two outcomes: one success with an id, and one failure with
  // no id and one error.
  PortUnderTest cli{"HTTP/1.1 200\n[{\"id\":\"01t000000000001AAA\",\"success\":true,\"errors\":[]},"
                    "{\"success\":false,\"errors\":[{\"statusCode\":\"DUPLICATE_VALUE\","
                    "\"message\":\"dup\",\"fields\":[\"Name\"]}]}]\n"};
  testing::NotCancelled probe;
  const std::vector<Json> records = {Json{{"attributes", {{"type", "Product2"}}}, {"Name", "B"}},
                                     Json{{"Name", "A"}}};
  // Create and update parse the same reply in the same way.
  for (const bool update : {false, true}) {
    const auto outcomes = cli.port->save_records("tgt", update, records, probe);
    ASSERT_TRUE(outcomes) << error_text(outcomes.error());
    EXPECT_EQ(*outcomes, (std::vector<RecordOutcome>{
                             {"01t000000000001AAA", true, {}},
                             {std::nullopt, false, {{"DUPLICATE_VALUE", "dup", {"Name"}}}}}));
  }
  ASSERT_EQ(cli.runner->runs.size(), 2U);
  EXPECT_EQ(cli.request(0), Request("POST", "/services/data/v65.0/composite/sobjects"));
  EXPECT_EQ(cli.request(1), Request("PATCH", "/services/data/v65.0/composite/sobjects"));
  // Each body puts allOrNone false before the records and sends the records in the given order,
  // unaltered.
  for (const auto& run : cli.runner->runs) {
    EXPECT_EQ(
        run.body,
        R"({"allOrNone":false,"records":[{"attributes":{"type":"Product2"},"Name":"B"},{"Name":"A"}]})");
  }
  // Three records answered with two outcomes.
  const auto short_reply =
      cli.port->save_records("tgt", false, {records[0], records[1], records[0]}, probe);
  // A count mismatch is an error, not a partial list of outcomes.
  ASSERT_FALSE(short_reply);
  EXPECT_EQ(error_text(short_reply.error()),
            "The record request was answered with an unexpected body: the response carries 2 "
            "outcomes for 3 records.");
}

TEST(CliRecordRestPort, ConstraintModelTextByTheReplyBody) {
  struct Case {
    std::string_view reply;
    std::optional<std::string> text;
  };
  // A JSON string gives its value. Non-JSON content gives the raw text: content-length 24 is
  // exactly "type Bike;\nconstraint x;", that is 10 + 1 + 13 characters, without the final
  // newline. A JSON object gives nullopt, while null, an empty body, an array or a boolean give
  // "".
  const Case cases[] = {
      {"HTTP/1.1 200\ncontent-type: application/json\n\"modeled\"\n", "modeled"},
      {"HTTP/1.1 200\ncontent-type: application/octetstream\ncontent-length: 24\ntype "
       "Bike;\nconstraint x;\n",
       "type Bike;\nconstraint x;"},
      {"HTTP/1.1 200\ncontent-type: application/json\n{\n  \"a\": 1\n}\n", std::nullopt},
      {"HTTP/1.1 200\ncontent-type: application/json\nnull\n", ""},
      {"HTTP/1.1 200\ncontent-length: 0\n\n", ""},
      {"HTTP/1.1 200\ncontent-type: application/json\n[1]\n", ""},
      {"HTTP/1.1 200\ncontent-type: application/json\ntrue\n", ""},
  };
  testing::NotCancelled probe;
  for (const Case& c : cases) {
    PortUnderTest cli{std::string{c.reply}};
    const auto text = cli.port->read_constraint_model_text("tgt", "9QB000000000001AAA", probe);
    ASSERT_TRUE(text) << c.reply;
    EXPECT_EQ(*text, c.text) << c.reply;
    // Each read is a GET on the ConstraintModel field of the given version id.
    EXPECT_EQ(cli.request(0),
              Request("GET", "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/"
                             "9QB000000000001AAA/ConstraintModel"));
  }
}

TEST(CliRecordRestPort, WritesAndActivationsCheckTheIdFirst) {
  testing::NotCancelled probe;
  // A 204 reply with an empty body counts as success for both writes and activations.
  PortUnderTest cli{"HTTP/1.1 204\n\n"};
  ASSERT_TRUE(cli.port->write_constraint_model_text("tgt", "9QB0000000000016", "ab", probe));
  ASSERT_TRUE(cli.port->set_expression_set_version_active("tgt", "9QL00000000000017", true, probe));
  ASSERT_TRUE(cli.port->set_expression_set_version_active("tgt", "9QL000000000001", false, probe));
  ASSERT_EQ(cli.runner->runs.size(), 3U);
  EXPECT_EQ(cli.request(0),
            Request("PATCH", "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/"
                             "9QB0000000000016"));
  // The model text is sent base64-encoded: "ab" becomes "YWI=".
  EXPECT_EQ(cli.runner->runs[0].body, R"({"ConstraintModel":"YWI="})");
  EXPECT_EQ(cli.request(1), Request("PATCH", "/services/data/v65.0/sobjects/ExpressionSetVersion/"
                                             "9QL00000000000017"));
  EXPECT_EQ(cli.runner->runs[1].body, R"({"IsActive":true})");
  EXPECT_EQ(cli.runner->runs[2].body, R"({"IsActive":false})");

  // Ids of 15, 16 and 17 characters were accepted above. These fail with 14 and 20 characters, a
  // hyphen, and a non-ASCII byte.
  for (const std::string_view bad :
       {"9QB00000000001", "9QB0000000000001AAAA", "9QL-00000000001A", "9QB00000000001\xc3\xa9"}) {
    const auto written = cli.port->write_constraint_model_text("tgt", bad, "x", probe);
    ASSERT_FALSE(written) << bad;
    EXPECT_EQ(error_text(written.error()),
              "The ExpressionSetDefinitionVersion record id is not valid.");
    const auto activated = cli.port->set_expression_set_version_active("tgt", bad, true, probe);
    ASSERT_FALSE(activated) << bad;
    EXPECT_EQ(error_text(activated.error()), "The ExpressionSetVersion record id is not valid.");
  }
  // Still three runs: each invalid id was refused before any command ran.
  EXPECT_EQ(cli.runner->runs.size(), 3U);

  // The routine the activation adapter shares names the org in its detail.
  PortUnderTest refused{"HTTP/1.1 404\n[{\"errorCode\":\"NOT_FOUND\",\"message\":\"gone\"}]\n", 1};
  // The shared routine puts the org alias in detail, and its message names the path with the id
  // replaced by "<id>" and quotes the error code and message.
  const auto failed = set_expression_set_version_active(
      std::make_shared<const cli::CliGateway>("/opt/sf/bin/sf", refused.runner), "65.0", "tgt",
      "9QL000000000001AAA", true, probe);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail, "tgt");
  EXPECT_EQ(failed.error().messages,
            std::vector<std::string>{
                "Salesforce REST request failed with HTTP 404 on "
                "/services/data/v65.0/sobjects/ExpressionSetVersion/<id> (NOT_FOUND: gone). "
                "Verify the selected Salesforce org is authenticated and retry."});
}

TEST(CliRecordRestPort, DeletesAndFailuresReachTheRecordCode) {
  testing::NotCancelled probe;
  // The reply has status 200, but its body is an error array, so the delete still fails and quotes
  // the code and message.
  PortUnderTest cli{"HTTP/1.1 200\n[{\"errorCode\":\"INVALID_ID_FIELD\",\"message\":\"bad\"}]\n"};
  const auto two =
      cli.port->delete_records("tgt", {"001000000000001AAA", "001000000000002"}, probe);
  ASSERT_FALSE(two);
  EXPECT_EQ(error_text(two.error()),
            "The record delete request was answered with an unexpected body (INVALID_ID_FIELD: "
            "bad).");
  // Both ids are joined by a comma in the query string with allOrNone=false, and the body sent is
  // an empty object.
  EXPECT_EQ(cli.request(0),
            Request("DELETE", "/services/data/v65.0/composite/sobjects?ids="
                              "001000000000001AAA,001000000000002&allOrNone=false"));
  EXPECT_EQ(cli.runner->runs[0].body, "{}");

  // With a probe that is always cancelled, the save returns RecordPortCancelled; runs stays at
  // one, so no command was started.
  testing::AlwaysCancelled cancelled;
  const auto stopped = cli.port->save_records("tgt", false, {Json::object()}, cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), RecordPortError{RecordPortCancelled{}});
  EXPECT_EQ(cli.runner->runs.size(), 1U);

  // Only the first message survives the conversion, and detail and kind are dropped; no messages
  // give "", and the cancelled error maps to RecordPortCancelled.
  EXPECT_EQ(workflow_error_to_record_error(app_ports::WorkflowError{
                {"A", "B"}, "dev", app_ports::WorkflowErrorKind::Validation}),
            RecordPortError{RecordPortFailed{"A"}});
  EXPECT_EQ(workflow_error_to_record_error(app_ports::WorkflowError{}),
            RecordPortError{RecordPortFailed{""}});
  EXPECT_EQ(workflow_error_to_record_error(app_ports::cancelled_error()),
            RecordPortError{RecordPortCancelled{}});
}

} // namespace
} // namespace quillmark::server::ports
