// Stage wire names and the texts rendered for every stage, with and without subject and counters.
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "progress/progress_stage.h"

namespace quillmark::progress {
namespace {

using S = ProgressStage;

// Each case checks one stage's wire name and its rendered text for one combination of subject,
// current and total.
TEST(ProgressStageTest, RendersEveryStage) {
  struct Case {
    ProgressStage stage;
    const char* wire_name;
    std::optional<std::string_view> subject;
    std::optional<std::uint32_t> current;
    std::optional<std::uint32_t> total;
    const char* text;
  };
  // Shorthand for an absent subject or counter in the table.
  const std::nullopt_t none = std::nullopt;
  // The rows show the rules for each stage. Some stages ignore the subject, the counters or both.
  // A counted form needs both current and total, so ResolvingDependencyIds with only a total
  // renders plainly. DeployingComponents puts a subject in place of "components".
  // CheckingTargetHealth shows counters only next to a subject.
  const Case cases[] = {
      {S::CheckingCli, "checkingCli", none, none, none, "Checking the Salesforce CLI…"},
      {S::ListingOrgs, "listingOrgs", "ignored", 1, 2, "Loading Salesforce orgs…"},
      {S::ListingObjects, "listingObjects", none, none, none, "Loading objects from the source…"},
      {S::ListingObjects, "listingObjects", "prod", none, none, "Loading objects from prod…"},
      {S::ListingMetadata, "listingMetadata", none, none, none, "Loading metadata…"},
      {S::ListingMetadata, "listingMetadata", "Flows", 1, 3, "Loading Flows…"},
      {S::ListingApexTests, "listingApexTests", none, none, none, "Listing Apex test candidates…"},
      {S::RetrievingMetadata, "retrievingMetadata", none, none, none,
       "Retrieving metadata from both sides…"},
      {S::QueryingDependencies, "queryingDependencies", none, none, none, "Querying dependencies…"},
      {S::QueryingDependencies, "queryingDependencies", none, 3, 7,
       "Querying dependencies (chunk 3 of 7)…"},
      {S::ResolvingDependencyIds, "resolvingDependencyIds", none, 1, 2,
       "Resolving dependency identities (chunk 1 of 2)…"},
      {S::ResolvingDependencyIds, "resolvingDependencyIds", none, none, 2,
       "Resolving dependency identities…"},
      {S::MatchingFlsContainers, "matchingFlsContainers", none, none, none,
       "Matching permission containers…"},
      {S::DeployingComponents, "deployingComponents", "Layouts", 2, 5,
       "Deploying Layouts (batch 2 of 5)…"},
      {S::DeployingComponents, "deployingComponents", "Layouts", 2, none, "Deploying Layouts…"},
      {S::DeployingComponents, "deployingComponents", none, none, none, "Deploying components…"},
      {S::DeployingComponents, "deployingComponents", none, 1, 4,
       "Deploying components (batch 1 of 4)…"},
      {S::DeployingPackage, "deployingPackage", none, none, none, "Deploying the package…"},
      {S::SynchronizingFls, "synchronizingFls", none, none, none, "Synchronizing permissions…"},
      {S::WaitingForBrowserSignIn, "waitingForBrowserSignIn", none, none, none,
       "Waiting for browser sign-in…"},
      {S::InspectingOrgSchema, "inspectingOrgSchema", none, none, none,
       "Reading the Revenue Cloud schema of the org…"},
      {S::InspectingOrgSchema, "inspectingOrgSchema", "uat", 4, 9,
       "Reading the Revenue Cloud schema of uat (4 of 9)…"},
      {S::CountingUnkeyedRecords, "countingUnkeyedRecords", "Product2", none, none,
       "Counting records without an external ID…"},
      {S::CountingUnkeyedRecords, "countingUnkeyedRecords", none, 2, 33,
       "Counting records without an external ID (2 of 33)…"},
      {S::CreatingExternalIdField, "creatingExternalIdField", none, none, none,
       "Creating the external ID field in the org…"},
      {S::CreatingExternalIdField, "creatingExternalIdField", "dev", 1, 2,
       "Creating the external ID field in dev…"},
      {S::FillingExternalId, "fillingExternalId", none, none, none,
       "Filling in the external ID of records…"},
      {S::FillingExternalId, "fillingExternalId", "Product2", 5, 6,
       "Filling in the external ID of Product2 (5 of 6)…"},
      {S::DeployingRecords, "deployingRecords", none, none, none, "Transferring catalog records…"},
      {S::DeployingRecords, "deployingRecords", "bundle", 1, 2, "Transferring bundle records…"},
      {S::CheckingTargetHealth, "checkingTargetHealth", none, none, none, "Checking the target…"},
      {S::CheckingTargetHealth, "checkingTargetHealth", none, 1, 3, "Checking the target…"},
      {S::CheckingTargetHealth, "checkingTargetHealth", "duplicates", none, none,
       "Checking the target: duplicates…"},
      {S::CheckingTargetHealth, "checkingTargetHealth", "duplicates", 1, 3,
       "Checking the target: duplicates (1 of 3)…"},
  };
  // Collects each stage that appears in the table.
  std::set<ProgressStage> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(progress_stage_wire_name(c.stage), c.wire_name);
    EXPECT_EQ(render_progress_stage(c.stage, c.subject, c.current, c.total), c.text);
    covered.insert(c.stage);
  }
  // Compared with kProgressStageCount, so a newly added stage fails this test until the table gets
  // a case for it.
  EXPECT_EQ(covered.size(), kProgressStageCount);
}

TEST(ProgressStageTest, SubjectTextIsNeverReadAsAFormat) {
  // Braces in the subject are copied verbatim; reading the subject as a format would replace or
  // reject "{total}" and "{}".
  EXPECT_EQ(render_progress_stage(S::DeployingComponents, "{total} {}", 1, 2),
            "Deploying {total} {} (batch 1 of 2)…");
}

} // namespace
} // namespace quillmark::progress
