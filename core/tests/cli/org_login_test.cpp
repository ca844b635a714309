// Tests of the browser login: the alias and URL rules refuse before any command runs, the login
// command and its environment, and the CLI's failure shapes mapped to plain sentences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/cli_envelope.h"
#include "cli/org_login.h"
#include "cli_test_support.h"

namespace quillmark::cli {
namespace {

using testing::canned_cli;
using ::testing::ElementsAre;
using testing::FakeSfScenario;
using testing::FlagProbe;
using testing::output;
using ::testing::Pair;
using Json = nlohmann::ordered_json;

constexpr std::string_view kLoginUrl = "https://acme.my.salesforce.com";
constexpr std::string_view kLoginInvalidPrefix =
    "Salesforce CLI org login command returned an invalid response: ";
constexpr std::string_view kLoginPortText =
    "Another Salesforce login is already running on the local "
    "OAuth port. Wait for it to finish, then retry.";
constexpr std::string_view kLoginHeadlessText =
    "A browser login is not available in this environment. "
    "Authenticate the org in a terminal instead.";

std::vector<domain::AuthorizedOrg> login_known_orgs() {
  domain::AuthorizedOrg org;
  org.alias = "MyOrg";
  org.username = "me@example.com";
  return {org};
}

std::string login_success() {
  return testing::success_envelope(
      Json{{"username", "new@example.com"}, {"orgId", "00D000000000001AAA"}});
}

std::string login_outcome(const std::expected<OrgLoginResult, CliCommandError>& result) {
  if (!result) {
    return cli_command_error_text(result.error());
  }
  return result->alias + " " + result->username + " " + result->org_id;
}

std::string login_text(std::string_view alias, std::string_view url,
                       std::vector<process::ProcessResult> answers = {output(login_success())}) {
  FlagProbe probe;
  return login_outcome(
      login_org_web(canned_cli(std::move(answers)).context, alias, url, login_known_orgs(), probe));
}

TEST(OrgLoginRules, AliasesAreRefusedBeforeAnyCommandRuns) {
  struct Case {
    std::string alias;
    std::string expected;
  };
  const std::string max_length = std::string(254, 'a') + "\u00e9";
  const std::vector<Case> cases = {
      {"", "Enter a name for the new org alias."},
      {" \t\u3000", "Enter a name for the new org alias."},
      {"two words", "An org alias must not contain spaces or tabs."},
      {"tab\there", "An org alias must not contain spaces or tabs."},
      {"no\u00a0break", "An org alias must not contain spaces or tabs."},
      {"bell\x07", "An org alias must not contain control characters."},
      {"c1\u0085x", "An org alias must not contain spaces or tabs."},
      {"c1\u0090x", "An org alias must not contain control characters."},
      {"del\x7f", "An org alias must not contain control characters."},
      // Invisible format characters make one alias read as another.
      {"dev\u200Bsandbox", "An org alias must not contain control characters."},
      {"dev\u202Esandbox", "An org alias must not contain control characters."},
      {"\uFEFFdev", "An org alias must not contain control characters."},
      {max_length + "b", "An org alias must be 255 characters or shorter."},
      {"-dev", "An org alias must not begin with \"-\"."},
      {"-qa", "An org alias must not begin with \"-\"."},
      {"myorg", "Alias \"myorg\" already exists. Choose another name, or reload orgs."},
      {"  MYORG ", "Alias \"MYORG\" already exists. Choose another name, or reload orgs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    FlagProbe probe;
    const testing::CannedCli cli = canned_cli(login_success());
    EXPECT_EQ(
        login_outcome(login_org_web(cli.context, c.alias, kLoginUrl, login_known_orgs(), probe)),
        c.expected);
    EXPECT_TRUE(cli.runner->runs().empty());
  }
  // Counted in characters, not bytes: 255 of them pass even when they take 256 bytes.
  EXPECT_EQ(login_text(max_length, kLoginUrl), max_length + " new@example.com 00D000000000001AAA");
  EXPECT_EQ(login_text("dev-", kLoginUrl), "dev- new@example.com 00D000000000001AAA");
}

TEST(OrgLoginRules, InstanceUrlsAreCheckedAndKeptAsTyped) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::string user_text = "The instance URL must not carry a user name or a password. "
                                "Enter the host alone, for example "
                                "https://yourcompany.my.salesforce.com.";
  const std::string lightning_text =
      "Enter the My Domain URL of the org (\u2026.my.salesforce.com), not its Lightning URL.";
  const std::string blank_text = "The instance URL must not contain spaces or control characters.";
  const std::string host_text = "The instance URL must contain a host name.";
  const std::vector<Case> cases = {
      {"HTTPS://acme.my.salesforce.com", "The instance URL must start with https://."},
      {"http://acme.my.salesforce.com", "The instance URL must start with https://."},
      {"", "The instance URL must start with https://."},
      {"https://me:secret@acme.my.salesforce.com", user_text},
      {"https://acme.my.salesforce.com/path/to@x", user_text},
      {"https://", "The instance URL must contain a host name."},
      {"https:// /path", "The instance URL must contain a host name."},
      {"https://?q=1", "The instance URL must contain a host name."},
      {"https://acme.lightning.force.com", lightning_text},
      {"https://Acme.LIGHTNING.Force.Com/lightning/page/home", lightning_text},
      {"  https://acme.my.salesforce.com/some/Path?x=1  ",
       "https://acme.my.salesforce.com/some/Path?x=1"},
      {"https://acme.my.salesforce.com/a b", blank_text},
      {"https://acme.my.salesforce.com/\x1b[31m", blank_text},
      {"https://acme .my.salesforce.com", blank_text},
      {"https://acme.my.salesforce.com\t/x", blank_text},
      {"https://acme\u200B.my.salesforce.com", blank_text},
      {"https://acme.my.salesforce.com/\u202Ex", blank_text},
      {"https://-acme.my.salesforce.com", host_text},
      {"https://acme-.my.salesforce.com", host_text},
      {"https://acme..salesforce.com", host_text},
      {"https://acme.my.salesforce.com.", host_text},
      {"https://acme_x.my.salesforce.com", host_text},
      {"https://acme.my.salesforce.com\\evil.example", host_text},
      {"https://acme.my.salesforce.com:99999", host_text},
      {"https://acme.my.salesforce.com:0", host_text},
      {"https://acme.my.salesforce.com:", host_text},
      {"https://acme.my.salesforce.com:44a", host_text},
      {"https://[::1", host_text},
      {"https://[::1]x", host_text},
      {"https://acme--dev.sandbox.my.salesforce.com",
       "https://acme--dev.sandbox.my.salesforce.com"},
      {"https://127.0.0.1:65535/", "https://127.0.0.1:65535/"},
      {"https://[::1]:8443#top", "https://[::1]:8443#top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = validate_instance_url(c.url);
    EXPECT_EQ(result ? *result : cli_command_error_text(result.error()), c.expected);
    const testing::CannedCli cli = canned_cli(login_success());
    FlagProbe probe;
    (void)login_org_web(cli.context, "dev", c.url, login_known_orgs(), probe);
    EXPECT_EQ(cli.runner->runs().empty(), !result);
  }
}

TEST(OrgLoginCommand, RunsTheWebLoginWithItsWaitLimitAndReadsTheOrg) {
  const testing::CannedCli cli = canned_cli(login_success());
  FlagProbe probe;
  const auto result = login_org_web(cli.context, "  dev ", " https://acme.my.salesforce.com/x ",
                                    login_known_orgs(), probe);
  EXPECT_EQ(login_outcome(result), "dev new@example.com 00D000000000001AAA");
  const std::vector<testing::RecordedRun> runs = cli.runner->runs();
  ASSERT_EQ(runs.size(), 1U);
  const testing::RecordedRun& run = runs.front();
  EXPECT_THAT(run.command, ElementsAre("/opt/sf/bin/sf", "org", "login", "web", "--alias", "dev",
                                       "--instance-url", "https://acme.my.salesforce.com/x",
                                       "--no-prompt", "--json"));
  EXPECT_EQ(run.working_directory, std::nullopt);
  EXPECT_THAT(run.environment,
              ::testing::IsSupersetOf({Pair("SF_WEB_OAUTH_SERVER_TIMEOUT", "600000"),
                                       Pair("SF_TEMP_SHOW_SECRETS", "false")}));
}

TEST(OrgLoginCommand, AnswersOfTheWrongShapeAreInvalid) {
  struct Case {
    Json result;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {Json{{"username", "new@example.com"}}, "result.orgId must be non-blank text"},
      {Json{{"username", " "}, {"orgId", "00D"}}, "result.username must be non-blank text"},
      {Json{{"username", "u"}, {"orgId", 5}}, "result.orgId must be non-blank text"},
      {Json::array(), "result is missing or is not an object"},
      {nullptr, "result is missing or is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.dump());
    EXPECT_EQ(login_text("dev", kLoginUrl, {output(testing::success_envelope(c.result))}),
              std::string(kLoginInvalidPrefix) + c.detail +
                  ". Retry the login from the selection screen.");
  }
  // Texts are kept as the CLI wrote them.
  EXPECT_EQ(login_text(
                "dev", kLoginUrl,
                {output(testing::success_envelope(Json{{"username", " u@x "}, {"orgId", "00D"}}))}),
            "dev  u@x  00D");
}

TEST(OrgLoginCommand, FailureMarkersBecomePlainSentences) {
  struct Case {
    Json envelope;
    std::string expected;
  };
  const std::string timed_out(kOrgLoginTimedOutText);
  const std::vector<Case> cases = {
      {{{"status", 1},
        {"name", "SfError"},
        {"message", "isn't supported in a headless environment"}},
       std::string(kLoginHeadlessText)},
      {{{"status", 1}, {"name", "headlessWebAuth"}, {"message", "x"}},
       std::string(kLoginHeadlessText)},
      {{{"status", 1}, {"name", "DEVICE_WARNING"}, {"message", "x"}},
       std::string(kLoginHeadlessText)},
      {{{"status", 1}, {"name", "portInUse"}, {"message", "x"}}, std::string(kLoginPortText)},
      {{{"status", 1},
        {"name", "E"},
        {"message", "Cannot start the OAuth redirect server on port"}},
       std::string(kLoginPortText)},
      {{{"status", 1}, {"name", "authTimeout"}, {"message", "x"}}, timed_out},
      {{{"status", 1}, {"name", "AUTH_TIMEOUT"}, {"message", "x"}}, timed_out},
      // The first row that matches wins, and markers are case-sensitive.
      {{{"status", 1}, {"name", "portInUse"}, {"message", "headless environment"}},
       std::string(kLoginHeadlessText)},
      {{{"status", 1}, {"name", "PortInUse"}, {"message", "denied"}},
       "Salesforce CLI org login command failed (exit code 1, status 1, timed out: false). Retry "
       "the login from the selection screen. CLI details: PortInUse: denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope.dump());
    EXPECT_EQ(login_text("dev", kLoginUrl, {output(c.envelope.dump(), 1)}), c.expected);
  }
}

TEST(OrgLoginCommand, RunFailuresAreMappedOrPassedOn) {
  const std::string timed_out(kOrgLoginTimedOutText);
  // The wait limit ran out: the process was stopped before it answered.
  EXPECT_EQ(login_text("dev", kLoginUrl, {output("", -1, "", true)}), timed_out);
  EXPECT_EQ(login_text("dev", kLoginUrl, {output("{not json", -1, "", true)}), timed_out);
  EXPECT_EQ(login_text("dev", kLoginUrl, {output(login_success(), 0, "", true)}), timed_out);
  const process::CliRunError cancelled{process::CliRunError::Cancelled{"stopped"}};
  EXPECT_EQ(login_text("dev", kLoginUrl, {std::unexpected(cancelled)}), kOrgLoginCancelledText);
  // A process that ended without an answer is passed on with the runner's own words.
  const process::CliRunError died{process::CliRunError::NoJson{"", "Killed", 137, false}};
  FlagProbe probe;
  const auto result = login_org_web(canned_cli({std::unexpected(died)}).context, "dev", kLoginUrl,
                                    login_known_orgs(), probe);
  ASSERT_FALSE(result);
  ASSERT_TRUE(std::holds_alternative<CliCommandError::Run>(result.error().value));
  EXPECT_EQ(cli_command_error_text(result.error()), process::cli_run_error_text(died));
}

// The real process road: a CLI that outlives the wait limit is stopped and reported as the
// ten-minute failure, one that dies mid-login is reported as the run failure it is, and an
// answer without the org id is invalid.
TEST(OrgLoginCommand, StopsACliThatOutlivesItsLimitAndReportsOneThatDies) {
  FakeSfScenario scenario{{{"rules",
                            {{{"words", {"org", "login", "web"}},
                              {"flags", {{"--alias", "slow"}}},
                              {"sleepMs", 20000},
                              {"stdout", "{}"}},
                             {{"words", {"org", "login", "web"}},
                              {"flags", {{"--alias", "noid"}}},
                              {"stdout", {{"status", 0}, {"result", {{"username", "u@x"}}}}}},
                             {{"words", {"org", "login", "web"}},
                              {"stdout", "{\"status\":0,\"res"},
                              {"stderr", "FATAL ERROR: JavaScript heap out of memory\n"},
                              {"exitCode", 134}}}}}};
  const auto gateway =
      std::make_shared<const CliGateway>(testing::fake_sf_program(), scenario.runner());
  FlagProbe probe;
  // The limit, not the CLI's 20-second sleep, ends the run. A loaded machine may not start the
  // CLI before the limit runs out; the run is then tried again with twice the limit, so that the
  // stopped run is one that had started.
  for (std::chrono::seconds limit{3};; limit *= 2) {
    const CatalogContext context{gateway, limit};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(login_outcome(login_org_web(context, "slow", kLoginUrl, login_known_orgs(), probe)),
              kOrgLoginTimedOutText);
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit + std::chrono::seconds{12});
    if (!scenario.calls().empty() || limit >= std::chrono::seconds{24}) {
      break;
    }
  }
  ASSERT_EQ(scenario.calls().size(), 1U);

  const CatalogContext roomy{gateway, std::chrono::seconds{30}};
  const auto died = login_org_web(roomy, "dev", kLoginUrl, login_known_orgs(), probe);
  ASSERT_FALSE(died);
  ASSERT_TRUE(std::holds_alternative<CliCommandError::Run>(died.error().value));
  EXPECT_THAT(cli_command_error_text(died.error()), ::testing::HasSubstr("134"));
  EXPECT_EQ(login_outcome(login_org_web(roomy, "noid", kLoginUrl, login_known_orgs(), probe)),
            std::string(kLoginInvalidPrefix) +
                "result.orgId must be non-blank text. Retry the login from the selection screen.");
  EXPECT_EQ(scenario.calls().size(), 3U);
}

} // namespace
} // namespace quillmark::cli
