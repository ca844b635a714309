// The deployability values derived from a row, and the row selections of the compare run.
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/comparison_row.h"
#include "domain/comparison_row_selections.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Only the key is set, and every other row field keeps its default. Tests therefore assign the
// fields they vary.
ComparisonRow row_of(MetadataType type, std::string name) {
  return ComparisonRow{.snapshot = {.key = {type, std::move(name)}}};
}

TEST(ComparisonRowDeployability, ByDeployableChangeAndScope) {
  struct Case {
    bool deployable;
    ChangeKind change;
    DeployScope scope;
    bool can_deploy_metadata;
    bool can_deploy;
  };
  // In these cases metadata deploys only for a deployable change scoped FULL or TRACKING_ONLY.
  // RECORDS scope allows a deploy but not a metadata deploy. PERMISSIONS_ONLY allows neither here,
  // and NO_CHANGE or a non-deployable row rules out both whatever the scope.
  const Case cases[] = {
      {true, ChangeKind::ADD, DeployScope::FULL, true, true},
      {true, ChangeKind::UPDATE, DeployScope::TRACKING_ONLY, true, true},
      {true, ChangeKind::UPDATE, DeployScope::PERMISSIONS_ONLY, false, false},
      {true, ChangeKind::UPDATE, DeployScope::RECORDS, false, true},
      {true, ChangeKind::NO_CHANGE, DeployScope::FULL, false, false},
      {true, ChangeKind::NO_CHANGE, DeployScope::RECORDS, false, false},
      {false, ChangeKind::ADD, DeployScope::FULL, false, false},
      {false, ChangeKind::UPDATE, DeployScope::RECORDS, false, false},
  };
  for (const Case& c : cases) {
    ComparisonRow row = row_of(MetadataType::ApexClass, "Invoice");
    row.deployable = c.deployable;
    row.change = c.change;
    row.scope = c.scope;
    // The enums are cast to int so the trace prints their values when a case fails.
    SCOPED_TRACE(::testing::Message()
                 << "deployable " << c.deployable << " change " << static_cast<int>(c.change)
                 << " scope " << static_cast<int>(c.scope));
    EXPECT_EQ(can_deploy_metadata(row), c.can_deploy_metadata);
    EXPECT_EQ(can_deploy(row), c.can_deploy);
  }
}

TEST(ComparisonRowTestScreen, OnlyTowardAnOrgAndOnlyForTestedTypes) {
  AuthorizedOrg dev;
  dev.alias = "dev";
  GitEndpoint repository;
  repository.path = "/repo";
  repository.branch.name = "main";
  const Endpoint org = dev;
  const Endpoint branch = repository;
  // An ApexClass or Flow row opens the test screen toward an org. The same row toward a Git branch
  // does not, and neither does an ApexPage row.
  EXPECT_TRUE(row_opens_test_screen(row_of(MetadataType::ApexClass, "A"), org));
  EXPECT_TRUE(row_opens_test_screen(row_of(MetadataType::Flow, "A"), org));
  EXPECT_FALSE(row_opens_test_screen(row_of(MetadataType::ApexClass, "A"), branch));
  EXPECT_FALSE(row_opens_test_screen(row_of(MetadataType::ApexPage, "A"), org));
  // A record row has no descriptor to ask.
  EXPECT_FALSE(row_opens_test_screen(row_of(MetadataType::data_record(0), "A"), org));
}

// Names come back in row order with repeats kept, so Zeta appears twice.
TEST(ComparisonRowSelections, NamesOfOneTypeInRowOrder) {
  const MetadataType profile = *metadata_types::metadata_type_from_name("Profile");
  const MetadataType tab = *metadata_types::metadata_type_from_name("CustomTab");
  const std::vector<ComparisonRow> rows = {
      row_of(MetadataType::ConstraintModel, "Zeta"),  row_of(profile, "Admin"),
      row_of(MetadataType::ConstraintModel, "Alpha"), row_of(tab, "Home"),
      row_of(MetadataType::ConstraintModel, "Zeta"),
  };
  EXPECT_THAT(row_names_of_type(rows, MetadataType::ConstraintModel),
              ::testing::ElementsAre("Zeta", "Alpha", "Zeta"));
  // Generic types differ by their index.
  EXPECT_THAT(row_names_of_type(rows, profile), ::testing::ElementsAre("Admin"));
  // A type with no rows yields an empty list, not an error.
  EXPECT_THAT(row_names_of_type(rows, MetadataType::ProductBundle), ::testing::IsEmpty());
}

// A key is returned only if its row is a ConstraintModel and the key appears in the map. Beta is
// absent from the map, the ProductBundle Alpha has the wrong type, and the repeated Zeta is listed
// once, at its first row.
TEST(ComparisonRowSelections, ConstraintModelKeysInAMapOnceEachInRowOrder) {
  const std::vector<ComparisonRow> rows = {
      row_of(MetadataType::ConstraintModel, "Zeta"),  row_of(MetadataType::ProductBundle, "Alpha"),
      row_of(MetadataType::ConstraintModel, "Alpha"), row_of(MetadataType::ConstraintModel, "Zeta"),
      row_of(MetadataType::ConstraintModel, "Beta"),
  };
  const std::map<ComponentKey, std::string> failures = {
      {{MetadataType::ConstraintModel, "Alpha"}, "failed"},
      {{MetadataType::ConstraintModel, "Zeta"}, "failed"},
      {{MetadataType::ProductBundle, "Alpha"}, "failed"},
  };
  EXPECT_THAT(constraint_model_keys_in(rows, failures),
              ::testing::ElementsAre(ComponentKey{MetadataType::ConstraintModel, "Zeta"},
                                     ComponentKey{MetadataType::ConstraintModel, "Alpha"}));
}

} // namespace
} // namespace quillmark::domain
