// The reading of deploy start and report answers: in flight, success, and failures attributed
// to the requested members, over answers shaped as the CLI prints them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/rest.h"
#include "packaging/deploy_reply.h"

namespace quillmark::packaging {
namespace {

using json::Json;

// The answer is parsed up front, so every case in this file gives well-formed JSON; unparsable
// output is covered by the gateway tests.
cli::CliResponse response(const std::string& answer, std::int32_t exit_code = 0,
                          bool timed_out = false) {
  return cli::CliResponse{
      answer, {}, std::make_shared<const Json>(Json::parse(answer)), exit_code, timed_out};
}

DeployAnswer read(const std::string& answer, const DeployRequest& request = {},
                  std::int32_t exit_code = 0, bool timed_out = false) {
  // A fresh statistics object per call keeps one case's numbers out of the next; only the
  // statistics test shares one.
  DeployStatistics statistics;
  return parse_deploy_result(statistics, response(answer, exit_code, timed_out), request);
}

// A plain failure, with no rejection of the target.
DeployAnswer failed(std::string message) {
  return DeployError::failed(std::move(message));
}

// The target refused the deployment as a whole; `rejections` lists members a message could still
// be tied to.
DeployAnswer target_rejected(std::string message, std::vector<ComponentRejection> rejections = {}) {
  return DeployError{DeployError::TargetRejected{std::move(message), std::move(rejections)}};
}

// `some_unattributed` is set when at least one failure matched no requested member.
DeployAnswer components_rejected(std::vector<ComponentRejection> rejections, std::string message,
                                 bool some_unattributed) {
  return DeployError{DeployError::ComponentsRejected{std::move(rejections), std::move(message),
                                                     some_unattributed}};
}

// A terminal answer of the CLI whose only component failures are `failures`.
std::string failed_with(const std::string& failures) {
  // The failures are spliced in raw as the value of componentFailures, so a case can give an
  // array, one object or a string.
  return R"({"status":1,"result":{"id":"0Af000000000001AAA","status":"Failed","done":true,"success":false,"details":{"componentFailures":)" +
         failures + R"(}},"name":"DeployFailed","message":"Deploy failed."})";
}

// Billing and billing differ only in case, across types; the two fields sit on different objects;
// and one bundle tests files inside folders.
const DeployRequest kDeployReplyRequest = {
    {"ApexClass", "AccountService"},
    {"ApexClass", "Billing"},
    {"ApexTrigger", "billing"},
    {"CustomField", "Account.Region__c"},
    {"CustomField", "Invoice__c.Amount__c"},
    {"LightningComponentBundle", "invoiceCard"},
    {"Profile", "Admin"},
};

TEST(DeployReply, TerminalDecisionAndSuccess) {
  struct Case {
    const char* name;
    std::string answer;
    std::int32_t exit_code;
    bool timed_out;
    DeployAnswer expected;
  };
  // Rules these cases pin down. done false wins over a Succeeded status. InProgress is matched
  // ignoring case. A numeric id is no job id. A nonzero exit code or a success that is not the
  // boolean true makes a terminal answer a rejection. Status 0.0 is not 0. The top-level message
  // beats errorMessage, and both are trimmed and flattened.
  const Case cases[] = {
      {"a clean success",
       R"({"status":0,"result":{"id":" 0Af000000000001AAA ","status":"Succeeded","done":true,"success":true,"runTestsEnabled":true}})",
       0, false, DeployReply{"0Af000000000001AAA", true}},
      {"a status in capitals is terminal",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"SUCCEEDED"}})", 0, false,
       DeployReply{"0Af000000000001AAA", false}},
      {"done false is in flight even when it reads succeeded",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Succeeded","done":false,"success":true}})",
       0, false, DeployInFlight{"0Af000000000001AAA"}},
      {"done true but InProgress is in flight",
       R"({"status":69,"result":{"id":"0Af000000000001AAA","status":"iNpRoGrEsS","done":true}})",
       69, false, DeployInFlight{"0Af000000000001AAA"}},
      {"a number is no job id",
       R"({"status":1,"name":"Busy","message":"Still going","result":{"id":5,"status":"Queued"}})",
       1, false, failed("Busy: Still going")},
      {"not terminal without id nor message", R"({"status":0,"result":{"status":"Pending"}})", 0,
       false,
       failed("Salesforce deployment response has no terminal result or recoverable job ID.")},
      {"a timed out command without a job",
       R"({"status":0,"result":{"status":"Succeeded","done":true}})", -1, true,
       failed("Salesforce deployment command timed out without a recoverable job ID.")},
      {"succeeded but exit code 1",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Succeeded","done":true}})", 1,
       false, target_rejected("Deployment rejected by the target.")},
      {"a missing success with a failed status is no success",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Failed","done":true}})", 0,
       false, target_rejected("Deployment rejected by the target.")},
      {"a null success with a failed status is no success",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Failed","done":true,"success":null}})",
       0, false, target_rejected("Deployment rejected by the target.")},
      {"a success written as text is no success",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Error","done":true,"success":"true"}})",
       0, false, target_rejected("Deployment rejected by the target.")},
      {"a missing success does not make an unknown status terminal",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Preparing"}})", 0, false,
       DeployInFlight{"0Af000000000001AAA"}},
      {"a null success does not make an unknown status terminal",
       R"({"status":0,"result":{"id":"0Af000000000001AAA","status":"Preparing","success":null}})",
       0, false, DeployInFlight{"0Af000000000001AAA"}},
      {"a fractional status is not 0",
       R"({"status":0.0,"result":{"status":"Succeeded","success":true,"done":true}})", 0, false,
       target_rejected("Deployment rejected by the target.")},
      {"the top-level message wins",
       R"({"status":1,"message":"Top\r\n\tlevel","result":{"status":"Failed","done":true,"errorMessage":"inner"}})",
       1, false, target_rejected("Top level")},
      {"the error message of the result",
       R"({"status":1,"result":{"status":"Error","errorMessage":" Org locked "}})", 1, false,
       target_rejected("Org locked")},
      {"a result that is not an object", R"({"status":1,"result":"nothing","message":"x"})", 1,
       false, failed("x")},
      {"no result at all", R"({"status":1})", 1, false,
       failed("Salesforce deployment response has no terminal result or recoverable job ID.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reads against the full seven-member request.
    EXPECT_EQ(read(c.answer, kDeployReplyRequest, c.exit_code, c.timed_out), c.expected);
  }
}

TEST(DeployReply, ComponentFailuresAreAttributedToRequestedMembers) {
  struct Case {
    const char* name;
    std::string failures;
    DeployAnswer expected;
  };
  // A single object counts as a one-element list. Backslashes and trailing slashes in file names
  // are normalised. A file inside a bundle folder names the bundle. When the full name and the
  // file name point to different members, the failure goes to neither. A failure without problem,
  // error or message gets a default sentence. One malformed element turns the whole answer into a
  // general rejection.
  const Case cases[] = {
      {"by full name and type",
       R"([{"componentType":"ApexClass","fullName":"Billing","problem":"Bad"}])",
       components_rejected({{"ApexClass", "Billing", "Bad"}}, "Bad", false)},
      {"a lower-case type matches",
       R"({"componentType":"apexclass","fullName":"Billing","problem":"Bad"})",
       components_rejected({{"ApexClass", "Billing", "Bad"}}, "Bad", false)},
      {"backslashes and trailing slashes in the file name",
       R"([{"fileName":"force-app\\main\\default\\classes\\Billing.cls//","problem":"Bad"}])",
       components_rejected({{"ApexClass", "Billing", "Bad"}}, "Bad", false)},
      {"a file inside a bundle",
       R"([{"componentType":"LightningComponentBundle","fileName":"force-app/main/default/lwc/invoiceCard/invoiceCard.js","fullName":"invoiceCard/invoiceCard.js","problem":"Syntax"}])",
       components_rejected({{"LightningComponentBundle", "invoiceCard", "Syntax"}}, "Syntax",
                           false)},
      {"a field reported on its object's file",
       R"([{"componentType":"CustomField","fileName":"force-app/main/default/objects/Account.object-meta.xml","fullName":"Account.Region__c","problem":"Field bad"}])",
       components_rejected({{"CustomField", "Account.Region__c", "Field bad"}}, "Field bad",
                           false)},
      {"another object's file stays unattributed",
       R"([{"componentType":"CustomField","fileName":"objects/Invoice__c.object","fullName":"Account.Region__c","problem":"Field bad"}])",
       target_rejected("Field bad")},
      {"neither full name nor file name", R"([{"componentType":"Profile","problem":"Nope"}])",
       target_rejected("Nope")},
      {"two failures of one member keep the last message",
       R"([{"componentType":"ApexClass","fullName":"Billing","problem":"First"},{"fullName":"Billing","componentType":"ApexClass","error":"Second"},{"componentType":"Flow","fullName":"Route","problem":"First"}])",
       components_rejected({{"ApexClass", "Billing", "Second"}}, "First; Second", true)},
      {"full name and file name disagree",
       R"([{"fullName":"Billing","fileName":"classes/AccountService.cls","problem":"Odd"}])",
       target_rejected("Odd")},
      {"no problem, error or message",
       R"([{"componentType":"ApexClass","fullName":"Billing","lineNumber":3}])",
       components_rejected(
           {{"ApexClass", "Billing", "Salesforce rejected this metadata component."}},
           "Salesforce rejected this metadata component.", false)},
      {"a blank type string is unattributed",
       R"([{"componentType":" ","fullName":"Billing","problem":"Bad"}])", target_rejected("Bad")},
      {"a failure that is a string",
       R"([{"componentType":"ApexClass","fullName":"Billing","problem":"Bad"},"oops"])",
       target_rejected("Salesforce returned an empty or malformed component failure.")},
      {"an empty failure object", R"([{}])",
       target_rejected("Salesforce returned an empty or malformed component failure.")},
      {"details of a wrong type", R"("broken")",
       target_rejected("Salesforce returned malformed component failure details.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exit code 1 matches the status of 1 in failed_with's answer.
    EXPECT_EQ(read(failed_with(c.failures), kDeployReplyRequest, 1), c.expected);
  }
}

// Each way a failure can name its member's file, looked up among members of every path form.
TEST(DeployReply, FailuresFindTheirMemberByEveryFormOfItsPath) {
  struct Case {
    const char* name;
    std::string failure;
    std::vector<ComponentRejection> attributed;
  };
  // A file name needs its folder to match: Billing.cls alone matches nothing. A bundle matches
  // only a file inside its exact folder. Full names compare with case, so billing is the trigger
  // only. A type the request lacks blocks the match even when the name fits.
  const Case cases[] = {
      {"the companion file of a class",
       R"({"fileName":"force-app/main/default/classes/AccountService.cls-meta.xml","problem":"P"})",
       {{"ApexClass", "AccountService", "P"}}},
      {"a field's file without -meta.xml",
       R"({"fileName":"objects/Invoice__c/fields/Amount__c.field","problem":"P"})",
       {{"CustomField", "Invoice__c.Amount__c", "P"}}},
      {"the file name alone is not the path", R"({"fileName":"Billing.cls","problem":"P"})", {}},
      {"a file deep in a bundle folder after other folders",
       R"({"fileName":"pkg/lwc/invoiceCard/__tests__/card.test.js","problem":"P"})",
       {{"LightningComponentBundle", "invoiceCard", "P"}}},
      {"the bundle folder alone is no file inside it",
       R"({"fileName":"force-app/lwc/invoiceCard","problem":"P"})",
       {}},
      {"a bundle's name only as a prefix of a longer folder",
       R"({"fileName":"lwc/invoiceCardOld/x.js","problem":"P"})",
       {}},
      {"a full name compared with its case: the trigger only",
       R"({"fullName":"billing","problem":"P"})",
       {{"ApexTrigger", "billing", "P"}}},
      {"a bundle file's full name without a type",
       R"({"fullName":"invoiceCard/templates/a.html","problem":"P"})",
       {{"LightningComponentBundle", "invoiceCard", "P"}}},
      {"a type the request lacks",
       R"({"componentType":"Flow","fullName":"Billing","problem":"P"})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No attributed member means a whole-target rejection carrying the same message "P".
    const DeployAnswer expected =
        c.attributed.empty() ? target_rejected("P") : components_rejected(c.attributed, "P", false);
    EXPECT_EQ(read(failed_with("[" + c.failure + "]"), kDeployReplyRequest, 1), expected);
  }
}

// Hundreds of members failing twice each, in the reverse of their order: each keeps its place
// from its first failure and its message from its last, and the answer's message lists every
// distinct message once, in the order first seen.
TEST(DeployReply, ManyFailuresKeepTheirOrderAndLastMessages) {
  // In each round the members go from 299 down to 0, so expected[0] is F299. Its round-0 message
  // is "M5-0", because 299 % 7 is 5.
  constexpr int kMembers = 300;
  DeployRequest request;
  std::string failures = "[";
  std::vector<ComponentRejection> expected;
  std::string messages;
  for (int round = 0; round < 2; ++round) {
    for (int i = kMembers - 1; i >= 0; --i) {
      const std::string field = "Obj__c.F" + std::to_string(i) + "__c";
      const std::string message = "M" + std::to_string(i % 7) + "-" + std::to_string(round);
      // In round 1 the same members are inserted again.
      request.insert({"CustomField", field});
      // A comma goes before each entry except the first; the string holds more than "[" from the
      // second entry on.
      failures += std::string(failures.size() > 1 ? "," : "") +
                  R"({"componentType":"CustomField","fullName":")" + field +
                  R"(","fileName":"objects/Obj__c/fields/F)" + std::to_string(i) +
                  R"(__c.field-meta.xml","problem":")" + message + R"("})";
      if (round == 0) {
        expected.push_back({"CustomField", field, message});
      } else {
        // kMembers - 1 - i maps i back to its round-0 slot: i = 299 gives 0. That slot keeps its
        // place, and only its message takes the round-1 value.
        expected[static_cast<std::size_t>(kMembers - 1 - i)].message = message;
      }
      // The first seven members visited in each round, 299 to 293, have remainders 5, 4, 3, 2, 1,
      // 0, 6. Together they give all seven messages of the round in first-seen order, 14 in all.
      if (i >= kMembers - 7) {
        messages += (messages.empty() ? "" : "; ") + message;
      }
    }
  }
  failures += "]";
  EXPECT_EQ(read(failed_with(failures), request, 1),
            components_rejected(expected, messages, false));
}

TEST(DeployReply, ARejectionWithoutComponentFailuresSumsUpTestsAndCoverage) {
  const std::string answer =
      R"({"status":1,"name":"DeployFailed","message":"Deploy failed.","result":{
    "id":"0Af000000000001AAA","status":"Failed","done":true,"success":false,
    "details":{"componentFailures":[],"runTestResult":{
      "failures":{"name":"BillingTest","methodName":"","message":"System.AssertException: boom"},
      "codeCoverageWarnings":[
        {"name":"billing","message":"Test coverage of selected Apex Trigger is 0%"},
        {"name":"AccountService","message":"Test coverage of selected Apex Class is 10%"},
        {"name":"Other","message":""},
        {"message":"Average test coverage across all Apex Classes and Triggers is 40%"}]}}}})";
  // Coverage lines are "name: message" joined by "; ". The warning with an empty message is
  // dropped, and one without a name keeps its message alone. AccountService matches only the
  // requested class, so it alone becomes a rejection. An empty methodName gives "BillingTest:"
  // with no dot.
  const std::string coverage =
      "Code coverage: billing: Test coverage of selected Apex Trigger is 0%; AccountService: Test "
      "coverage of selected Apex Class is 10%; Average test coverage across all Apex Classes and "
      "Triggers is 40%";
  // "billing" names both the class Billing and the trigger billing ignoring case: no rejection.
  EXPECT_EQ(read(answer, kDeployReplyRequest, 1),
            target_rejected("Deploy failed. Apex test failures: BillingTest: "
                            "System.AssertException: boom " +
                                coverage,
                            {{"ApexClass", "AccountService",
                              "Code coverage: Test coverage of selected Apex Class is 10%"}}));
}

TEST(DeployReply, StatisticsAddUpOverFinalAnswersOnly) {
  DeployStatistics statistics;
  EXPECT_FALSE(statistics.test_counts());
  EXPECT_FALSE(statistics.test_failure_text());
  EXPECT_FALSE(statistics.deployed_component_count());
  // This reader shares one statistics object, so the counts build up across the calls below.
  const auto read_into = [&](const std::string& answer) {
    return parse_deploy_result(statistics, response(answer), {{"ApexClass", "A"}});
  };
  // In flight: nothing is recorded.
  read_into(
      R"({"status":0,"result":{"id":"0Af000000000001AAA","done":false,"numberTestsTotal":9,"numberComponentsDeployed":4}})");
  EXPECT_FALSE(statistics.test_counts());
  EXPECT_FALSE(statistics.deployed_component_count());
  read_into(
      R"({"status":0,"result":{"status":"Succeeded","numberTestsTotal":5,"numberComponentsDeployed":4}})");
  // This first final answer sets 5 tests and 0 errors, and 4 components.
  EXPECT_EQ(statistics.test_counts(), (DeployTestCounts{5, 0}));
  EXPECT_EQ(statistics.deployed_component_count(), 4U);
  // Still recorded when the answer ends in a failure.
  read_into(R"({"status":1,"result":{"status":"Failed","numberTestsTotal":3,"numberTestErrors":1,
    "details":{"runTestResult":{"failures":[{"name":"T","methodName":"m","message":"x"}]}}}})");
  // 5 + 3 tests and 0 + 1 errors are added up; a failed answer leaves no component count.
  EXPECT_EQ(statistics.test_counts(), (DeployTestCounts{8, 1}));
  EXPECT_FALSE(statistics.deployed_component_count());
  // A negative total makes this answer add no counts at all, not even its 7 errors, yet its
  // failure text is still added on a new line.
  read_into(R"({"status":1,"result":{"status":"Failed","numberTestErrors":7,"numberTestsTotal":-1,
    "details":{"runTestResult":{"failures":[{"name":"U","message":"y"}]}}}})");
  EXPECT_EQ(statistics.test_counts(), (DeployTestCounts{8, 1}));
  EXPECT_EQ(statistics.test_failure_text(), "Apex test failures: T.m: x\nApex test failures: U: y");
  read_into(
      R"({"status":0,"result":{"status":"Succeeded","numberTestsTotal":4294967295,"numberTestErrors":4294967296}})");
  // Both counts stop at 4294967295: 8 more tests and an error count of 4294967296 both clamp to it
  // rather than wrap.
  EXPECT_EQ(statistics.test_counts(), (DeployTestCounts{4294967295U, 4294967295U}));
}

TEST(DeployReply, MessagesAreOneRedactedLineOfAtMost2000Characters) {
  // Runs of spaces, tabs and line breaks collapse to one space, and the ends are trimmed.
  EXPECT_EQ(one_line_cli_message("  a\r\n\tb\n\nc  "), "a b c");
  const std::string long_text(2100, 'x');
  // The limit counts characters, not bytes: é plus 1999 x's is 2000 characters.
  EXPECT_EQ(one_line_cli_message("é" + long_text), "é" + long_text.substr(0, 1999));
  // The value after access_token= is removed, and the line break goes too.
  const std::string redacted = one_line_cli_message("failed\naccess_token=00Dxx!secretvalue");
  EXPECT_EQ(redacted.find("secretvalue"), std::string::npos) << redacted;
  EXPECT_EQ(redacted.find('\n'), std::string::npos) << redacted;
}

TEST(DeployReply, JsonValuesAndPartsReadAsText) {
  const Json values = Json::parse(R"({"s":"t","n":12,"f":1.5,"b":false,"z":null,"a":[1],"o":{}})");
  // Strings, numbers and booleans read as their text; null, arrays, objects and a missing key read
  // as empty.
  const std::pair<const char*, const char*> cases[] = {{"s", "t"},     {"n", "12"}, {"f", "1.5"},
                                                       {"b", "false"}, {"z", ""},   {"a", ""},
                                                       {"o", ""},      {"m", ""}};
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(json_value_text(json::find_member(values, key)), expected) << key;
  }
  // Parts are trimmed, and absent or blank ones are skipped; with none left, the fallback text is
  // returned.
  EXPECT_EQ(join_present_parts("none", {std::nullopt, " a ", "", "b"}), "a b");
  EXPECT_EQ(join_present_parts("none", {std::nullopt, "  "}), "none");
  // The object prefix is the text before the dot, and it is empty when there is no dot or nothing
  // before it.
  EXPECT_EQ(object_prefix_of("Account.Region__c"), "Account");
  EXPECT_EQ(object_prefix_of(".Region__c"), "");
  EXPECT_EQ(object_prefix_of("Account"), "");
}

TEST(DeployReply, OnlyFifteenOrEighteenLettersAndDigitsAreAJobId) {
  // Exactly 15 or 18 ASCII letters and digits pass.
  for (const char* id : {"0Af000000000001", "0Af000000000001AAA"}) {
    EXPECT_TRUE(cli::is_salesforce_id(id)) << id;
  }
  // Fourteen or seventeen characters fail, and so does a leading space, a dash, a semicolon or a
  // non-ASCII letter, so an id that could pass for a flag is refused.
  for (const char* id : {"", "0Af00000000001", "0Af000000000001AA", " 0Af000000000001AAA",
                         "--help000000001", "0Af00000000000;", "0Af0000000000é1"}) {
    EXPECT_FALSE(cli::is_salesforce_id(id)) << id;
  }
}

} // namespace
} // namespace quillmark::packaging
