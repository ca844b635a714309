// Resolution of the chosen aliases into org identities and the different-orgs rule.
#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "app/org_pair.h"

namespace quillmark::app {
namespace {

using comparison::testing::SettableProbe;
using domain::AuthorizedOrg;

// Sets only the three fields that org-pair resolution reads; every other AuthorizedOrg field keeps
// its default.
AuthorizedOrg org_pair_org(std::string alias, std::string username, std::string org_id) {
  AuthorizedOrg listed;
  listed.alias = std::move(alias);
  listed.username = std::move(username);
  listed.org_id = std::move(org_id);
  return listed;
}

// The list is captured by value, so the returned port owns its own copy, ignores the probe it is
// given, and answers with that same list on every call.
app_ports::Port<std::vector<AuthorizedOrg>, app_ports::Probe>
listing(std::vector<AuthorizedOrg> orgs) {
  return
      [orgs](
          app_ports::Probe) -> std::expected<std::vector<AuthorizedOrg>, app_ports::WorkflowError> {
        return orgs;
      };
}

// Only the entry whose alias is exactly "Dev" counts. The "prod" entry is skipped, and the
// username and org id come from the matched entry.
TEST(OrgPair, ResolvesTheOneOrgListedUnderTheExactAlias) {
  const auto lister = listing({org_pair_org("prod", "admin@prod.example", "00D000000000001AAA"),
                               org_pair_org("Dev", "admin@dev.example", "00D000000000002AAA")});
  SettableProbe probe;
  const auto resolved = resolve_org_pair(lister, "Dev", app_ports::ComparisonSide::Target, probe);
  // On failure, the error text is streamed so that a broken resolution shows why it was refused.
  ASSERT_TRUE(resolved) << app_ports::workflow_error_text(resolved.error());
  EXPECT_EQ(resolved->username, "admin@dev.example");
  EXPECT_EQ(resolved->org_id, "00D000000000002AAA");
}

// Every refusal is a Validation error. Alias problems name the side ("source" or "target"), while
// a matched entry with a blank identity field gets the side-neutral sentence.
TEST(OrgPair, RefusalsCarryTheirKindAndSentence) {
  struct Case {
    std::string name;
    std::vector<AuthorizedOrg> orgs;
    std::string alias;
    app_ports::ComparisonSide side;
    std::string text;
  };
  // Alias matching is case-sensitive and untrimmed, so "prod" misses "Prod" and " prod" misses
  // "prod". An alias listed twice is refused as unavailable instead of taking the first match. A
  // whitespace-only org id or an empty username is refused even though the alias matched.
  const std::vector<Case> cases = {
      {"letter case differs",
       {org_pair_org("Prod", "a@b", "00D1")},
       "prod",
       app_ports::ComparisonSide::Source,
       "The selected source Salesforce alias is no longer available."},
      {"blanks are not trimmed",
       {org_pair_org("prod", "a@b", "00D1")},
       " prod",
       app_ports::ComparisonSide::Target,
       "The selected target Salesforce alias is no longer available."},
      {"alias listed twice",
       {org_pair_org("prod", "a@b", "00D1"), org_pair_org("other", "c@d", "00D2"),
        org_pair_org("prod", "e@f", "00D3")},
       "prod",
       app_ports::ComparisonSide::Source,
       "The selected source Salesforce alias is no longer available."},
      {"blank org id",
       {org_pair_org("prod", "a@b", " \t")},
       "prod",
       app_ports::ComparisonSide::Source,
       "Could not resolve the selected Salesforce org identities."},
      {"empty username",
       {org_pair_org("prod", "", "00D1")},
       "prod",
       app_ports::ComparisonSide::Target,
       "Could not resolve the selected Salesforce org identities."},
  };
  // One probe serves every case; it is never cancelled here, so each refusal comes from the list
  // contents alone.
  SettableProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh listing port is built for each case from that case's orgs.
    const auto resolved = resolve_org_pair(listing(c.orgs), c.alias, c.side, probe);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(),
              app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, c.text));
  }
}

// A failure from the lister is not rewrapped. Its Prerequisite kind and its "prod" detail reach
// the caller exactly as the port returned them.
TEST(OrgPair, OrgListFailureIsReturnedUnchanged) {
  const app_ports::WorkflowError listed_failure = app_ports::with_detail(
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Prerequisite, "No sf CLI."),
      "prod");
  SettableProbe probe;
  // The probe is already cancelled, yet the expected error is the lister's own failure and not a
  // cancellation, and the lister is still called.
  probe.cancelled = true;
  bool asked_with_probe = false;
  const app_ports::Port<std::vector<AuthorizedOrg>, app_ports::Probe> failing =
      [&](app_ports::Probe given)
      -> std::expected<std::vector<AuthorizedOrg>, app_ports::WorkflowError> {
    // Records what the port observed through the probe it received, which proves the caller's
    // probe is forwarded to the port.
    asked_with_probe = given.is_cancelled();
    return std::unexpected(listed_failure);
  };
  const auto resolved = resolve_org_pair(failing, "prod", app_ports::ComparisonSide::Source, probe);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), listed_failure);
  EXPECT_TRUE(asked_with_probe);
}

// Ids are compared after trimming surrounding whitespace and ignoring ASCII case, and they must be
// equal in length.
TEST(OrgPair, OrgIdsMatchIgnoringAsciiCaseAtEqualLength) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // The 15-character id versus the 18-character one is false. "Ä" against "ä" is false because
  // only ASCII letters fold.
  for (const Case& c : std::vector<Case>{
           {"00D5g000004ABCDEAA", "00d5G000004abcdeaa", true},
           {" 00D5g000004ABCDEAA\n", "00D5g000004ABCDEAA", true},
           {"00D5g000004ABCD", "00D5g000004ABCDEAA", false},
           {"00D1", "00d1", true},
           {"00D1", "00D2", false},
           {"00D5g000004ÄBCDEAA", "00D5g000004äBCDEAA", false},
       }) {
    EXPECT_EQ(same_org_id(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

// check_different_orgs returns a Validation error only when both sides carry a username and their
// org ids match under same_org_id.
TEST(OrgPair, SameOrgRuleAppliesOnlyToFullIdentities) {
  const OrgPair same{org_pair_org("a", "x@a", "00D5g000004ABCDEAA"),
                     org_pair_org("b", "x@b", "00d5g000004abcdeaa")};
  // "00D5g000004ABCDEAA" and "00d5g000004abcdeaa" differ only in ASCII case, so they count as the
  // same org.
  EXPECT_EQ(check_different_orgs(same),
            app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                          "Source and target must be different Salesforce orgs."));
  const OrgPair different{org_pair_org("a", "x@a", "00D1"), org_pair_org("b", "x@b", "00D2")};
  EXPECT_FALSE(check_different_orgs(different));
  // Both org ids are "00D1", but the source has an empty username, so no error is returned.
  const OrgPair without_username{org_pair_org("a", "", "00D1"), org_pair_org("b", "x@b", "00D1")};
  EXPECT_FALSE(check_different_orgs(without_username));
}

} // namespace
} // namespace quillmark::app
