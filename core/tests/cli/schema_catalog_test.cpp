// Tests of the field schema catalogue: batches, splitting at the row limit, retries, reply
// checks, external keys and the cleaning of CLI error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/schema_catalog.h"
#include "cli_test_support.h"

namespace quillmark::cli {
namespace {

using testing::canned_cli;
using testing::CountdownProbe;
using testing::FlagProbe;
using ::testing::HasSubstr;
using testing::output;
using Json = nlohmann::ordered_json;

Json row(const std::string& object, const std::string& field,
         const std::string& data_type = "Text(20)") {
  return Json{{"EntityDefinition", {{"QualifiedApiName", object}}},
              {"QualifiedApiName", field},
              {"DataType", data_type}};
}

process::ProcessResult answer(const Json& records) {
  return output(testing::success_envelope(
      Json{{"totalSize", records.size()}, {"done", true}, {"records", records}}));
}

process::ProcessResult full_answer() {
  Json records = Json::array();
  for (std::size_t i = 0; i < kFieldQueryRowLimit; ++i) {
    records.push_back(row("Big", "F" + std::to_string(i)));
  }
  return answer(records);
}

std::set<std::string> names(std::size_t count) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.insert("Obj" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  }
  return out;
}

// The object names of the IN list of each query that ran.
std::vector<std::size_t> batch_sizes(const testing::CannedRunner& runner) {
  std::vector<std::size_t> sizes;
  for (const auto& run : runner.runs()) {
    const std::string& soql = run.command.at(4);
    sizes.push_back(static_cast<std::size_t>(std::count(soql.begin(), soql.end(), '\'')) / 2);
  }
  return sizes;
}

template <class T>
std::string text_of(const std::expected<T, SchemaCatalogError>& result) {
  return result ? std::string{"<ok>"} : schema_catalog_error_text(result.error());
}

TEST(SchemaCatalog, QueriesValidNamesInBatchesOfTen) {
  const auto cli = canned_cli(
      std::vector<process::ProcessResult>{answer(Json::array({row("Account", " Name ")}))});
  FlagProbe probe;
  std::set<std::string> requested = names(23);
  requested.insert("My Object");
  requested.insert("Bad.Name");
  const auto listing = list_object_fields(cli.context, "admin@x.com", requested, probe);
  ASSERT_TRUE(listing) << text_of(listing);
  EXPECT_EQ(batch_sizes(*cli.runner), (std::vector<std::size_t>{10, 10, 3}));
  EXPECT_EQ(listing->objects, (std::set<std::string>{"Account"}));
  EXPECT_EQ(listing->fields, (std::set<std::pair<std::string, std::string>>{{"Account", "Name"}}));
  EXPECT_EQ(
      cli.runner->runs().at(0).command,
      (std::vector<std::string>{
          "/opt/sf/bin/sf", "data", "query", "--query",
          "SELECT EntityDefinition.QualifiedApiName, QualifiedApiName FROM FieldDefinition WHERE "
          "EntityDefinitionId IN ('Obj00', 'Obj01', 'Obj02', 'Obj03', 'Obj04', 'Obj05', 'Obj06', "
          "'Obj07', 'Obj08', 'Obj09') LIMIT 2000",
          "--target-org", "admin@x.com", "--json"}));

  const auto none = canned_cli(std::vector<process::ProcessResult>{answer(Json::array())});
  const auto empty = list_object_fields(none.context, "admin@x.com", {"My Object", "1st"}, probe);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->objects.empty());
  EXPECT_TRUE(none.runner->runs().empty());

  EXPECT_EQ(text_of(list_object_fields(none.context, " ", {"Account"}, probe)),
            "The org username is empty, so its object fields cannot be listed.");
  EXPECT_EQ(text_of(list_external_key_fields(none.context, "", {"Account"}, probe)),
            "The org username is empty, so its external key fields cannot be listed.");
}

TEST(SchemaCatalog, FullAnswersAreSplitAtTheBackOfTheQueue) {
  // First batch of 10 overflows; the second batch (3 names) answers; then halves of 5 and 5.
  const auto cli = canned_cli(std::vector<process::ProcessResult>{
      full_answer(), answer(Json::array()), answer(Json::array()),
      answer(Json::array({row("Obj07", "X")}))});
  FlagProbe probe;
  const auto listing = list_object_fields(cli.context, "u", names(13), probe);
  ASSERT_TRUE(listing) << text_of(listing);
  EXPECT_EQ(batch_sizes(*cli.runner), (std::vector<std::size_t>{10, 3, 5, 5}));
  // Nothing of the overflowing answer is used.
  EXPECT_EQ(listing->objects, (std::set<std::string>{"Obj07"}));

  const auto single = canned_cli(std::vector<process::ProcessResult>{full_answer()});
  EXPECT_EQ(text_of(list_object_fields(single.context, "u", {"Big"}, probe)),
            "The object-field listing of 'Big' does not fit one batch of 2000 rows, so it cannot "
            "be complete.");
  EXPECT_EQ(text_of(list_external_key_fields(single.context, "u", {"Big"}, probe)),
            "The external key listing of 'Big' does not fit one batch of 2000 rows, so it cannot "
            "be complete.");
}

TEST(SchemaCatalog, ExternalKeysQueryEverythingAtOnce) {
  const auto cli = canned_cli(std::vector<process::ProcessResult>{answer(Json::array({
      row("Product2", "TideloomExternalId__c", "Checkbox"),
      row("Product2", "Code__c", "Text(20) (External ID)"),
      row("Product2", "Plain__c", "Text(20)"),
      row("Product2", "ProductCode", "Text(255) (External ID)"),
      row("Product2", "Upper__C", "Text(20) (External ID)"),
      row("Pricebook2", "Name", "Text(80)"),
  }))});
  FlagProbe probe;
  const auto listing = list_external_key_fields(cli.context, "u", names(23), probe);
  ASSERT_TRUE(listing) << text_of(listing);
  EXPECT_EQ(batch_sizes(*cli.runner), (std::vector<std::size_t>{23}));
  EXPECT_THAT(cli.runner->runs().at(0).command.at(4),
              HasSubstr("SELECT EntityDefinition.QualifiedApiName, QualifiedApiName, DataType FROM "
                        "FieldDefinition WHERE EntityDefinitionId IN ('Obj00', "));
  EXPECT_EQ(listing->objects, (std::set<std::string>{"Pricebook2", "Product2"}));
  EXPECT_EQ(listing->external_keys, (std::map<std::string, std::set<std::string>>{
                                        {"Product2", {"Code__c", "TideloomExternalId__c"}}}));
}

TEST(SchemaCatalog, FailedQueriesAreRetriedOnce) {
  FlagProbe probe;
  const process::ProcessResult failed =
      output(R"({"status":1,"message":"boom"})", 1, "ERROR  running\n  query");
  const auto twice = canned_cli(std::vector<process::ProcessResult>{failed, failed});
  EXPECT_EQ(text_of(list_object_fields(twice.context, "u", {"Account"}, probe)),
            "The object-field query failed. ERROR running query");
  EXPECT_EQ(twice.runner->runs().size(), 2U);

  const auto stdout_only = canned_cli(
      std::vector<process::ProcessResult>{output(R"({"status":1,"message":"boom"})", 1)});
  EXPECT_EQ(text_of(list_object_fields(stdout_only.context, "u", {"Account"}, probe)),
            R"(The object-field query failed. {"status":1,"message":"boom"})");

  const auto recovers = canned_cli(std::vector<process::ProcessResult>{
      output("", 1), answer(Json::array({row("Account", "Id")}))});
  EXPECT_EQ(text_of(list_object_fields(recovers.context, "u", {"Account"}, probe)), "<ok>");
  EXPECT_EQ(recovers.runner->runs().size(), 2U);

  const auto malformed = canned_cli(std::vector<process::ProcessResult>{output("oops", 0, "")});
  EXPECT_EQ(text_of(list_object_fields(malformed.context, "u", {"Account"}, probe)),
            "Salesforce CLI returned an invalid object-field query response. oops");
  EXPECT_EQ(malformed.runner->runs().size(), 2U);

  const process::ProcessResult not_started{
      std::unexpected(process::CliRunError{process::CliRunError::ProcessFailure{
          "Could not start Salesforce CLI process: No such file or directory (os error 2)", {}}})};
  const auto broken = canned_cli(std::vector<process::ProcessResult>{not_started});
  EXPECT_EQ(
      text_of(list_object_fields(broken.context, "u", {"Account"}, probe)),
      "Could not query the org's object fields. Could not start Salesforce CLI process: No such "
      "file or directory (os error 2)");
  EXPECT_EQ(broken.runner->runs().size(), 1U);
}

TEST(SchemaCatalog, CancellationIsNoticedBetweenAttempts) {
  const auto cli = canned_cli(std::vector<process::ProcessResult>{output("", 1)});
  // Asked before the batch and by the gateway before and after the run; the fourth question,
  // between the two attempts, says cancelled.
  CountdownProbe probe{3};
  const auto result = list_object_fields(cli.context, "u", {"Account"}, probe);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(cli.runner->runs().size(), 1U);
}

TEST(SchemaCatalog, ReplyChecks) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  const std::string incomplete = "Salesforce object-field query result is incomplete or truncated";
  const Case cases[] = {
      {R"({"status":0})", "Salesforce query response has no result object"},
      {R"({"result":{"done":true}})", "Salesforce query response has no result.records"},
      {R"({"result":{"records":[1]}})", "Salesforce query returned a non-object record"},
      {R"({"result":{"records":"x"}})", "Salesforce query returned invalid result.records"},
      {R"({"result":{"records":[],"done":"true","totalSize":0}})",
       "Salesforce query response has no valid result.done"},
      {R"({"result":{"records":[],"done":true,"totalSize":-1}})",
       "Salesforce query response has no valid result.totalSize"},
      {R"({"result":{"records":[],"done":true,"totalSize":0.0}})",
       "Salesforce query response has no valid result.totalSize"},
      {R"({"warnings":"w","result":{"records":[],"done":true,"totalSize":0}})",
       "Salesforce query response has malformed warnings"},
      {R"({"warnings":[],"result":{"records":[],"done":true,"totalSize":0,"warnings":{}}})",
       "Salesforce query response has malformed warnings"},
      {R"({"warnings":["w"],"result":{"records":[],"done":true,"totalSize":0,"warnings":{}}})",
       incomplete},
      {R"({"result":{"records":[],"done":false,"totalSize":0}})", incomplete},
      {R"({"result":{"records":[{},{}],"done":true,"totalSize":3}})", incomplete},
      {R"({"result":{"records":[],"done":true,"totalSize":0,"warnings":["cut"]}})", incomplete},
      {R"({"result":{"records":{"a":1},"done":true,"totalSize":1}})", "<ok>"},
      {R"({"warnings":[],"result":{"records":[],"done":true,"totalSize":0}})", "<ok>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(check_query_response(Json::parse(c.answer))), c.expected) << c.answer;
  }
  FlagProbe probe;
  const auto bad_row = canned_cli(
      std::vector<process::ProcessResult>{answer(Json::array({Json{{"QualifiedApiName", "Id"}}}))});
  EXPECT_EQ(text_of(list_object_fields(bad_row.context, "u", {"Account"}, probe)),
            "Salesforce field listing record has no EntityDefinition.QualifiedApiName");
  const auto no_field =
      canned_cli(std::vector<process::ProcessResult>{answer(Json::array({row("Account", " ")}))});
  EXPECT_EQ(text_of(list_object_fields(no_field.context, "u", {"Account"}, probe)),
            "Salesforce field listing record has no QualifiedApiName");
}

TEST(SchemaCatalog, ErrorTextsLoseSecretsAndAreCut) {
  // Secrets inside message texts of JSON answers go too, and the marker is written once.
  EXPECT_EQ(redact_query_error_text(R"({"message":"login failed accessToken=00D!abc,more"})"),
            R"({"message":"login failed accessToken=\"[REDACTED]\""})");
  EXPECT_EQ(redact_query_error_text(R"({"message":"authorization: Bearer 00Dsecret"})"),
            R"({"message":"authorization: \"[REDACTED]\""})");
  EXPECT_EQ(redact_query_error_text(R"({"accessToken":"00D!secret","ok":1})"),
            R"({"accessToken":"[REDACTED]","ok":1})");
  EXPECT_EQ(redact_query_error_text("failed: clientSecret = abc123 and more"),
            R"(failed: clientSecret = "[REDACTED]")");
  EXPECT_EQ(redact_query_error_text("  a \n\t b\u00A0c  "), "a b c");
  EXPECT_EQ(redact_query_error_text(std::string(2500, 'e')), std::string(2000, 'e'));
}

} // namespace
} // namespace quillmark::cli
