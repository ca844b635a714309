// Checking a requested component list against the source's listings: one listing per key, member
// warnings, whole types and the custom objects derived from the fields.
#include <gtest/gtest.h>

#include "workflow/manifest_application.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using metadata_types::MetadataType;
using testing::listed;
using testing::ScriptedApp;

// A probe that reports not-cancelled on every query, so apply_manifest_selection is never stopped
// by cancellation in these tests.
struct NeverCancelled final : concurrency::CancellationProbe {
  bool is_cancelled() const override { return false; }
};

// A scripted source: listings by type, every listing call recorded.
struct ListingSource {
  // The scripted app whose list handler is wired in the constructor; apply hands it to
  // apply_manifest_selection.
  ScriptedApp app;
  // Every listing request in the order it was made. The tests compare this to prove which types
  // were fetched and which were served from the cache or skipped after a failure.
  std::vector<MetadataType> calls;
  // Scripted answers by type. A type with no entry is answered with an empty listing, because the
  // handler reads it with operator[], which default-constructs the missing value.
  std::map<MetadataType, ScriptedApp::Listed> listings;
  // When set, the listing for this type fails with an Operation error carrying "Listing failed.".
  std::optional<MetadataType> failing;

  ListingSource() {
    // The request is recorded before the failure check, so a failing type still appears in calls.
    // This is how the failure test sees ApexTrigger as the last call.
    app.on_list_components = [this](const domain::Endpoint&, MetadataType type,
                                    const concurrency::CancellationProbe&)
        -> std::expected<ScriptedApp::Listed, app_ports::WorkflowError> {
      calls.push_back(type);
      if (failing == type) {
        return std::unexpected(app_ports::new_workflow_error(
            app_ports::WorkflowErrorKind::Operation, "Listing failed."));
      }
      return listings[type];
    };
  }

  // whole names the types to take in full from their listings. cache holds listings that are
  // already known and must not be fetched again.
  std::expected<AppliedManifest, app_ports::WorkflowError> apply(domain::SelectionMap requested,
                                                                 std::set<MetadataType> whole = {},
                                                                 const ListingCache& cache = {}) {
    // "earlier" is a warning carried in from before; the tests expect it first in the returned
    // warnings. The listings are taken from the org "Dev".
    return apply_manifest_selection(app, std::move(requested), whole, {"earlier"}, cache,
                                    domain::Endpoint{testing::org("Dev")}, NeverCancelled{});
  }
};

// Matching is case-sensitive: "util" is dropped with a warning even though "Util" is listed.
// Custom objects are not taken from the request. "Ignored__c" is warned and skipped, and "Account"
// appears as an object because the selected field list names it. "Setting__mdt" is kept as a field
// but gives no object.
TEST(ApplyManifestSelection, DropsWhatTheSourceLacksWithOneWarningEach) {
  ListingSource source;
  source.listings[MetadataType::ApexClass] = {listed("Util"), listed("Helper")};
  source.listings[MetadataType::CustomField] = {listed("Account"), listed("Widget__c"),
                                                listed("Setting__mdt")};
  const auto applied =
      source.apply({{MetadataType::ApexClass, {"Util", "util", "Gone"}},
                    {MetadataType::CustomField, {"Account", "Setting__mdt", "Missing__c"}},
                    {MetadataType::CustomObject, {"Ignored__c"}}});
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->selection,
            (domain::SelectionMap{{MetadataType::CustomField, {"Account", "Setting__mdt"}},
                                  {MetadataType::CustomObject, {"Account"}},
                                  {MetadataType::ApexClass, {"Util"}}}));
  EXPECT_EQ(applied->warnings,
            (std::vector<std::string>{
                "earlier",
                "Member 'Missing__c' of type Custom Fields was not found in the source org and "
                "was skipped.",
                "Member 'Ignored__c' of type Custom Objects was not found in the source org and "
                "was skipped.",
                "Member 'Gone' of type Apex Classes was not found in the source org and was "
                "skipped.",
                "Member 'util' of type Apex Classes was not found in the source org and was "
                "skipped."}));
  // The object catalogue serves fields and objects with one listing.
  EXPECT_EQ(source.calls,
            (std::vector<MetadataType>{MetadataType::CustomField, MetadataType::ApexClass}));
  // One loaded listing per fetch made here, one for CustomField and one for ApexClass, matching
  // the two recorded calls.
  EXPECT_EQ(applied->loaded.size(), 2u);
}

// Although the field listing names "Account", no field was requested, so no object is derived. The
// requested object alone yields an empty selection.
TEST(ApplyManifestSelection, CustomObjectsComeOnlyFromFields) {
  ListingSource source;
  source.listings[MetadataType::CustomField] = {listed("Account")};
  const auto applied = source.apply({{MetadataType::CustomObject, {"Account"}}});
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(applied->selection.empty());
}

// ApexClass is whole, so every listed name is taken, sorted as "A", "B", in place of the requested
// "Absent". CustomMetadataType keeps only "Setting__mdt" from a listing that also holds "Account".
TEST(ApplyManifestSelection, AWholeTypeTakesEveryListedNameOfItsRule) {
  ListingSource source;
  source.listings[MetadataType::ApexClass] = {listed("B"), listed("A")};
  source.listings[MetadataType::CustomMetadataType] = {listed("Account"), listed("Setting__mdt")};
  const auto applied = source.apply({{MetadataType::ApexClass, {"Absent"}}},
                                    {MetadataType::ApexClass, MetadataType::CustomMetadataType});
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->selection,
            (domain::SelectionMap{{MetadataType::CustomMetadataType, {"Setting__mdt"}},
                                  {MetadataType::ApexClass, {"A", "B"}}}));
  // Two warnings in all: the carried-in "earlier" and one more.
  EXPECT_EQ(applied->warnings.size(), 2u);
}

// The cache is keyed by listing_key_of(CustomField). That one entry serves both the field request
// and the object derived from it.
TEST(ApplyManifestSelection, CachedListingsAreNotListedAgain) {
  ListingSource source;
  const ListingCache cache{{listing_key_of(MetadataType::CustomField), {listed("Account")}}};
  const auto applied = source.apply(
      {{MetadataType::CustomField, {"Account"}}, {MetadataType::CustomObject, {"Account"}}}, {},
      cache);
  ASSERT_TRUE(applied.has_value());
  // Nothing was fetched, so nothing is reported as loaded; loaded holds only fresh listings.
  EXPECT_TRUE(source.calls.empty());
  EXPECT_TRUE(applied->loaded.empty());
  EXPECT_EQ(applied->selection.at(MetadataType::CustomObject), std::set<std::string>{"Account"});
}

// ApexClass is listed first and succeeds. ApexTrigger then fails, and Flow is never requested. The
// error holds only the listing's message, and neither the "earlier" warning nor any member warning
// is merged into it.
TEST(ApplyManifestSelection, AFailedListingIsReturnedAlone) {
  ListingSource source;
  source.failing = MetadataType::ApexTrigger;
  const auto applied = source.apply({{MetadataType::ApexClass, {"A"}},
                                     {MetadataType::ApexTrigger, {"T"}},
                                     {MetadataType::Flow, {"F"}}});
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().messages, std::vector<std::string>{"Listing failed."});
  EXPECT_EQ(source.calls,
            (std::vector<MetadataType>{MetadataType::ApexClass, MetadataType::ApexTrigger}));
}

} // namespace
} // namespace quillmark::workflow
