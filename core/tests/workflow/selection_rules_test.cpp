// The selection replacement rule and the identity rules of org endpoints.
#include <gtest/gtest.h>

#include "workflow/selection_rules.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using metadata_types::MetadataType;
using testing::org;

// Each of the four names is kept as a CustomField entry. The derived CustomObject entry keeps only
// Account and Invoice__c, so the platform event and custom metadata names never become object
// selections.
TEST(SetTypeSelection, CustomFieldDerivesCustomObjectWithoutMetadataTypesAndEvents) {
  domain::SelectionMap selection;
  set_type_selection(selection, MetadataType::CustomField,
                     {"Alert__e", "Setting__mdt", "Invoice__c", "Account"});
  EXPECT_EQ(selection.at(MetadataType::CustomField).size(), 4u);
  EXPECT_EQ(selection.at(MetadataType::CustomObject),
            (std::set<std::string>{"Account", "Invoice__c"}));

  // An empty list removes the CustomField entry and the CustomObject entry derived from it, so the
  // map ends empty and holds no empty sets.
  set_type_selection(selection, MetadataType::CustomField, {});
  EXPECT_TRUE(selection.empty());
}

// Setting names on a data-record type erases that type's entry, so the stale value goes too and
// the map ends empty.
TEST(SetTypeSelection, RecordTypesAreNeverSelected) {
  domain::SelectionMap selection{{MetadataType::data_record(1), {"Stale"}}};
  set_type_selection(selection, MetadataType::data_record(1), {"Bundle"});
  EXPECT_TRUE(selection.empty());
}

TEST(SetTypeSelection, OnlyMetadataTypesLeaveNoCustomObjectEntry) {
  // The CustomObject entry is rebuilt from the new field names rather than merged. The old object
  // "Old" goes, and because Setting__mdt derives no object, no entry is left.
  domain::SelectionMap selection{{MetadataType::CustomObject, {"Old"}}};
  set_type_selection(selection, MetadataType::CustomField, {"Setting__mdt"});
  EXPECT_FALSE(selection.contains(MetadataType::CustomObject));
}

// An alias resolves only when it equals exactly one entry's alias. The match is case-sensitive, so
// "dev" matches neither "Dev" nor "dev2", and the duplicated "Twice" resolves to nothing.
TEST(ResolveEndpoint, OrgAliasMustNameExactlyOneEntry) {
  const std::vector<domain::AuthorizedOrg> orgs = {org("Dev"), org("Twice"), org("Twice"),
                                                   org("dev2")};
  struct Case {
    std::string alias;
    bool resolves;
  };
  for (const Case& c :
       std::vector<Case>{{"Dev", true}, {"Twice", false}, {"dev", false}, {"Missing", false}}) {
    SCOPED_TRACE(c.alias);
    domain::AuthorizedOrg requested;
    requested.alias = c.alias;
    auto resolved = resolve_endpoint(orgs, requested);
    ASSERT_EQ(resolved.has_value(), c.resolves);
    if (c.resolves) {
      EXPECT_EQ(std::get<domain::AuthorizedOrg>(*resolved), org(c.alias));
    }
  }
  // A git endpoint is returned exactly as requested; the org list plays no part in it.
  domain::Endpoint git = domain::GitEndpoint{"/repo", {"main", {}, {}, false, false}};
  EXPECT_EQ(resolve_endpoint(orgs, git), git);
}

TEST(ReconcileEndpoint, KeepsAnOrgOnlyWithTheSameIdentity) {
  const domain::Endpoint stored = org("Dev", "dev@example.com", "00Dabc");
  struct Case {
    const char* label;
    std::vector<domain::AuthorizedOrg> orgs;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"same entry", {org("Dev", "dev@example.com", "00Dabc")}, true},
      {"ids differ only in ASCII case", {org("Dev", "DEV@example.com", "00DABC")}, true},
      {"another org id", {org("Dev", "dev@example.com", "00Dxyz")}, false},
      {"another user", {org("Dev", "admin@example.com", "00Dabc")}, false},
      {"listed twice",
       {org("Dev", "dev@example.com", "00Dabc"), org("Dev", "dev@example.com", "00Dabc")},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto kept = reconcile_endpoint(c.orgs, stored);
    ASSERT_EQ(kept.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(std::get<domain::AuthorizedOrg>(*kept), c.orgs[0]);
    }
  }
}

} // namespace
} // namespace quillmark::workflow
