// Pairing source and target permission containers, and the checks of each side's list.
#include <gtest/gtest.h>

#include "../packaging/deployment_test_support.h"
#include "permission_sync/container_matching.h"

namespace quillmark::permission_sync {
namespace {

using domain::PermissionContainerKind;
using packaging::testing::container;
// Shorthand for the tables below; a container made without a kind is a permission set.
constexpr auto kProfile = PermissionContainerKind::Profile;

std::string kind_word(PermissionContainerKind kind) {
  // Any kind other than Profile prints as "PermissionSet"; these tests use only those two kinds.
  return kind == kProfile ? "Profile" : "PermissionSet";
}

// One line per result: "pair|create|outcome Kind:Name id label [message STATUS]".
std::vector<std::string> describe(const ContainerMatch& match) {
  // Lines come out as pairs, then creatable containers, then outcomes, each group in the order the
  // match returned it. Comparing the whole vector therefore also checks the order inside each
  // group.
  std::vector<std::string> lines;
  const auto head = [](std::string_view what, const domain::PermissionContainer& c) {
    return std::string{what} + " " + kind_word(c.kind) + ":" + c.api_name + " " + c.id + " " +
           c.label;
  };
  for (const MatchedContainerPair& pair : match.pairs) {
    // A pair must carry the same key on both sides. Only its one kept container is printed, and
    // PairCarriesTheTargetLabel shows that container has the source Id with the target label.
    EXPECT_EQ(pair.source_key, pair.target_key);
    lines.push_back(head("pair", pair.container));
  }
  for (const domain::PermissionContainer& c : match.creatable) {
    lines.push_back(head("create", c));
  }
  for (const ContainerOutcome& outcome : match.outcomes) {
    // Outcome lines add the message and the status name in brackets, for example
    // "[<kSourceNotFound> SKIPPED]".
    lines.push_back(head("outcome", outcome.container) + " [" + std::string{outcome.message} + " " +
                    std::string{domain::permission_transfer_status_name(outcome.status)} + "]");
  }
  return lines;
}

// Works on a copy: applies change to it and returns it, so a case can override one field inline
// without a named variable.
domain::PermissionContainer with(domain::PermissionContainer c,
                                 std::function<void(domain::PermissionContainer&)> change) {
  change(c);
  return c;
}

// Returns a copy with the namespace prefix set; namespaced containers are never paired in the
// cases below.
domain::PermissionContainer namespaced(domain::PermissionContainer c, std::string prefix) {
  c.namespace_prefix = std::move(prefix);
  return c;
}

// Returns a copy marked as not retrievable.
domain::PermissionContainer unretrievable(domain::PermissionContainer c) {
  c.retrievable = false;
  return c;
}

struct MatchCase {
  std::string name;
  std::vector<domain::PermissionContainer> source;
  std::vector<domain::PermissionContainer> target;
  std::vector<std::string> expected;
};

// Each MatchCase runs as its own named test, so a failing case is reported by its name.
class MatchingTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchingTest, PairsByKindAndExactName) {
  const MatchCase& c = GetParam();
  // The describe helper also checks that every pair has equal keys, so a mismatch fails even when
  // the expected lines agree.
  EXPECT_EQ(describe(match_permission_containers(c.source, c.target)), c.expected);
}

// Cases show that the key is the kind plus the exact, case-sensitive name. Namespaced sources are
// skipped before ambiguity is judged. An ambiguous source is reported in place of an ambiguous
// target, with outcomes in Id order (0PS1 before 0PS2, despite the input order). A target-only
// container gets a skipped outcome. An unretrievable target is skipped and keeps the target label.
// A missing profile is skipped while a missing permission set becomes creatable. Keys sort
// ignoring case first, then exactly: Alpha, alpha, beta.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchingTest,
    ::testing::Values(
        MatchCase{"BothEmpty", {}, {}, {}},
        MatchCase{"PairCarriesTheTargetLabel",
                  {container("0PS1", "Sales")},
                  {with(container("0PS9", "Sales"), [](auto& c) { c.label = "Target Sales"; })},
                  {"pair PermissionSet:Sales 0PS1 Target Sales"}},
        MatchCase{"LetterCaseMakesDifferentKeys",
                  {container("0PS1", "Sales")},
                  {container("0PS2", "sales")},
                  {"create PermissionSet:Sales 0PS1 Sales label",
                   "outcome PermissionSet:sales 0PS2 sales label [" + std::string{kSourceNotFound} +
                       " SKIPPED]"}},
        MatchCase{"PermissionSetKeyBeforeProfileKeyOfOneName",
                  {container("0PS1", "Ops", kProfile), container("0PS2", "Ops")},
                  {container("0PS3", "Ops", kProfile), container("0PS4", "Ops")},
                  {"pair PermissionSet:Ops 0PS2 Ops label", "pair Profile:Ops 0PS1 Ops label"}},
        MatchCase{"NamespacedContainerLeavesItsNamesakeUnambiguous",
                  {container("0PS1", "Sales"), namespaced(container("0PS2", "Sales"), "ns")},
                  {container("0PS3", "Sales")},
                  {"pair PermissionSet:Sales 0PS1 Sales label",
                   "outcome PermissionSet:Sales 0PS2 Sales label [" +
                       std::string{kNamespacedContainer} + " SKIPPED]"}},
        MatchCase{"NamespacedOnBothSidesShowsTheSourceOnce",
                  {namespaced(container("0PS1", "Sales"), "ns")},
                  {namespaced(container("0PS2", "Sales"), "ns")},
                  {"outcome PermissionSet:Sales 0PS1 Sales label [" +
                   std::string{kNamespacedContainer} + " SKIPPED]"}},
        MatchCase{"AmbiguousSourceWinsOverAmbiguousTarget",
                  {container("0PS2", "Sales"), container("0PS1", "Sales")},
                  {container("0PS3", "Sales"), container("0PS4", "Sales")},
                  {"outcome PermissionSet:Sales 0PS1 Sales label [" +
                       std::string{kAmbiguousSource} + " FAILED]",
                   "outcome PermissionSet:Sales 0PS2 Sales label [" +
                       std::string{kAmbiguousSource} + " FAILED]"}},
        MatchCase{"AmbiguousTarget",
                  {container("0PS1", "Sales")},
                  {container("0PS3", "Sales"), container("0PS4", "Sales")},
                  {"outcome PermissionSet:Sales 0PS3 Sales label [" +
                       std::string{kAmbiguousTarget} + " FAILED]",
                   "outcome PermissionSet:Sales 0PS4 Sales label [" +
                       std::string{kAmbiguousTarget} + " FAILED]"}},
        MatchCase{"UnretrievableTargetShowsTheSourceWithTheTargetLabel",
                  {container("0PS1", "Admin", kProfile)},
                  {with(unretrievable(container("0PS2", "Admin", kProfile)),
                        [](auto& c) { c.label = "System Administrator"; })},
                  {"outcome Profile:Admin 0PS1 System Administrator [" +
                   std::string{kNotRetrievable} + " SKIPPED]"}},
        MatchCase{"ProfilesAreNeverCreatedPermissionSetsAreEvenWithALicence",
                  {container("0PS1", "Support", kProfile),
                   with(container("0PS2", "Cpq"), [](auto& c) { c.license_name = "CpqLicense"; })},
                  {},
                  {"create PermissionSet:Cpq 0PS2 Cpq label",
                   "outcome Profile:Support 0PS1 Support label [" + std::string{kProfileNotFound} +
                       " SKIPPED]"}},
        MatchCase{
            "KeysInLowerCasedThenExactOrder",
            {container("0PS1", "beta"), container("0PS2", "Alpha"), container("0PS3", "alpha")},
            {},
            {"create PermissionSet:Alpha 0PS2 Alpha label",
             "create PermissionSet:alpha 0PS3 alpha label",
             "create PermissionSet:beta 0PS1 beta label"}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(ContainerListTest, RefusesARepeatedIdButNotOneDifferingInCase) {
  // Ids that differ only in letter case count as distinct, so this list is accepted.
  EXPECT_TRUE(validate_container_list({container("0PSa", "A"), container("0PSA", "B")}));
  // An exact repeat is returned as an error value rather than thrown.
  EXPECT_EQ(validate_container_list({container("0PS1", "A"), container("0PS1", "B")}).error(),
            "Duplicate FLS container Id returned by Salesforce");
}

TEST(ContainerListTest, BlankNamesAnywhereAreReportedBeforeDuplicates) {
  // A blank name is thrown as std::logic_error instead of being returned as an error. It is found
  // even though the duplicate Id comes earlier in the list, and a name of one space counts as
  // blank.
  try {
    // The returned value is dropped on purpose; only the throw matters here.
    static_cast<void>(validate_container_list(
        {container("0PS1", "A"), container("0PS1", "B"), container("0PS2", " ")}));
    // Reached only if validation returned normally.
    FAIL() << "a blank API name must stop the task";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "FLS container API name must not be blank");
  }
}

TEST(ContainerRowsTest, PushesOneSkippedRowWithTheEmptyGrantPerSubject) {
  // Rows are appended to the caller's vector, so existing rows would be kept.
  std::vector<domain::PermissionTransferRow> rows;
  const std::vector<domain::PermissionSubject> subjects{domain::FieldSubject{"Account", "Score__c"},
                                                        domain::TabSubject{"standard-Account"}};
  // Adds one row per subject. Each grant is the empty grant of that subject's kind: a field
  // subject gets FieldAccess{} and a tab subject gets TabAccess{}. Each row carries the
  // container's label, the given message and SKIPPED.
  push_skipped_container_rows(rows, container("0PS1", "Ops"), subjects, "why");
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].grant, domain::PermissionGrant{domain::FieldAccess{}});
  EXPECT_EQ(rows[1].grant, domain::PermissionGrant{domain::TabAccess{}});
  EXPECT_EQ(rows[1].container_label, "Ops label");
  EXPECT_EQ(rows[1].message, "why");
  EXPECT_EQ(rows[1].status, domain::PermissionTransferStatus::SKIPPED);
}

} // namespace
} // namespace quillmark::permission_sync
