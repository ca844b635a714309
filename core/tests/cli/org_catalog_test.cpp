// Tests of the org catalogue: org list answers in, authorized orgs or exact failure texts out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/catalogs/org_catalog.h"
#include "cli_test_support.h"

namespace quillmark::cli::catalogs {
namespace {

using domain::AuthorizedOrg;
using domain::OrgListingGroup;
using testing::canned_cli;
using testing::FlagProbe;

// Every malformed answer's text is this prefix, then the case detail, then kHintSuffix.
const std::string kInvalidPrefix =
    "Salesforce CLI org catalog command returned an invalid response: ";
const std::string kHintSuffix =
    ". Run 'sf org list --json' to verify local org authentication, then retry.";

// Lists orgs from a canned answer with no version-check context, so only the org list command
// runs.
std::expected<std::vector<AuthorizedOrg>, CliCommandError> list(const std::string& answer) {
  FlagProbe probe;
  return list_authorized_orgs(canned_cli(answer).context, std::nullopt, probe);
}

// Duplicate aliases merge into one org, and the list comes out in alias order. That order matches
// a plain byte comparison: "Alpha" < "alpha" < "alpha ", and these three distinct aliases stay
// separate entries.
TEST(OrgCatalog, ReadsGroupsMergesDuplicatesAndSortsByAlias) {
  const auto orgs = list(testing::read_fixture("org_list_mixed.json"));
  ASSERT_TRUE(orgs) << cli_command_error_text(orgs.error());
  const std::vector<AuthorizedOrg> expected{
      {"Alpha", "A@x.com", "00D6", std::nullopt, std::nullopt, std::nullopt,
       OrgListingGroup::Other},
      {"alpha", "a@x.com", "00D7", std::nullopt, std::nullopt, std::nullopt,
       OrgListingGroup::Other},
      {"alpha ", "a2@x.com", "00D8", std::nullopt, std::nullopt, std::nullopt,
       OrgListingGroup::Other},
      {"beta", "b@x.com", "00D2", "https://b.my.salesforce.com", "Connected", "61.0",
       OrgListingGroup::NonScratch},
      // Listed again under devHubs: the first group and version stay.
      {"hub", "h@x.com", "00D5", std::nullopt, std::nullopt, "61", OrgListingGroup::NonScratch},
      // Listed again under sandboxes: the sandbox group wins, the first version stays.
      {"uat", "u@x.com", "00D3", "https://u.sandbox.my.salesforce.com", std::nullopt, std::nullopt,
       OrgListingGroup::Sandbox},
  };
  EXPECT_EQ(*orgs, expected);
}

// The empty listing from the repository fixtures gives an empty list, not an error.
TEST(OrgCatalog, ReadsTheRealEmptyListing) {
  const auto orgs = list(
      testing::read_repository_file("tests/sim_org/fixtures/cli_envelopes/org_list_empty.json"));
  ASSERT_TRUE(orgs) << cli_command_error_text(orgs.error());
  EXPECT_TRUE(orgs->empty());
}

// The listing skips the connection status check and runs with no working directory.
TEST(OrgCatalog, RunsOrgListWithoutConnectionStatus) {
  const auto cli = canned_cli(R"({"status":0,"result":{"other":[]}})");
  FlagProbe probe;
  ASSERT_TRUE(list_authorized_orgs(cli.context, std::nullopt, probe));
  ASSERT_EQ(cli.runner->runs().size(), 1U);
  EXPECT_EQ(cli.runner->runs()[0].command,
            (std::vector<std::string>{"/opt/sf/bin/sf", "org", "list", "--skip-connection-status",
                                      "--json"}));
  EXPECT_EQ(cli.runner->runs()[0].working_directory, std::nullopt);
}

// Each result is wrapped in a status 0 envelope. The details name the group, the entry index and
// the field. A result that is null or an array fails first. An object with no org group, or any
// present group that is not an array (even next to a valid "other"), fails on structure. Aliases
// must be text or null, and username and orgId must be non-blank text.
TEST(OrgCatalog, MalformedAnswersFailWithExactTexts) {
  struct Case {
    std::string result;
    std::string detail;
  };
  // A username and orgId pair shared by the entry cases, so each case varies only the field it
  // tests.
  const std::string user = R"("username":"u","orgId":"o")";
  const Case cases[] = {
      {R"(null)", "result is missing or is not an object containing an org array"},
      {R"([])", "result is missing or is not an object containing an org array"},
      {R"({})", "result does not contain the expected org array structure"},
      {R"({"other":[],"sandboxes":null})",
       "result does not contain the expected org array structure"},
      {R"({"nonScratchOrgs":{}})", "result does not contain the expected org array structure"},
      {R"({"other":[{"alias":"x",)" + user + R"(}, 7]})", "other[1] entry is not an object"},
      {R"({"sandboxes":[{"alias":5}]})", "sandboxes[0].alias value must be text or null"},
      {R"({"other":[{"alias":"x","orgId":"o"}]})",
       "other[0].username value must be non-blank text"},
      {R"({"other":[{"alias":"x","username":"u","orgId":" "}]})",
       "other[0].orgId value must be non-blank text"},
      {R"({"other":[{"alias":"x",)" + user + R"(,"instanceUrl":1}]})",
       "other[0].instanceUrl value must be text or null"},
      {R"({"other":[{"alias":"x",)" + user + R"(,"connectedStatus":true}]})",
       "other[0].connectedStatus value must be text or null"},
      {R"({"other":[{"alias":"x",)" + user + R"(,"instanceApiVersion":61}]})",
       "other[0].instanceApiVersion value must be text or null"},
      {R"({"nonScratchOrgs":[{"alias":"x",)" + user +
           R"(}],"devHubs":[{"alias":"x","username":"u","orgId":"other"}]})",
       "result duplicate alias resolves to conflicting org identities"},
      {R"({"nonScratchOrgs":[{"alias":"x",)" + user +
           R"(,"connectedStatus":"Connected"}],"other":[{"alias":"x",)" + user + R"(}]})",
       "result duplicate alias resolves to conflicting org identities"},
  };
  for (const Case& c : cases) {
    const auto orgs = list(R"({"status":0,"result":)" + c.result + "}");
    ASSERT_FALSE(orgs) << c.result;
    EXPECT_EQ(cli_command_error_text(orgs.error()), kInvalidPrefix + c.detail + kHintSuffix)
        << c.result;
  }
}

// Different API versions under one alias and one identity still merge into one org. The first
// version, 60.0, is kept, and the sandbox group wins.
TEST(OrgCatalog, DifferingApiVersionIsNoConflict) {
  const auto orgs = list(
      R"({"status":0,"result":{"nonScratchOrgs":[{"alias":"x","username":"u","orgId":"o","instanceApiVersion":"60.0"}],)"
      R"("sandboxes":[{"alias":"x","username":"u","orgId":"o","instanceApiVersion":"61.0"}]}})");
  ASSERT_TRUE(orgs);
  ASSERT_EQ(orgs->size(), 1U);
  EXPECT_EQ((*orgs)[0].instance_api_version, "60.0");
  EXPECT_EQ((*orgs)[0].listing_group, OrgListingGroup::Sandbox);
}

TEST(OrgCatalog, EnvelopeFailuresAndVersionCheckComeFirst) {
  // The envelope is checked before the result is parsed. Status 1 fails even with exit code 0, and
  // the details read "name: message".
  const auto failed = list(R"({"status":1,"name":"NoAuth","message":"no auth"})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(cli_command_error_text(failed.error()),
            "Salesforce CLI org catalog command failed (exit code 0, status 1, timed out: false). "
            "Run 'sf org list --json' to verify local org authentication, then retry. CLI details: "
            "NoAuth: no auth");

  // The version check runs first and its failure ends the listing.
  const auto version = canned_cli(R"({"status":0,"result":{"cliVersion":"none"}})");
  const auto orgs = canned_cli(R"({"status":0,"result":{"other":[]}})");
  FlagProbe probe;
  // The version check gets its own canned CLI. "none" has no dotted version, so the check fails as
  // Prerequisite and the org list command never runs.
  const auto checked = list_authorized_orgs(orgs.context, version.context, probe);
  ASSERT_FALSE(checked);
  EXPECT_TRUE(std::holds_alternative<CliCommandError::Prerequisite>(checked.error().value));
  EXPECT_TRUE(orgs.runner->runs().empty());
}

} // namespace
} // namespace quillmark::cli::catalogs
