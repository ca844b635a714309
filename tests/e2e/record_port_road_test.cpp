// The record port of the Revenue Cloud code through the pinned Salesforce CLI (QM_SF_BINARY)
// against the simulated orgs: all seven operations, one `sf` process each, the org's state read
// back, what must never happen (a leftover body folder, a record id or secret in the log), and
// model texts read back byte for byte whatever they look like or however the org frames them,
// never replaced by an error the org answers in between.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "cli/gateway.h"
#include "logging/session_logger.h"
#include "main/ports/cli_record_rest_port.h"
#include "memory_log_sink.h"
#include "pinned_sf.h"
#include "simulated_org.h"
#include "simulator_runner.h"
#include "tmpdir_override.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;
using record_port::RecordOutcome;
using record_port::RecordPortError;
using record_port::RecordPortFailed;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kDefinitionVersionId = "9QB000000000001AAA";
constexpr std::string_view kVersionId = "9QL000000000001AAA";
constexpr std::string_view kMissingAccountId = "001000000000000AAA";
// Blanks, quotes and letters beyond ASCII, so that the base64 body and the raw read-back are
// both exercised.
constexpr std::string_view kModel =
    "type Bike;\n  constraint(Bike.wheels == 2); // \"caf\xc3\xa9\" \xe2\x86\x92 ok\n";

class RecordRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// The simulator's orgs with the Revenue Cloud records this road reads and writes.
fs::path record_fixtures(const fs::path& root) {
  const fs::path fixtures = root / "fixtures";
  fs::create_directories(fixtures);
  fs::copy(test_support::source_root() / "tests/sim_org/fixtures/orgs", fixtures,
           fs::copy_options::recursive);
  const fs::path records_file = fixtures / "tgt" / "records.json";
  Json records = Json::parse(std::ifstream(records_file));
  records["ExpressionSetDefinitionVersion"] = Json::array(
      {{{"Id", kDefinitionVersionId}, {"DeveloperName", "Bike_V1"}, {"ConstraintModel", ""}}});
  records["ExpressionSetVersion"] =
      Json::array({{{"Id", kVersionId}, {"ApiName", "Bike_V1"}, {"IsActive", false}}});
  std::ofstream(records_file, std::ios::trunc) << records.dump();
  return fixtures;
}

std::set<fs::path> rest_body_folders() {
  std::set<fs::path> found;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("tideloom-rest-")) {
      found.insert(entry.path());
    }
  }
  return found;
}

std::string port_error_text(const RecordPortError& error) {
  if (const auto* failed = std::get_if<RecordPortFailed>(&error)) {
    return failed->text;
  }
  return "(cancelled)";
}

Json product(std::initializer_list<std::pair<const std::string, Json>> members) {
  Json record = {{"attributes", {{"type", "Product2"}}}};
  for (const auto& [name, value] : members) {
    record[name] = value;
  }
  return record;
}

TEST(RecordPortRoad, SevenOperationsOneCliProcessEach) {
  QM_REQUIRE_PINNED_SF();
  const char* sf = std::getenv("QM_SF_BINARY");
  const fs::path root = fs::path(std::getenv("HOME")) / "record-port-road";
  fs::remove_all(root);
  auto started = SimulatedOrg::start(root / "sim", Json(), record_fixtures(root));
  ASSERT_TRUE(started) << started.error();
  const SimulatedOrg& sim = **started;
  const auto runner = std::make_shared<SimulatorRunner>(sim.environment());
  const auto sink = std::make_shared<test_support::MemoryLogSink>();
  const auto gateway = std::make_shared<const cli::CliGateway>(cli::gateway_with_session_logger(
      cli::CliGateway{sf, runner}, logging::new_session_logger(sink, logging::LogLevel::Standard)));
  const auto port = server::ports::make_cli_record_rest_port("65.0", gateway);
  const RecordRoadNeverCancelled probe;
  // Other tests running beside this one make body folders in the shared temporary folder; a
  // private TMPDIR lets the road count only its own.
  const fs::path temp = root / "tmp";
  fs::create_directories(temp);
  const test_support::TmpdirOverride private_temp{temp};
  // Each operation below starts exactly this many `sf` processes.
  const auto starts_of = [&](auto&& operation) {
    runner->starts = 0;
    operation();
    return runner->starts.load();
  };

  // save_records, create: allOrNone false lets the good record in beside the refused one.
  std::vector<RecordOutcome> created;
  EXPECT_EQ(starts_of([&] {
              auto outcomes =
                  port->save_records("tgt", false,
                                     {product({{"Name", "Road Bike"}, {"Type", "Bundle"}}),
                                      product({{"Name", "Broken"}, {"Colour__c", "red"}})},
                                     probe);
              ASSERT_TRUE(outcomes) << port_error_text(outcomes.error());
              created = *outcomes;
            }),
            1);
  ASSERT_EQ(created.size(), 2U);
  ASSERT_TRUE(created[0].success);
  ASSERT_TRUE(created[0].id);
  const std::string bike_id = *created[0].id;
  EXPECT_FALSE(created[1].success);
  EXPECT_EQ(created[1].id, std::nullopt);
  ASSERT_EQ(created[1].errors.size(), 1U);
  EXPECT_EQ(created[1].errors[0].status_code, "INVALID_FIELD");
  EXPECT_EQ(created[1].errors[0].fields, std::vector<std::string>{"Colour__c"});

  // save_records, update: the PATCH of the same collection.
  EXPECT_EQ(starts_of([&] {
              auto outcomes = port->save_records(
                  "tgt", true, {product({{"Id", bike_id}, {"Name", "Road Bike 2"}})}, probe);
              ASSERT_TRUE(outcomes) << port_error_text(outcomes.error());
              EXPECT_EQ(*outcomes, (std::vector<RecordOutcome>{{bike_id, true, {}}}));
            }),
            1);

  // query_records sees what was saved.
  EXPECT_EQ(starts_of([&] {
              auto records = port->query_records(
                  "tgt", "SELECT Id, Name FROM Product2 WHERE Name = 'Road Bike 2'", probe);
              ASSERT_TRUE(records) << port_error_text(records.error());
              ASSERT_EQ(records->size(), 1U);
              EXPECT_EQ(records->at(0).at("Id"), bike_id);
              EXPECT_EQ(records->at(0).at("attributes").at("type"), "Product2");
            }),
            1);

  // describe_object: a known object and one the org does not have.
  EXPECT_EQ(starts_of([&] {
              auto described = port->describe_object("tgt", "Product2", probe);
              ASSERT_TRUE(described) << port_error_text(described.error());
              ASSERT_TRUE(*described);
              EXPECT_TRUE((*described)->fields.at("TideloomExternalId__c").externalId);
            }),
            1);
  EXPECT_EQ(starts_of([&] {
              auto described = port->describe_object("tgt", "NoSuchThing__c", probe);
              ASSERT_TRUE(described) << port_error_text(described.error());
              EXPECT_FALSE(*described);
            }),
            1);

  // write_constraint_model_text, then read_constraint_model_text gives the same text back.
  EXPECT_EQ(starts_of([&] {
              auto written =
                  port->write_constraint_model_text("tgt", kDefinitionVersionId, kModel, probe);
              ASSERT_TRUE(written) << port_error_text(written.error());
            }),
            1);
  EXPECT_EQ(starts_of([&] {
              auto model = port->read_constraint_model_text("tgt", kDefinitionVersionId, probe);
              ASSERT_TRUE(model) << port_error_text(model.error());
              EXPECT_EQ(*model, std::optional<std::string>{kModel});
            }),
            1);

  // set_expression_set_version_active: 204 with no body.
  EXPECT_EQ(starts_of([&] {
              auto done = port->set_expression_set_version_active("tgt", kVersionId, true, probe);
              ASSERT_TRUE(done) << port_error_text(done.error());
            }),
            1);
  const auto updates = sim.journal_entries("tgt", "update");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().at("id"), kVersionId);
  EXPECT_EQ(updates.back().at("values"), Json({{"IsActive", true}}));

  // delete_records: one outcome per id, the unknown one refused.
  EXPECT_EQ(starts_of([&] {
              auto outcomes =
                  port->delete_records("tgt", {bike_id, std::string{kMissingAccountId}}, probe);
              ASSERT_TRUE(outcomes) << port_error_text(outcomes.error());
              ASSERT_EQ(outcomes->size(), 2U);
              EXPECT_TRUE(outcomes->at(0).success);
              EXPECT_FALSE(outcomes->at(1).success);
              ASSERT_EQ(outcomes->at(1).errors.size(), 1U);
              EXPECT_EQ(outcomes->at(1).errors[0].status_code, "INVALID_CROSS_REFERENCE_KEY");
            }),
            1);
  const auto deletes = sim.journal_entries("tgt", "delete");
  ASSERT_EQ(deletes.size(), 1U);
  EXPECT_EQ(deletes[0].at("id"), bike_id);

  // Failures the org and the CLI give, in the REST texts.
  EXPECT_EQ(starts_of([&] {
              auto model = port->read_constraint_model_text("tgt", "9QB000000000009AAA", probe);
              ASSERT_FALSE(model);
              EXPECT_EQ(port_error_text(model.error()),
                        "Salesforce REST request failed with HTTP 404 on "
                        "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/<id>/"
                        "ConstraintModel (NOT_FOUND: The requested resource does not exist). "
                        "Verify the selected Salesforce org is authenticated and retry.");
            }),
            1);
  EXPECT_EQ(
      starts_of([&] {
        auto done =
            port->set_expression_set_version_active("no-such-alias", kVersionId, false, probe);
        ASSERT_FALSE(done);
        EXPECT_THAT(port_error_text(done.error()), HasSubstr("(Error (NamedOrgNotFoundError)"));
      }),
      1);

  // Refused before any process starts.
  EXPECT_EQ(starts_of([&] {
              auto none = port->delete_records("tgt", {}, probe);
              ASSERT_FALSE(none);
              EXPECT_EQ(port_error_text(none.error()),
                        "Salesforce REST request failed: a delete request carries from 1 to 200 "
                        "record ids.");
              auto short_id =
                  port->write_constraint_model_text("tgt", "9QB00000000001", kModel, probe);
              ASSERT_FALSE(short_id);
              EXPECT_EQ(port_error_text(short_id.error()),
                        "The ExpressionSetDefinitionVersion record id is not valid.");
              auto dashed =
                  port->set_expression_set_version_active("tgt", "9QL-00000000001AAA", true, probe);
              ASSERT_FALSE(dashed);
              EXPECT_EQ(port_error_text(dashed.error()),
                        "The ExpressionSetVersion record id is not valid.");
            }),
            0);

  EXPECT_THAT(rest_body_folders(), ::testing::IsEmpty());
  const std::string log = sink->text();
  EXPECT_THAT(log, HasSubstr("api request rest /services/data/v65.0/composite/sobjects?ids=<2 "
                             "ids>&allOrNone=false"));
  for (const std::string& hidden :
       {bike_id, std::string{kDefinitionVersionId}, std::string{kVersionId},
        std::string{kMissingAccountId}, sim.access_token("tgt"), std::string{"Road Bike"},
        std::string{"constraint(Bike"}}) {
    EXPECT_THAT(log, Not(HasSubstr(hidden))) << hidden;
  }
}

struct ModelTextCase {
  std::string_view id;
  std::string_view text;
  int starts;
  // The simulated org's reply shape for this record (`blobReplies`), if it has its own.
  Json shape = Json::object();
  std::optional<std::string> failure = std::nullopt;
};

// Stores each case's text as a constraint model of the simulated target org (set up with
// `config` and each case's reply shape), reads it back through the record port and the pinned
// CLI, and checks the text, or the failure, and the CLI starts it took.
void expect_model_texts(std::string_view folder, std::span<const ModelTextCase> cases,
                        Json config) {
  const char* sf = std::getenv("QM_SF_BINARY");
  const fs::path root = fs::path(std::getenv("HOME")) / folder;
  fs::remove_all(root);
  const fs::path fixtures = record_fixtures(root);
  const fs::path records_file = fixtures / "tgt" / "records.json";
  Json records = Json::parse(std::ifstream(records_file));
  for (const ModelTextCase& c : cases) {
    records["ExpressionSetDefinitionVersion"].push_back(
        {{"Id", c.id}, {"DeveloperName", c.id}, {"ConstraintModel", c.text}});
    if (!c.shape.empty()) {
      Json shape = c.shape;
      shape["contains"] = c.id;
      config["tgt"]["blobReplies"].push_back(shape);
    }
  }
  std::ofstream(records_file, std::ios::trunc) << records.dump();
  auto started = SimulatedOrg::start(root / "sim", config, fixtures);
  ASSERT_TRUE(started) << started.error();
  const SimulatedOrg& sim = **started;
  const auto runner = std::make_shared<SimulatorRunner>(sim.environment());
  const auto gateway = std::make_shared<const cli::CliGateway>(sf, runner);
  const auto port = server::ports::make_cli_record_rest_port("65.0", gateway);
  const RecordRoadNeverCancelled probe;
  const fs::path temp = root / "tmp";
  fs::create_directories(temp);
  const test_support::TmpdirOverride private_temp{temp};
  for (const ModelTextCase& c : cases) {
    SCOPED_TRACE(c.text);
    runner->starts = 0;
    auto model = port->read_constraint_model_text("tgt", c.id, probe);
    if (c.failure) {
      ASSERT_FALSE(model) << model->value_or("(no model)");
      EXPECT_EQ(port_error_text(model.error()), *c.failure);
    } else {
      ASSERT_TRUE(model) << port_error_text(model.error());
      EXPECT_EQ(*model, std::optional<std::string>{c.text});
    }
    EXPECT_EQ(runner->starts.load(), c.starts);
  }
  EXPECT_THAT(rest_body_folders(), ::testing::IsEmpty());
}

// The CLI prints a text reply right after the headers and re-indents one that parses as JSON:
// each text below must still come back as the org holds it. A text the printed reply proves
// exact costs one `sf` process; one that looks like JSON costs a second, which reads it from a
// file.
TEST(RecordPortRoad, ModelTextsComeBackByteForByte) {
  QM_REQUIRE_PINNED_SF();
  const ModelTextCase cases[] = {
      {"9QB000000000002AAA", "note: laptop rules\ntype Laptop;\n", 1},
      {"9QB000000000003AAA", "42", 2},
      {"9QB000000000004AAA", "[1, 2]", 2},
      {"9QB000000000005AAA", "\"quoted\"", 2},
  };
  expect_model_texts("record-port-model-texts", cases, Json());
}

// Replies whose printed form cannot prove the text: gzip-encoded (the length counts the
// encoded bytes), without a content type or a length, with a lone surrogate the CLI reads as
// JSON; the second run's file gives the text. A reply without a type but with a length still
// proves it. A record that fails between the two runs streams its error reply with exit code
// 0: that must fail the read, never stand as the model text.
TEST(RecordPortRoad, ModelTextsComeFromTheFileOnlyWhereTheyMatchThePrintedReply) {
  QM_REQUIRE_PINNED_SF();
  const ModelTextCase cases[] = {
      {"9QB000000000010AAA", "type Bike;\n", 2, {{"gzip", true}}},
      {"9QB000000000011AAA", "note: laptop rules\ntype Laptop;\n", 1, {{"contentType", nullptr}}},
      {"9QB000000000012AAA", "content-length: 5\nabcde", 2, {{"framing", "close"}}},
      {"9QB000000000014AAA", R"([    "\ud800"])", 2},
      {"9QB000000000017AAA", "[1, 2]", 2, Json::object(),
       "Salesforce REST request could not read its reply body on "
       "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/<id>/ConstraintModel (the "
       "streamed reply does not match the printed one). Verify the selected Salesforce org is "
       "authenticated and retry."},
  };
  const Json config = {
      {"tgt",
       {{"replyFailures", Json::array({{{"contains", cases[4].id},
                                        {"afterReplies", 1},
                                        {"status", 503},
                                        {"code", "SERVER_UNAVAILABLE"},
                                        {"message", "Server is temporarily unavailable"}}})}}}};
  expect_model_texts("record-port-reply-shapes", cases, config);
}

} // namespace
} // namespace quillmark::e2e
