// The containers offered for a permission transfer, the licence map behind their blocks, and
// the containers of repository documents.
#include <gtest/gtest.h>

#include "concurrency/cancellation_probe.h"
#include "permission_sync/permission_container_choices.h"

namespace quillmark::permission_sync {
namespace {

using domain::PermissionContainer;
using domain::PermissionContainerKind;
// Short aliases for the two container kinds, which the plans treat differently.
constexpr auto kSet = PermissionContainerKind::PermissionSet;
constexpr auto kChoiceProfile = PermissionContainerKind::Profile;

// Never reports cancellation, so every plan here runs to its end; a cancelled lookup is played
// instead by a licence lookup failure that carries no message.
class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Licence source whose answers tests set through its public fields; by default no container needs
// a licence and the target has none.
class ChoiceLicenses final : public PermissionLicenseSource {
 public:
  std::expected<ContainerLicenses, LicenseLookupFailure> source{ContainerLicenses{}};
  std::expected<std::set<std::string>, LicenseLookupFailure> target{std::set<std::string>{}};
  // Counts target listings so tests can check whether the planner asked; mutable because the
  // overridden method is const.
  mutable int target_listings = 0;

  std::expected<ContainerLicenses, LicenseLookupFailure>
  source_container_licenses(const std::vector<documents::PermissionComponentKey>&,
                            const concurrency::CancellationProbe&) const override {
    return source;
  }
  std::expected<std::set<std::string>, LicenseLookupFailure>
  target_license_names(const concurrency::CancellationProbe&) const override {
    ++target_listings;
    return target;
  }
};

// The label is the name plus " label"; name is copied rather than moved because the label still
// needs it.
PermissionContainer make(std::string id, std::string name, PermissionContainerKind kind = kSet,
                         std::optional<std::string> license = std::nullopt) {
  return {std::move(id), name, name + " label", std::nullopt, std::move(license), kind, true};
}

// Flattens each choice to a line such as "Profile:Support NEW blocked: <reason>" so whole plans
// compare at once, and checks that a choice is selectable exactly when it has no block reason.
std::vector<std::string> describe(const std::vector<PermissionContainerChoice>& choices) {
  std::vector<std::string> lines;
  for (const PermissionContainerChoice& choice : choices) {
    EXPECT_EQ(choice.selectable, !choice.block_reason.has_value());
    lines.push_back(std::string{documents::permission_kind_name(choice.kind)} + ":" +
                    choice.api_name + " " +
                    (choice.presence == ContainerPresence::NEW ? "NEW" : "EXISTING") +
                    (choice.block_reason ? " blocked: " + *choice.block_reason : ""));
  }
  return lines;
}

// Admin set and Admin profile match the target's entries of the same kind and are EXISTING;
// lowercase admin matches nothing, so matching keeps letter case. Both containers named Dup are
// left out. Support is a profile the target lacks, so it is offered but blocked. The order ignores
// case: Admin, Admin, admin, beta, Support.
TEST(PermissionContainerChoicesTest, OffersMatchedNewAndUncreatableContainersInNameOrder) {
  NeverCancelled probe;
  const std::vector<PermissionContainer> source{
      make("1", "beta"),  make("2", "Support", kChoiceProfile),
      make("3", "Admin"), make("4", "Admin", kChoiceProfile),
      make("5", "admin"), make("6", "Dup"),
      make("7", "Dup")};
  const std::vector<PermissionContainer> target{make("8", "Admin"),
                                                make("9", "Admin", kChoiceProfile)};

  auto choices = plan_permission_transfer(source, target, nullptr, probe);

  ASSERT_TRUE(choices.has_value());
  EXPECT_EQ(describe(*choices),
            (std::vector<std::string>{"PermissionSet:Admin EXISTING", "Profile:Admin EXISTING",
                                      "PermissionSet:admin NEW", "PermissionSet:beta NEW",
                                      "Profile:Support NEW blocked: " +
                                          std::string{kProfilesNotCreated}}));
}

// An empty target means no licence source is passed at all; listings is how many times the
// target's licences must be listed.
struct LicenceCase {
  std::string name;
  std::optional<std::expected<std::set<std::string>, LicenseLookupFailure>> target;
  std::string expected;
  int listings;
};

class LicenceChoiceTest : public ::testing::TestWithParam<LicenceCase> {};

// Cpq needs " CpqLicense " and TargetHasIt passes with "CpqLicense", so the licence is trimmed,
// while OtherLetterCase shows letter case still counts. A listing failure with a message leaves
// the plan intact and becomes Cpq's block reason.
TEST_P(LicenceChoiceTest, BlocksANewPermissionSetWhoseLicenceTheTargetLacks) {
  const LicenceCase& c = GetParam();
  NeverCancelled probe;
  // Built even when not passed, so the no-source case can check that nothing was listed.
  ChoiceLicenses licenses;
  if (c.target) {
    licenses.target = *c.target;
  }
  const std::vector<PermissionContainer> source{make("1", "Cpq", kSet, " CpqLicense "),
                                                make("2", "Shared")};
  const std::vector<PermissionContainer> target{make("3", "Shared")};

  auto choices = plan_permission_transfer(source, target, c.target ? &licenses : nullptr, probe);

  ASSERT_TRUE(choices.has_value());
  EXPECT_EQ(describe(*choices),
            (std::vector<std::string>{c.expected, "PermissionSet:Shared EXISTING"}));
  EXPECT_EQ(licenses.target_listings, c.listings);
}

INSTANTIATE_TEST_SUITE_P(
    Licences, LicenceChoiceTest,
    ::testing::Values(
        LicenceCase{"NoLicenceSource", std::nullopt, "PermissionSet:Cpq NEW", 0},
        LicenceCase{"TargetHasIt", std::set<std::string>{"CpqLicense"}, "PermissionSet:Cpq NEW", 1},
        LicenceCase{"OtherLetterCase", std::set<std::string>{"cpqlicense"},
                    "PermissionSet:Cpq NEW blocked: The target org does not have the license "
                    "CpqLicense.",
                    1},
        LicenceCase{"ListingFailed",
                    std::unexpected(LicenseLookupFailure{"Salesforce license query failed."}),
                    "PermissionSet:Cpq NEW blocked: The target org's licenses could not be "
                    "listed: Salesforce license query failed.",
                    1}),
    [](const ::testing::TestParamInfo<LicenceCase>& info) { return info.param.name; });

// Plain carries no licence and the stub's source map is empty, so nothing needs one and the target
// is never listed.
TEST(PermissionContainerChoicesTest, NoLicenceNeededMeansNoListing) {
  NeverCancelled probe;
  ChoiceLicenses licenses;
  auto choices = plan_permission_transfer({make("1", "Plain")}, {}, &licenses, probe);
  ASSERT_TRUE(choices.has_value());
  EXPECT_EQ(licenses.target_listings, 0);
}

// A lookup failure without a message ends the plan as cancelled, whether it comes from the source
// licences or from the target listing.
TEST(PermissionContainerChoicesTest, CancelledLicenceLookupsEndThePlan) {
  NeverCancelled probe;
  ChoiceLicenses licenses;
  licenses.source = std::unexpected(LicenseLookupFailure{std::nullopt});
  auto choices = plan_permission_transfer({make("1", "Plain")}, {}, &licenses, probe);
  ASSERT_FALSE(choices.has_value());
  EXPECT_EQ(choices.error(), merging::PermissionTransferError::cancelled());

  // Giving Plain a licence forces the target listing, so its failure is reached.
  licenses.source = ContainerLicenses{{{kSet, "Plain"}, "Lic"}};
  licenses.target = std::unexpected(LicenseLookupFailure{std::nullopt});
  choices = plan_permission_transfer({make("1", "Plain")}, {}, &licenses, probe);
  ASSERT_FALSE(choices.has_value());
  EXPECT_EQ(choices.error(), merging::PermissionTransferError::cancelled());
}

// Repeated names are only dropped, as Dup was above, but a repeated Id ends the whole plan.
TEST(PermissionContainerChoicesTest, RepeatedIdsEndThePlan) {
  NeverCancelled probe;
  auto choices = plan_permission_transfer({make("1", "A"), make("1", "B")}, {}, nullptr, probe);
  ASSERT_FALSE(choices.has_value());
  EXPECT_EQ(choices.error(), merging::PermissionTransferError::message(
                                 "Duplicate FLS container Id returned by Salesforce"));
}

// Own keeps its own licence and Blank's whitespace-only licence yields no entry. With documents,
// FromDocument takes its trimmed license element text and the source's FromSource answer is
// absent; without them, FromSource comes from the licence source instead.
TEST(ContainerLicenseMapTest, TakesOwnNamesThenSourceDocumentsOverTheLicenceSource) {
  NeverCancelled probe;
  ChoiceLicenses licenses;
  licenses.source = ContainerLicenses{{{kSet, "FromSource"}, "SourceLicense"}};
  const PermissionDocumentTexts documents{
      {{kSet, "FromDocument"},
       "<PermissionSet xmlns=\"http://soap.sforce.com/2006/04/metadata\"><license> DocLicense "
       "</license></PermissionSet>"}};
  const std::vector<PermissionContainer> containers{
      make("1", "Own", kSet, "OwnLicense"), make("2", "Blank", kSet, "  "),
      make("3", "FromDocument"), make("4", "FromSource")};

  EXPECT_EQ(
      build_container_license_map(containers, &documents, &licenses, probe).value(),
      (ContainerLicenses{{{kSet, "FromDocument"}, "DocLicense"}, {{kSet, "Own"}, "OwnLicense"}}));
  EXPECT_EQ(
      build_container_license_map(containers, nullptr, &licenses, probe).value(),
      (ContainerLicenses{{{kSet, "FromSource"}, "SourceLicense"}, {{kSet, "Own"}, "OwnLicense"}}));
}

// Only each document's kind and name matter here. The set comes first though listed second; its Id
// joins "git", kind and name with colons, acme__Sales__c gets prefix acme, and the label is the
// bare name, while Admin gets no prefix.
TEST(ContainersFromDocumentsTest, NamesRepositoryContainersByKindAndName) {
  const auto containers =
      containers_from_documents({{{kChoiceProfile, "Admin"}, ""}, {{kSet, "acme__Sales__c"}, ""}});
  ASSERT_EQ(containers.size(), 2U);
  EXPECT_EQ(containers[0].id, "git:PermissionSet:acme__Sales__c");
  EXPECT_EQ(containers[0].namespace_prefix, "acme");
  EXPECT_EQ(containers[0].label, "acme__Sales__c");
  EXPECT_TRUE(containers[0].retrievable);
  EXPECT_EQ(containers[1].id, "git:Profile:Admin");
  EXPECT_FALSE(containers[1].namespace_prefix.has_value());
}

} // namespace
} // namespace quillmark::permission_sync
