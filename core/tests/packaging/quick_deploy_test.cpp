// The quick deploy command: its command line, its refusals and the naming of the components
// its answer reports.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "packaging/quick_deploy.h"

namespace quillmark::packaging {
namespace {

using cli::testing::CannedRunner;
using cli::testing::FlagProbe;
using cli::testing::output;
using json::Json;

// Job ID shared by the command test and the refusal cases; the refusal cases show that a copy with
// a leading space is still refused.
constexpr const char* kQuickDeployJob = "0Af000000000002AAA";

// Parameters run type, name, succeeded, message, created, but the braces fill type, name, message,
// succeeded, created, so the defaults describe a component that succeeded without being newly
// created.
QuickDeployComponent component(std::string type, std::string name, bool succeeded = true,
                               std::string message = "Component deployed successfully.",
                               bool created = false) {
  return {std::move(type), std::move(name), std::move(message), succeeded, created};
}

// The name given to one success entry of an answer.
std::string name_of(const Json& entry) {
  // Wraps the entry as the single element of a componentSuccesses array in a status 0 answer, so
  // only the entry's own fields decide the name that read_quick_deploy_answer gives it.
  auto outcome = read_quick_deploy_answer(Json{
      {"status", 0}, {"result", {{"details", {{"componentSuccesses", Json::array({entry})}}}}}});
  // A refused answer comes back as "failure: " plus its error, so a bad case shows up as a string
  // mismatch instead of a crash.
  return outcome ? outcome->components.front().name : "failure: " + outcome.error();
}

// The canned answer is deliberately irregular: componentSuccesses is one object rather than an
// array, created is the string "true", a problem contains a newline, and one failure entry is the
// bare string "odd".
TEST(QuickDeploy, RunsOneCommandAndReadsEveryComponent) {
  const std::string answer =
      R"({"status":1,"result":{"id":"0Af000000000003AAA","status":"Failed","success":false,
    "details":{"componentSuccesses":{"componentType":"ApexClass","fullName":"Billing","created":true},
      "componentFailures":[
        {"componentType":"CustomField","fullName":"Account.Region__c","problem":"Bad\nfield","created":"true"},
        "odd"]}}})";
  auto runner =
      std::make_shared<CannedRunner>(std::vector<process::ProcessResult>{output(answer, 1)});
  const CliDeployGateway gateway(std::make_shared<const cli::CliGateway>("/opt/sf/bin/sf", runner),
                                 {});
  FlagProbe probe;
  auto outcome = quick_deploy_validated_job(gateway, "/work/ws/.", "tgt", kQuickDeployJob, probe);
  ASSERT_TRUE(outcome) << outcome.error();
  // The object success counts as one entry, "Bad\nfield" becomes "Bad field", the string "true"
  // does not mark the field as created, and the non-object entry becomes a placeholder type and
  // name with a generic rejection message.
  EXPECT_EQ(*outcome,
            (QuickDeployOutcome{
                {component("ApexClass", "Billing", true, "Component deployed successfully.", true),
                 component("CustomField", "Account.Region__c", false, "Bad field"),
                 component("(unspecified component type)", "(unspecified component)", false,
                           "Salesforce rejected this metadata component.")},
                false}));
  ASSERT_EQ(runner->runs().size(), 1U);
  const auto run = runner->runs().front();
  // The job ID and alias each sit right after their own flag, and the command waits 30 and asks
  // for JSON output.
  EXPECT_EQ(run.command, (std::vector<std::string>{"/opt/sf/bin/sf", "project", "deploy", "quick",
                                                   "--job-id", kQuickDeployJob, "--target-org",
                                                   "tgt", "--wait", "30", "--json"}));
  // The workspace "/work/ws/." is run from as "/work/ws", so the trailing dot segment is dropped.
  EXPECT_EQ(run.working_directory, std::filesystem::path("/work/ws"));
}

TEST(QuickDeploy, RefusesBeforeAnyCommand) {
  struct Case {
    std::string_view alias;
    std::string_view job_id;
    std::string expected;
  };
  // An alias of one space counts as blank, and so does a job ID of two spaces. "
  // 0Af000000000002AAA" is refused even though its message prints the ID without the space, and
  // "--use-most-recent" is refused as a non-ID instead of being handed on as a flag.
  const Case cases[] = {
      {" ", kQuickDeployJob, "Target Salesforce alias is blank."},
      {"tgt", "  ", "The validated deployment job ID is blank."},
      {"tgt", " 0Af000000000002AAA",
       "The validated deployment job ID is not a Salesforce ID: 0Af000000000002AAA"},
      {"tgt", "--use-most-recent",
       "The validated deployment job ID is not a Salesforce ID: "
       "--use-most-recent"},
  };
  for (const Case& c : cases) {
    // The runner has an answer ready, so an empty runs() proves the refusal came before any
    // command was started.
    auto runner = std::make_shared<CannedRunner>(std::vector<process::ProcessResult>{output("{}")});
    const CliDeployGateway gateway(std::make_shared<const cli::CliGateway>("sf", runner), {});
    FlagProbe probe;
    auto outcome = quick_deploy_validated_job(gateway, "/w", c.alias, c.job_id, probe);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.expected);
    EXPECT_TRUE(runner->runs().empty());
  }
}

TEST(QuickDeploy, AnAnswerWithoutComponentsIsAFailure) {
  // A status 0, success true answer with empty details is still a failure, because no component is
  // reported. An error answer passes its message through unchanged. A componentSuccesses value
  // that is a string, next to an empty failure list, yields no components and the generic refusal.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"status":0,"result":{"success":true,"details":{}}})",
       "The target refused the quick deployment."},
      {R"({"status":1,"name":"InvalidIdField","message":"INVALID_ID_FIELD: The validation is not a successful check-only deploy"})",
       "INVALID_ID_FIELD: The validation is not a successful check-only deploy"},
      {R"({"status":0,"result":{"details":{"componentSuccesses":"x","componentFailures":[]}}})",
       "The target refused the quick deployment."},
  };
  for (const auto& [answer, expected] : cases) {
    auto outcome = read_quick_deploy_answer(Json::parse(answer));
    ASSERT_FALSE(outcome) << answer;
    EXPECT_EQ(outcome.error(), expected);
  }
}

TEST(QuickDeploy, ComponentsWithoutFullNameAreNamedFromTheirFile) {
  const std::pair<Json, std::string> cases[] = {
      {{{"componentType", " ApexClass "}, {"fullName", " Billing "}}, "Billing"},
      {{{"fileName", "force-app/main/default/classes/Billing.cls"}},
       "force-app/main/default/classes/Billing.cls"},
      {{{"componentType", "ApexClass"}}, "(unspecified component)"},
      {{{"componentType", "CustomField"},
        {"fileName", "objects/Account/fields/Rating__c.field-meta.xml"}},
       "Account.Rating__c"},
      {{{"componentType", "CustomField"},
        {"fileName",
         "force-app\\main\\default\\objects\\Account\\fields\\Rating__c.field-meta.xml"}},
       "Account.Rating__c"},
      {{{"componentType", "ApexClass"}, {"fileName", "force-app/main/default/classes/Billing.cls"}},
       "Billing"},
      {{{"componentType", "LightningComponentBundle"},
        {"fileName", "force-app/main/default/lwc/invoiceCard/invoiceCard.js"}},
       "invoiceCard"},
      {{{"componentType", "CustomLabel"}, {"fileName", "labels/CustomLabels.labels-meta.xml"}},
       "labels/CustomLabels.labels-meta.xml"},
      {{{"componentType", "ApexClass"}, {"fileName", " classes/Other/Billing.trigger "}},
       "classes/Other/Billing.trigger"},
      {{{"componentType", "NoSuchType"}, {"fileName", "x/y.z"}}, "x/y.z"},
  };
  for (const auto& [entry, expected] : cases) {
    // The entry is dumped as JSON, so a failing case shows which input produced it.
    EXPECT_EQ(name_of(entry), expected) << entry.dump();
  }
}

} // namespace
} // namespace quillmark::packaging
