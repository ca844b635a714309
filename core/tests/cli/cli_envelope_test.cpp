// Tests of the envelope interpretation: failure sentences, CLI details and their cleaning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_envelope.h"
#include "cli/org_authorization_failure.h"
#include "cli/secret_redaction.h"

namespace quillmark::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kLabel = "org catalog command";
constexpr std::string_view kHint =
    "Run 'sf org list --json' to verify local org authentication, then retry.";

// A response as the gateway builds it: texts redacted, JSON from the raw text.
CliResponse response_of(std::string_view stdout_text, std::int32_t exit_code,
                        std::string_view stderr_text = {}, bool timed_out = false) {
  auto parsed = json::parse_json(stdout_text);
  return CliResponse{sanitize_cli_output(stdout_text), sanitize_cli_output(stderr_text),
                     std::make_shared<const json::Json>(parsed ? *parsed : json::Json{}), exit_code,
                     timed_out};
}

std::string failure_text(const CliResponse& response, std::string_view hint = kHint) {
  auto result = interpret_cli_envelope(response, kLabel, hint);
  return result ? std::string{"<success>"} : cli_command_error_text(result.error());
}

TEST(CliEnvelope, CleanSuccessReturnsTheEnvelope) {
  const CliResponse response = response_of(R"({"status":0,"result":{"a":1}})", 0);
  auto result = interpret_cli_envelope(response, kLabel, kHint);
  ASSERT_TRUE(result);
  EXPECT_EQ(&result->get(), &response.envelope());
}

TEST(CliEnvelope, FailureSentenceNamesExitCodeStatusAndTimeOut) {
  struct Case {
    std::string stdout_text;
    std::int32_t exit_code;
    bool timed_out;
    // The sentence up to its hint; the CLI details follow.
    std::string expected_head;
    std::string expected_details;
  };
  const Case cases[] = {
      {R"({"status":1,"name":"NamedOrgNotFoundError","message":"No authorization information found for dev."})",
       1, false, "exit code 1, status 1, timed out: false",
       "NamedOrgNotFoundError: No authorization information found for dev."},
      {R"({"status":0})", 1, false, "exit code 1, status 0, timed out: false", R"({"status":0})"},
      {R"({"status":0})", 0, true, "exit code 0, status 0, timed out: true", R"({"status":0})"},
      {R"({"status":"0"})", 0, false, "exit code 0, status invalid string, timed out: false",
       R"({"status":"0"})"},
      {R"({"status":0.0})", 0, false, "exit code 0, status invalid number, timed out: false",
       R"({"status":0.0})"},
      {R"({"status":true})", 0, false, "exit code 0, status invalid boolean, timed out: false",
       R"({"status":true})"},
      {R"({"status":[]})", 0, false, "exit code 0, status invalid array, timed out: false",
       R"({"status":[]})"},
      {R"({"status":{}})", 0, false, "exit code 0, status invalid object, timed out: false",
       R"({"status":{}})"},
      {R"({"status":null})", 0, false, "exit code 0, status missing, timed out: false",
       R"({"status":null})"},
      {R"({"result":{}})", -1, false, "exit code -1, status missing, timed out: false",
       R"({"result":{}})"},
      {R"({"status":-2})", 0, false, "exit code 0, status -2, timed out: false",
       R"({"status":-2})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(response_of(c.stdout_text, c.exit_code, {}, c.timed_out)),
              "Salesforce CLI org catalog command failed (" + c.expected_head + "). " +
                  std::string{kHint} + " CLI details: " + c.expected_details)
        << c.stdout_text;
  }
  // An empty hint keeps the blank after the sentence; no output gives no details.
  EXPECT_EQ(failure_text(response_of("", 1), ""),
            "Salesforce CLI org catalog command failed (exit code 1, status missing, timed out: "
            "false). ");
}

TEST(CliEnvelope, DetailsPreferTheEnvelopeMessage) {
  struct Case {
    std::string stdout_text;
    std::string stderr_text;
    std::string expected_details;
  };
  const Case cases[] = {
      // The message already begins with the name's tail.
      {R"({"status":1,"name":"sf:NoOrgFound","message":"NoOrgFound: none here"})", "",
       "NoOrgFound: none here"},
      {R"({"status":1,"name":"Error","message":"  Something broke  "})", "",
       "Error: Something broke"},
      // An empty tail never adds the name.
      {R"({"status":1,"name":"weird:","message":"text"})", "", "text"},
      {R"({"status":1,"name":"  ","message":"text"})", "", "text"},
      // No usable message: standard error without its warnings.
      {R"({"status":1,"message":"   "})", "Warning: old\n\u00BB continued\nreal error\r\n",
       "real error"},
      {"not json", "\x1b[33m\u203A Warning:\x1b[0m coloured\n\u203A more\nERROR running",
       "ERROR running"},
      // Only warnings in standard error and nothing else: the whole standard error.
      {"", "Warning: only a warning\n", "Warning: only a warning\n"},
      {"plain text failure", "Warning: w\n", "plain text failure"},
      // An empty line ends a warning's continuation.
      {"", "Warning: w\n\n\u00BB kept", "\n\u00BB kept"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli_failure_details(response_of(c.stdout_text, 1, c.stderr_text)), c.expected_details)
        << c.stdout_text << " / " << c.stderr_text;
  }
  EXPECT_EQ(cli_failure_details(response_of("", 1, " \n")), "");
  EXPECT_THAT(failure_text(response_of("", 1)), Not(HasSubstr("CLI details")));
}

TEST(CliEnvelope, DetailsLoseCredentialsAndSecretsAndAreCut) {
  const CliResponse with_url = response_of(
      R"({"status":1,"message":"cannot reach https://admin:hunter2@acme.my.salesforce.com/x"})", 1);
  EXPECT_EQ(cli_failure_details(with_url), "cannot reach https://acme.my.salesforce.com/x");

  const CliResponse with_token = response_of("not json", 1, "failed: accessToken: 00D!abc\n");
  EXPECT_EQ(cli_failure_details(with_token), "failed: accessToken: \"[REDACTED]\"");

  // JSON details: a message text that carries an assignment is redacted as text.
  const CliResponse in_message =
      response_of(R"({"status":1,"message":"refresh failed: refreshToken=5Aep secret"})", 1);
  EXPECT_EQ(cli_failure_details(in_message), R"(refresh failed: refreshToken="[REDACTED]")");

  const std::string long_message(3000, 'x');
  const CliResponse long_one =
      response_of(R"({"status":1,"message":")" + long_message + R"("})", 1);
  EXPECT_EQ(cli_failure_details(long_one), std::string(2048, 'x'));
  // Characters, not bytes.
  std::string accented;
  for (int i = 0; i < 3000; ++i) {
    accented += "\u00E9";
  }
  const std::string details =
      cli_failure_details(response_of(R"({"status":1,"message":")" + accented + R"("})", 1));
  EXPECT_EQ(details.size(), 2048U * 2);
}

TEST(CliEnvelope, DetailLineFilterFollowsWarnings) {
  struct Line {
    std::string text;
    bool kept;
  };
  const Line lines[] = {
      {"Warning: a", false},
      {"\u00BB still a", false},
      {"\u203A\u00BB and more", false},
      {"plain", true},
      {"\u00BB after plain", true},
      {"  Warning: spaced", false},
      {"", true},
      {"\u203A not a continuation", true},
      {"warning: lower case", true},
      {"\x1b[1mWarning:\x1b[22m bold", false},
      {"\x1bWarning: no bracket", true},
  };
  bool inside_warning = false;
  for (const Line& line : lines) {
    EXPECT_EQ(keep_cli_detail_line(line.text, inside_warning), line.kept) << line.text;
  }
}

TEST(CliEnvelope, InvalidResponseText) {
  EXPECT_EQ(
      cli_command_error_text(invalid_cli_response("organization query command", "Retry.",
                                                  "result.records[0].IsSandbox must be boolean")),
      "Salesforce CLI organization query command returned an invalid response: "
      "result.records[0].IsSandbox must be boolean. Retry.");
}

TEST(OrgAuthorizationFailure, TextsWithAndWithoutAlias) {
  EXPECT_EQ(org_authorization_failure_message(OrgAuthorizationFailure::NoLocalAuthorization,
                                              std::nullopt),
            "No local authorization was found for the Salesforce org used by this operation. Use "
            "the + button next to the Source or Target dropdown to sign in again, then retry.");
  EXPECT_EQ(
      org_authorization_failure_message(OrgAuthorizationFailure::NoLocalAuthorization, "  dev "),
      "No local authorization was found for the org 'dev'. Use the + button next to the "
      "Source or Target dropdown to sign in again, then retry.");
  EXPECT_EQ(org_authorization_failure_message(OrgAuthorizationFailure::SessionRefreshFailed, "   "),
            "The Salesforce session for an org used by this operation could not be refreshed: its "
            "stored authorization may no longer be valid. Use the + button next to the Source or "
            "Target dropdown to sign in again, then retry.");
  EXPECT_EQ(
      org_authorization_failure_message(OrgAuthorizationFailure::SessionRefreshFailed, "prod"),
      "The Salesforce session for the org 'prod' could not be refreshed: its stored "
      "authorization may no longer be valid. Use the + button next to the Source or Target "
      "dropdown to sign in again, then retry.");
}

TEST(OrgAuthorizationFailure, LongAliasesAreShortened) {
  const std::string sixty_four(64, 'a');
  EXPECT_EQ(truncate_alias_for_message(sixty_four), sixty_four);
  EXPECT_EQ(truncate_alias_for_message(sixty_four + "b"), sixty_four + "\u2026");
  std::string greek;
  for (int i = 0; i < 65; ++i) {
    greek += "\u03A9";
  }
  EXPECT_EQ(truncate_alias_for_message(greek), greek.substr(0, 128) + "\u2026");
}

} // namespace
} // namespace quillmark::cli
