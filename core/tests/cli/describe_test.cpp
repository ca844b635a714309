// Tests of the sObject describe: absent objects, envelope failures and the field reading.
#include <gtest/gtest.h>

#include "cli/describe.h"
#include "cli_test_support.h"

namespace quillmark::cli {
namespace {

using testing::canned_cli;
using testing::FlagProbe;
using Json = nlohmann::ordered_json;

// Runs one describe_sobject for the "dev" org against canned_cli, which answers with the given
// text and exit code. Each call gets its own FlagProbe. The object defaults to "Account", which is
// the name describe_answer puts in its envelope.
std::expected<std::optional<SObjectDescribe>, CliCommandError>
describe(const std::string& answer, std::int32_t exit_code = 0,
         std::string_view object = "Account") {
  FlagProbe probe;
  return describe_sobject(canned_cli(answer, exit_code).context, "dev", object, probe);
}

// Collapses a describe result to one comparable string. A failure gives its full error text, so a
// failing EXPECT_EQ shows the whole message. An empty optional, meaning the object was reported
// missing, gives "<absent>". A parsed describe gives "<describe>".
std::string text_of(const std::expected<std::optional<SObjectDescribe>, CliCommandError>& result) {
  if (!result) {
    return cli_command_error_text(result.error());
  }
  return *result ? "<describe>" : "<absent>";
}

// Wraps the fields in a success envelope whose result carries a name and a fields array. The name
// defaults to "Account", so it matches the object that describe asks for by default.
std::string describe_answer(const Json& fields, const std::string& name = "Account") {
  return testing::success_envelope(Json{{"name", name}, {"fields", fields}});
}

// A failed answer that says NOT_FOUND is an absent object, not an error. NOT_FOUND can be either
// the top-level name or data.errorCode.
TEST(DescribeSObject, AbsentObjectsAreNoFailure) {
  EXPECT_EQ(text_of(describe(R"({"status":1,"name":"NOT_FOUND","message":"x"})", 1)), "<absent>");
  EXPECT_EQ(text_of(describe(R"({"status":1,"name":"Err","data":{"errorCode":"NOT_FOUND"}})", 1)),
            "<absent>");
  // Only a failed answer can say NOT_FOUND; a clean one goes through the parse.
  EXPECT_EQ(
      text_of(
          describe(R"({"status":0,"name":"NOT_FOUND","result":{"name":"Account","fields":[]}})")),
      "Salesforce CLI sobject describe command returned an invalid response: 'fields' is empty. "
      "Check that the org is reachable and retry.");
  // The NOT_FOUND match is case-sensitive. A lowercase "not_found" is an ordinary command failure,
  // and its text carries the exit code, the status and the "name: message" details.
  EXPECT_EQ(text_of(describe(R"({"status":1,"name":"not_found","message":"gone"})", 1)),
            "Salesforce CLI sobject describe command failed (exit code 1, status 1, timed out: "
            "false). Check that the org is reachable and retry. CLI details: not_found: gone");
}

// Fields are read leniently: a value of the wrong JSON type falls back to empty, false or zero
// instead of failing the describe. Only the field name and type are required.
TEST(DescribeSObject, ReadsFieldsLeniently) {
  const auto result = describe(describe_answer(Json::array({
      Json{{"name", "Amount__c"},
           {"label", "Amount"},
           {"type", "currency"},
           {"createable", true},
           {"updateable", "true"},
           {"nillable", true},
           {"externalId", true},
           {"custom", true},
           {"length", 255.0}},
      Json{{"name", "AccountId"},
           {"type", "reference"},
           {"label", 5},
           {"referenceTo", Json::array({"Account", 7, "Contact"})},
           {"relationshipName", "Account"},
           {"length", -1}},
      Json{{"name", "Code"}, {"type", "string"}, {"length", "255"}},
      Json{{"name", "Code"}, {"type", "string"}, {"length", 80}, {"unique", true}},
  })));
  ASSERT_TRUE(result && *result) << text_of(result);
  const SObjectDescribe& described = **result;
  EXPECT_EQ(described.name, "Account");
  // There are four entries but only three names, because both "Code" entries land on one map key.
  ASSERT_EQ(described.fields.size(), 3U);
  const SObjectField& amount = described.fields.at("Amount__c");
  EXPECT_EQ(amount.label, "Amount");
  EXPECT_TRUE(amount.createable);
  // The text "true" is not a JSON boolean, so updateable stays false.
  EXPECT_FALSE(amount.updateable);
  EXPECT_TRUE(amount.externalId);
  // A length written as the number 255.0 is not taken as an integer, so the length reads as 0.
  EXPECT_EQ(amount.length, 0);
  const SObjectField& account = described.fields.at("AccountId");
  // A numeric label is read as empty text.
  EXPECT_EQ(account.label, "");
  // The non-string 7 in referenceTo is dropped, and the string entries keep their order.
  EXPECT_EQ(account.referenceTo, (std::vector<std::string>{"Account", "Contact"}));
  EXPECT_EQ(account.relationshipName, "Account");
  // A negative length is kept as given.
  EXPECT_EQ(account.length, -1);
  // The later field of the same name wins.
  EXPECT_EQ(described.fields.at("Code").length, 80);
  EXPECT_TRUE(described.fields.at("Code").unique);
}

// Every malformed answer fails with the same prefix and hint around a case-specific detail. A
// result without its own string name gets the same "missing a string 'name'" detail as a field
// entry that lacks one.
TEST(DescribeSObject, MalformedDescribesFailWithExactTexts) {
  struct Case {
    std::string answer;
    std::string detail;
  };
  const Case cases[] = {
      {R"({"status":0})", "result is missing or is not an object"},
      {R"({"status":0,"result":{"fields":[{"name":"A","type":"id"}]}})",
       "field is missing a string 'name'"},
      {R"({"status":0,"result":{"name":"Account"}})", "'fields' is missing or is not an array"},
      {R"({"status":0,"result":{"name":"Account","fields":["Id"]}})",
       "field is missing a string 'name'"},
      {R"({"status":0,"result":{"name":"Account","fields":[{"name":"Id"}]}})",
       "field is missing a string 'type'"},
      {R"({"status":0,"result":{"name":"Account","fields":[{"name":"Id","type":"id"}]}})",
       "result describes a different object"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Only the last case asks for "account" while the answer names "Account". The name comparison
    // is case-sensitive, so that case reports a different object. Every other case asks for
    // "Account".
    const std::string_view object = i + 1 == std::size(cases) ? "account" : "Account";
    EXPECT_EQ(text_of(describe(cases[i].answer, 0, object)),
              "Salesforce CLI sobject describe command returned an invalid response: " +
                  cases[i].detail + ". Check that the org is reachable and retry.")
        << cases[i].answer;
  }
}

// The command is built from the install's bin/sf plus the object and the target org, with --json
// appended by the gateway.
TEST(DescribeSObject, RunsTheDescribeCommand) {
  const auto cli =
      canned_cli(describe_answer(Json::array({Json{{"name", "Id"}, {"type", "id"}}}), "Product2"));
  FlagProbe probe;
  ASSERT_TRUE(describe_sobject(cli.context, "dev", "Product2", probe));
  EXPECT_EQ(cli.runner->runs().at(0).command,
            (std::vector<std::string>{"/opt/sf/bin/sf", "sobject", "describe", "--sobject",
                                      "Product2", "--target-org", "dev", "--json"}));
  // A blank org name such as " " or an empty object name throws logic_error instead of returning a
  // CliCommandError.
  EXPECT_THROW((void)describe_sobject(cli.context, " ", "Product2", probe), std::logic_error);
  EXPECT_THROW((void)describe_sobject(cli.context, "dev", "", probe), std::logic_error);
}

} // namespace
} // namespace quillmark::cli
