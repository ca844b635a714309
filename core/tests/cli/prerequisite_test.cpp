// Tests of the version check of the Salesforce CLI.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/prerequisite.h"
#include "cli_test_support.h"

namespace quillmark::cli {
namespace {

using testing::canned_cli;
using testing::FlagProbe;
using testing::output;

std::string check_text(const CatalogContext& context) {
  FlagProbe probe;
  const auto result = check_sf_cli_version(context, probe);
  return result ? std::string{"ok"} : cli_command_error_text(result.error());
}

constexpr std::string_view kIncompatible =
    "Salesforce CLI returned an incompatible version response without cliVersion or version.";

TEST(CheckSfCliVersion, AcceptsOnlyAnswersWithADottedVersion) {
  struct Case {
    std::string name;
    std::string stdout_text;
    std::int32_t exit_code;
    std::string expected;
  };
  const Case cases[] = {
      {"enveloped", R"({"status":0,"result":{"cliVersion":"@salesforce/cli/2.40.7"}})", 0, "ok"},
      {"bare version member", R"({"status":0,"result":{"version":"2.1"}})", 0, "ok"},
      {"blank cliVersion falls back to version",
       R"({"status":0,"result":{"cliVersion":" ","version":"2.61.8"}})", 0, "ok"},
      {"word without digits", R"({"status":0,"result":{"cliVersion":"latest"}})", 0,
       std::string{kIncompatible}},
      {"single number", R"({"status":0,"result":{"cliVersion":"2"}})", 0,
       std::string{kIncompatible}},
      {"version not text", R"({"status":0,"result":{"cliVersion":2.5}})", 0,
       std::string{kIncompatible}},
      {"no status, exit code 0", R"({"result":{"cliVersion":"2.3.4"}})", 0, "ok"},
      {"no status, exit code 2", R"({"result":{"cliVersion":"2.3.4"}})", 2,
       "Salesforce CLI version check failed (exit code 2, status missing, timed out: false)."},
      {"status 1", R"({"status":1,"result":{"cliVersion":"2.3.4"}})", 1,
       "Salesforce CLI version check failed (exit code 1, status 1, timed out: false)."},
      {"status as text does not count", R"({"status":"1","result":{"cliVersion":"2.3.4"}})", 0,
       "ok"},
      // Current CLIs print the version fields at the top level, without an envelope.
      {"top-level fields",
       R"({"architecture":"linux-x64","cliVersion":"@salesforce/cli/2.146.3","nodeVersion":"node-v20.20.2"})",
       0, "ok"},
      {"result that is not an object", R"({"status":0,"result":"2.3.4"})", 0,
       std::string{kIncompatible}},
      {"top-level without version", R"({"architecture":"linux-x64"})", 0,
       std::string{kIncompatible}},
      {"not an object", R"("2.3.4")", 0, std::string{kIncompatible}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_text(canned_cli(c.stdout_text, c.exit_code).context), c.expected) << c.name;
  }
}

TEST(CheckSfCliVersion, AcceptsTheRealCliAnswer) {
  const std::string answer =
      testing::read_repository_file("tests/sim_org/fixtures/cli_envelopes/version.json");
  const auto cli = canned_cli(answer);
  EXPECT_EQ(check_text(cli.context), "ok");
  ASSERT_EQ(cli.runner->runs().size(), 1U);
  EXPECT_EQ(cli.runner->runs()[0].command,
            (std::vector<std::string>{"/opt/sf/bin/sf", "version", "--json"}));
}

TEST(CheckSfCliVersion, RunFailuresBecomePrerequisiteFailuresExceptCancellation) {
  const auto timed_out =
      canned_cli(std::vector<process::ProcessResult>{output(R"({"status":0})", -1, "", true)});
  EXPECT_EQ(check_text(timed_out.context),
            "Salesforce CLI version check failed (exit code -1, status 0, timed out: true).");

  const auto no_json = canned_cli(std::vector<process::ProcessResult>{output("", 127)});
  FlagProbe probe;
  const auto failed = check_sf_cli_version(no_json.context, probe);
  ASSERT_FALSE(failed);
  const auto* prerequisite = std::get_if<CliCommandError::Prerequisite>(&failed.error().value);
  ASSERT_NE(prerequisite, nullptr);
  EXPECT_EQ(prerequisite->text,
            "Salesforce CLI could not be started or did not return a valid version response.");
  ASSERT_TRUE(prerequisite->cause);
  EXPECT_TRUE(std::holds_alternative<process::CliRunError::NoJson>(prerequisite->cause->value));

  FlagProbe cancelled;
  cancelled.cancelled = true;
  const auto result = check_sf_cli_version(no_json.context, cancelled);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(cli_command_error_text(result.error()),
            "Salesforce CLI command was cancelled before start");
}

TEST(CheckSfCliVersion, ReadsVersionTextUntrimmed) {
  EXPECT_EQ(read_cli_version_text(json::Json{{"cliVersion", " 2.1 "}}), " 2.1 ");
  EXPECT_EQ(read_cli_version_text(json::Json{{"cliVersion", nullptr}, {"version", "3.0"}}), "3.0");
  EXPECT_EQ(read_cli_version_text(json::Json{{"version", "\u00A0"}}), std::nullopt);
}

} // namespace
} // namespace quillmark::cli
