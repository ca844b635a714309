// Record rule, expression set rule, bundle warnings and bundle origins of an org comparison.
#include <span>

#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "app/revenue_cloud_rows.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::app {
namespace {

using comparison::testing::key;
using comparison::testing::row;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployScope;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Goes through the real writer, so the rules under test parse a genuine bundle document rather
// than a hand-made string.
std::string revenue_cloud_rows_bundle_document(std::vector<std::string> models) {
  revenue_documents::ProductBundleDocument document;
  document.tagged_by = std::move(models);
  return revenue_documents::write_product_bundle_document(document);
}

// Starts a row in the blocked state that apply_record_rule either replaces with the records state
// or overwrites with a more specific reason.
ComparisonRow not_yet_supported(MetadataType type, std::string name) {
  ComparisonRow built = row(type, std::move(name));
  built.deployable = false;
  built.block_reason = "ProductBundle deployment is not supported yet.";
  return built;
}

// Holds the three row fields the record rule changes. The defaulted equality lets whole vectors of
// them be compared at once.
struct RowState {
  bool deployable;
  std::optional<std::string> reason;
  DeployScope scope;
  friend bool operator==(const RowState&, const RowState&) = default;
};

// Keeps the rows' order, so position i in the result matches row i.
std::vector<RowState> states(const std::vector<ComparisonRow>& rows) {
  std::vector<RowState> result;
  for (const ComparisonRow& r : rows) {
    result.push_back({r.deployable, r.block_reason, r.scope});
  }
  return result;
}

TEST(RevenueCloudRows, RecordRuleByDocumentFailuresAndTargetClass) {
  // The first member is left empty. The second holds a read failure for the whole ConstraintModel
  // type, and the third holds a read failure for the single bundle "Broken".
  const app_ports::RevenueCloudDocumentsResult documents{
      {},
      {{MetadataType::ConstraintModel, "Constraint models could not be read."}},
      {{key(MetadataType::ProductBundle, "Broken"), "Bundle Broken could not be read."}}};
  // A row moved to record transfer is deployable, has RECORDS scope and has no block reason.
  const RowState records{true, std::nullopt, DeployScope::RECORDS};
  const RowState broken{false, "Bundle Broken could not be read.", DeployScope::FULL};
  const RowState models_failed{false, "Constraint models could not be read.", DeployScope::FULL};
  const RowState production{false, std::string(kProductionTargetRecordsText), DeployScope::FULL};
  const RowState unconfirmed{false, std::string(kUnconfirmedTargetRecordsText), DeployScope::FULL};
  // The ApexClass row is expected to pass through every case unchanged.
  const RowState apex{true, std::nullopt, DeployScope::FULL};
  struct Case {
    comparison::TargetOrgClass target;
    bool allow_best_effort;
    std::vector<RowState> expected;
  };
  // Across the cases, "Broken" always keeps its own read failure, "Model" always takes the
  // type-wide failure, and only "Laptop" depends on the target class. NonProduction gives records.
  // Production gives records only when best effort is allowed. Unconfirmed is refused even when it
  // is allowed.
  for (const Case& c : std::vector<Case>{
           {comparison::TargetOrgClass::NonProduction,
            false,
            {broken, records, models_failed, apex}},
           {comparison::TargetOrgClass::Production,
            false,
            {broken, production, models_failed, apex}},
           {comparison::TargetOrgClass::Production, true, {broken, records, models_failed, apex}},
           {comparison::TargetOrgClass::Unconfirmed,
            true,
            {broken, unconfirmed, models_failed, apex}},
       }) {
    // The rows are rebuilt for each case because apply_record_rule changes them in place.
    std::vector<ComparisonRow> rows = {not_yet_supported(MetadataType::ProductBundle, "Broken"),
                                       not_yet_supported(MetadataType::ProductBundle, "Laptop"),
                                       not_yet_supported(MetadataType::ConstraintModel, "Model"),
                                       row(MetadataType::ApexClass, "Invoice")};
    apply_record_rule(rows, documents, c.target, c.allow_best_effort);
    EXPECT_EQ(states(rows), c.expected) << static_cast<int>(c.target) << c.allow_best_effort;
  }
  // Pins the exact production sentence users see, including the setting name in guillemets.
  EXPECT_EQ(kProductionTargetRecordsText,
            "The target is a production org; turn on «Allow Best Effort against production» in "
            "the plugin settings to transfer records there.");
}

TEST(RevenueCloudRows, DeployableModelsCarryTheirExpressionSets) {
  revenue_documents::ConstraintModelDocument model;
  // The model document lists one version, so only "Pricing_V1" can be carried among the version
  // rows.
  model.versions = {{.name = "Pricing_V1", .status = "Active"}};
  const std::string document = revenue_documents::write_constraint_model_document(model);
  const MetadataType definition = comparison::testing::generic_type("ExpressionSetDefinition");
  const MetadataType version = comparison::testing::generic_type("ExpressionSetDefinitionVersion");
  std::vector<ComparisonRow> rows = {
      row(MetadataType::ConstraintModel, "Pricing", ChangeKind::UPDATE, document),
      row(MetadataType::ConstraintModel, "Blocked", ChangeKind::UPDATE, document),
      row(definition, "Pricing"),
      row(definition, "Blocked"),
      row(version, "Pricing_V1"),
      row(version, "Pricing_V2"),
      row(MetadataType::Flow, "Pricing"),
  };
  // "Blocked" becomes non-deployable while keeping no reason. Its definition row is expected to
  // stay untouched, so only deployable models carry their expression sets.
  rows[1].deployable = false;
  apply_expression_set_rule(rows);
  std::vector<std::optional<std::string>> reasons;
  for (const ComparisonRow& r : rows) {
    reasons.push_back(r.block_reason);
  }
  const std::string carried = "Deployed by the Constraint Model row of the same name.";
  // Expected per row: the models keep no reason, and the Pricing definition and Pricing_V1 are
  // carried. The Blocked definition, Pricing_V2 (not listed in the document) and the Flow named
  // "Pricing" (a different type) are left alone.
  EXPECT_EQ(reasons, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, carried,
                                                              std::nullopt, carried, std::nullopt,
                                                              std::nullopt}));
  EXPECT_FALSE(rows[2].deployable);
  EXPECT_FALSE(rows[4].deployable);
  EXPECT_TRUE(rows[6].deployable);
}

// A model's texts are the org's own metadata and may quote a version element of any name; only
// the versions the document itself lists are carried by the model's row.
TEST(RevenueCloudRows, VersionsQuotedInsideTheModelTextsAreNotCarried) {
  revenue_documents::ConstraintModelDocument model;
  // The same version-like text appears in the definition, in a version's shell and in a version's
  // model text, so any scan of raw text would find "Quoted_V1" and "Quoted_V2".
  const std::string quoted = R"(<version name="Quoted_V1" status="Active">)";
  model.definition = quoted;
  model.versions = {{.name = "Pricing_V1",
                     .status = "Active",
                     .shell = R"(<version name="Quoted_V2">)",
                     .constraint_model_text = "// " + quoted}};
  const MetadataType version = comparison::testing::generic_type("ExpressionSetDefinitionVersion");
  std::vector<ComparisonRow> rows = {
      row(MetadataType::ConstraintModel, "Pricing", ChangeKind::UPDATE,
          revenue_documents::write_constraint_model_document(model)),
      row(version, "Pricing_V1"),
      row(version, "Quoted_V1"),
      row(version, "Quoted_V2"),
  };
  apply_expression_set_rule(rows);
  EXPECT_EQ(rows[1].block_reason, "Deployed by the Constraint Model row of the same name.");
  EXPECT_FALSE(rows[1].deployable);
  // Covers the "Quoted_V1" and "Quoted_V2" rows, which must stay deployable with no reason.
  for (const ComparisonRow& unrelated : std::span(rows).subspan(2)) {
    SCOPED_TRACE(unrelated.name());
    EXPECT_TRUE(unrelated.deployable);
    EXPECT_EQ(unrelated.block_reason, std::nullopt);
  }
}

// A warning is raised for each bundle and each tagging model that has no row. "Blocked" has a row,
// even though it is not deployable, so it raises none, and "Empty" has no document to read.
TEST(RevenueCloudRows, BundlesWarnOfTaggingModelsWithoutRows) {
  std::vector<ComparisonRow> rows = {
      row(MetadataType::ProductBundle, "Laptop", ChangeKind::UPDATE,
          revenue_cloud_rows_bundle_document({"Missing", "Blocked"})),
      row(MetadataType::ProductBundle, "Phone", ChangeKind::UPDATE,
          revenue_cloud_rows_bundle_document({"Missing"})),
      row(MetadataType::ProductBundle, "Empty"),
      not_yet_supported(MetadataType::ConstraintModel, "Blocked"),
  };
  // The existing entry must survive at the front.
  domain::DependencyWarnings warnings = {"earlier"};
  push_bundle_warnings(rows, warnings);
  // Calling twice adds nothing new, so a warning already in the list is not pushed again.
  push_bundle_warnings(rows, warnings);
  EXPECT_EQ(warnings,
            (domain::DependencyWarnings{
                "earlier",
                "Product bundle Laptop is tagged by constraint model Missing, which is not in this "
                "comparison.",
                "Product bundle Phone is tagged by constraint model Missing, which is not in this "
                "comparison."}));
}

// Each model tagged by a bundle gains that bundle as its origin unless the model already has an
// origin.
TEST(RevenueCloudRows, BundlesBecomeOriginsOfTheirModelsUnlessADocumentWasFirst) {
  const std::vector<ComparisonRow> rows = {
      row(MetadataType::ProductBundle, "Phone", ChangeKind::UPDATE,
          revenue_cloud_rows_bundle_document({"Shared"})),
      row(MetadataType::ProductBundle, "Laptop", ChangeKind::UPDATE,
          revenue_cloud_rows_bundle_document({"Shared", "Scanned"})),
      row(MetadataType::ConstraintModel, "Shared"),
      row(MetadataType::ConstraintModel, "Scanned"),
  };
  const ComponentKey flow = key(MetadataType::Flow, "Pricing");
  // "Scanned" already has the Flow as its origin, so Laptop's tag of it is ignored.
  domain::ReferenceOrigins origins = {{key(MetadataType::ConstraintModel, "Scanned"), flow}};
  add_bundle_origins(rows, origins);
  // "Shared" is tagged by both bundles and ends up with Laptop, even though Phone comes first in
  // the rows.
  EXPECT_EQ(origins,
            (domain::ReferenceOrigins{{key(MetadataType::ConstraintModel, "Scanned"), flow},
                                      {key(MetadataType::ConstraintModel, "Shared"),
                                       key(MetadataType::ProductBundle, "Laptop")}}));
}

} // namespace
} // namespace quillmark::app
