// The org-to-org compare over two retrieved projects, with reading and comparing behind fake
// ports, and the writing of Revenue Cloud documents before it.
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "../domain/temp_dir.h"
#include "app/org_comparison.h"
#include "app/revenue_cloud_rows.h"
#include "comparison/field_comparison.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::app {
namespace {

using comparison::testing::generic_type;
using comparison::testing::key;
using comparison::testing::SettableProbe;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::ComponentSnapshot;
using domain::DeployScope;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// An Apex class snapshot at classes/<name>.cls; bodies decide UPDATE against NO_CHANGE.
ComponentSnapshot org_comparison_apex_class(std::string name, std::string body) {
  return {.key = {MetadataType::ApexClass, name},
          .metadata = "<ApexClass/>",
          .body = domain::SourceBody{"classes/" + name + ".cls", std::move(body)}};
}

// A snapshot carrying a single text attribute; two snapshots with the same key but values "a" and
// "b" differ.
ComponentSnapshot with_value(MetadataType type, std::string name, std::string value) {
  return {.key = {type, std::move(name)},
          .values = {domain::TextAttribute{std::move(value)}},
          .metadata = "<x/>"};
}

// Field names take the form "Object.Field"; compared_missing_ is keyed by such a name.
ComponentSnapshot org_comparison_field(std::string name) {
  return {.key = {MetadataType::CustomField, std::move(name)}, .metadata = "<CustomField/>"};
}

// Every bundle holds the same document written from default input, so bundles differ only by name.
ComponentSnapshot bundle(std::string name) {
  return {.key = {MetadataType::ProductBundle, std::move(name)},
          .metadata = revenue_documents::write_product_bundle_document({})};
}

// The org id is explicit, so the session's target_org_id can be checked as "00D2".
domain::AuthorizedOrg org_comparison_org(std::string alias, std::string username,
                                         std::string org_id) {
  domain::AuthorizedOrg resolved;
  resolved.alias = std::move(alias);
  resolved.username = std::move(username);
  resolved.org_id = std::move(org_id);
  return resolved;
}

// Renders rows as "Type:Name", for example "ApexClass:Invoice".
std::vector<std::string> org_comparison_names_of(const std::vector<ComparisonRow>& rows) {
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    names.push_back(std::string(metadata_types::metadata_type_name(row.type())) + ":" + row.name());
  }
  return names;
}

// Two retrieved projects served from memory: what each side holds per type, and what the
// compare asked of its ports.
class OrgComparison : public ::testing::Test {
 protected:
  // A real workspace is prepared so the reader can tell the sides apart by folder path.
  void SetUp() override {
    auto prepared =
        retrieval::prepare_workspace({anchor_.path(), anchor_.path() / "tideloom"}, "65.0");
    ASSERT_TRUE(prepared);
    retrieved_.workspace = std::move(*prepared);
    ports_.local_source_reader = [this](MetadataType type, const std::filesystem::path& folder)
        -> std::expected<std::vector<ComponentSnapshot>, app_ports::WorkflowError> {
      // A folder under the source project counts as the source; any other folder counts as the
      // target.
      const bool source =
          folder.string().starts_with(retrieved_.workspace->source_project().string());
      reads_.emplace_back(type, source);
      // on_read_ runs after the read is logged, so a read it fails or cancels still counts in
      // reads_.
      if (on_read_) {
        if (auto failure = on_read_(type, source)) {
          return std::unexpected(std::move(*failure));
        }
      }
      return (source ? source_ : target_)[type];
    };
    ports_.field_comparer = [this](const metadata_types::TypeDescriptor& descriptor,
                                   std::vector<ComponentSnapshot> source,
                                   const std::vector<ComponentSnapshot>& target,
                                   const std::set<std::string>& missing)
        -> std::expected<std::vector<ComparisonRow>, app_ports::WorkflowError> {
      // Keyed by the first source component's name, or "" when the source side is empty; a later
      // call with the same key overwrites the earlier entry.
      compared_missing_[source.empty() ? "" : source.front().key.name] = missing;
      return comparison::compare_field_components(descriptor, std::move(source), target, missing);
    };
    // Returns organization_, which the bundle test switches to a production org.
    ports_.organization_reader = [this](std::string_view, app_ports::Probe)
        -> std::expected<cli::catalogs::OrganizationKind, app_ports::WorkflowError> {
      return organization_;
    };
  }

  // The same selection serves as both the selection and the requested selection. "64.0" is
  // expected back as the session's API version, and documents_ lets a test seed document failures.
  std::expected<std::shared_ptr<comparison::ComparisonSession>, app_ports::WorkflowError>
  compare(const domain::SelectionMap& selection, bool layout_elements = false) {
    return compare_org_to_org({.ports = ports_,
                               .source_alias = "dev",
                               .target_alias = "qa",
                               .orgs = orgs_,
                               .selection = selection,
                               .requested_selection = selection,
                               .retrieved = retrieved_,
                               .tooling_dependencies = nullptr,
                               .warnings = warnings_,
                               .layout_elements = layout_elements,
                               .api_version = "64.0",
                               .revenue_cloud = documents_,
                               .allow_best_effort_on_production = false,
                               .retry_unexpected_errors_alone = true},
                              probe_);
  }

  domain::testing_support::TempDir anchor_;
  app_ports::RetrievedSide retrieved_;
  // Starts with no ports filled; SetUp fills the reader, the comparer and the organization reader,
  // and RevenueCloudDocuments tests set the bundle writer themselves.
  app_ports::AppPorts ports_ = app_ports::unfilled_app_ports();
  OrgPair orgs_{org_comparison_org("dev", "dev@example.com", "00D1"),
                org_comparison_org("qa", "qa@example.com", "00D2")};
  std::map<MetadataType, std::vector<ComponentSnapshot>> source_;
  std::map<MetadataType, std::vector<ComponentSnapshot>> target_;
  std::vector<std::pair<MetadataType, bool>> reads_;
  std::function<std::optional<app_ports::WorkflowError>(MetadataType, bool)> on_read_;
  std::map<std::string, std::set<std::string>> compared_missing_;
  cli::catalogs::OrganizationKind organization_{.organization_type = "Enterprise Edition",
                                                .is_sandbox = true};
  // Warnings passed into the compare; the layout test fills it up to the cap beforehand.
  domain::DependencyWarnings warnings_;
  app_ports::RevenueCloudDocumentsResult documents_;
  SettableProbe probe_;
};

// Other differs between the sides but is not selected, so it gets no row. Each selected type is
// read source first, then target.
TEST_F(OrgComparison, ComparesOnlySelectedComponentsAndAssemblesTheSession) {
  source_[MetadataType::ApexClass] = {org_comparison_apex_class("Invoice", "v2"),
                                      org_comparison_apex_class("Other", "x")};
  target_[MetadataType::ApexClass] = {org_comparison_apex_class("Invoice", "v1"),
                                      org_comparison_apex_class("Other", "y")};
  const auto session = compare({{MetadataType::ApexClass, {"Invoice"}}});
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());
  const comparison::ComparisonContents& contents = (*session)->contents();
  EXPECT_EQ(org_comparison_names_of(contents.rows),
            (std::vector<std::string>{"ApexClass:Invoice"}));
  EXPECT_EQ(contents.rows[0].change, ChangeKind::UPDATE);
  EXPECT_EQ(contents.source_username, "dev@example.com");
  EXPECT_EQ(contents.target_org_id, "00D2");
  EXPECT_EQ(std::get<domain::AuthorizedOrg>(contents.target_side).alias, "qa");
  EXPECT_EQ(contents.api_version, "64.0");
  EXPECT_EQ(contents.target_org_class, comparison::TargetOrgClass::NonProduction);
  EXPECT_TRUE(contents.retry_unexpected_errors_alone);
  EXPECT_EQ(reads_, (std::vector<std::pair<MetadataType, bool>>{{MetadataType::ApexClass, true},
                                                                {MetadataType::ApexClass, false}}));
}

// Alpha is selected but exists on neither side, so it gets a NO_CHANGE, deployable,
// permissions-only row whose snapshot holds only its key. The rows put CustomObject before
// ApexClass, so the order by type is not alphabetical; names are in order within a type.
TEST_F(OrgComparison, SelectedComponentsWithoutARowGetPermissionOnlyRowsAndTheListIsSorted) {
  const MetadataType layout = MetadataType::Layout;
  source_[MetadataType::ApexClass] = {org_comparison_apex_class("Zeta", "v2")};
  source_[layout] = {{.key = {layout, "Account-Sales"}, .metadata = "<Layout/>"}};
  // A standard object that differs becomes a permissions-only row of its own and gets no second.
  const MetadataType object = MetadataType::CustomObject;
  source_[object] = {with_value(object, "Account", "a")};
  target_[object] = {with_value(object, "Account", "b")};
  const auto session = compare({{object, {"Account"}},
                                {MetadataType::ApexClass, {"Alpha", "Zeta"}},
                                {layout, {"Account-Sales"}}});
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());
  const std::vector<ComparisonRow>& rows = (*session)->rows();
  EXPECT_EQ(org_comparison_names_of(rows),
            (std::vector<std::string>{"CustomObject:Account", "ApexClass:Alpha", "ApexClass:Zeta",
                                      "Layout:Account-Sales"}));
  EXPECT_EQ(rows[0].scope, DeployScope::PERMISSIONS_ONLY);
  const ComparisonRow& alpha = rows[1];
  EXPECT_EQ(alpha.change, ChangeKind::NO_CHANGE);
  EXPECT_EQ(alpha.scope, DeployScope::PERMISSIONS_ONLY);
  EXPECT_TRUE(alpha.deployable);
  EXPECT_EQ(alpha.snapshot, ComponentSnapshot{.key = key(MetadataType::ApexClass, "Alpha")});
}

// Only the field comparison receives retrieved_.missing_objects. The Billing class is compared
// with an empty set, and Absent__c, which has no field on either side, gets no row at all.
TEST_F(OrgComparison, FieldsGetTheMissingObjectsAndNoPermissionOnlyRows) {
  retrieved_.missing_objects = {"Invoice__c"};
  source_[MetadataType::CustomField] = {org_comparison_field("Invoice__c.Total__c")};
  source_[MetadataType::ApexClass] = {org_comparison_apex_class("Billing", "v1")};
  const auto session = compare({{MetadataType::CustomField, {"Invoice__c", "Absent__c"}},
                                {MetadataType::ApexClass, {"Billing"}}});
  ASSERT_TRUE(session);
  EXPECT_EQ(org_comparison_names_of((*session)->rows()),
            (std::vector<std::string>{"CustomField:Invoice__c.Total__c", "ApexClass:Billing"}));
  EXPECT_EQ(compared_missing_["Invoice__c.Total__c"], retrieved_.missing_objects);
  EXPECT_TRUE(compared_missing_["Billing"].empty());
}

// The counts trace the read order: ApexClass source and target, then Layout source, makes 3, and
// the Layout target makes 4. In both cases nothing is read after the point of failure, and no
// session is returned.
TEST_F(OrgComparison, FailuresAndCancellationsEndTheCompareWithoutASession) {
  source_[MetadataType::ApexClass] = {org_comparison_apex_class("Billing", "v1")};
  const domain::SelectionMap selection{{MetadataType::ApexClass, {"Billing"}},
                                       {MetadataType::Flow, {"Route"}},
                                       {MetadataType::Layout, {"Account-Sales"}}};
  struct Case {
    std::string label;
    std::pair<MetadataType, bool> at;
    bool cancel;
    std::size_t reads;
  };
  const std::vector<Case> cases = {
      {"cancelled between the sides of the second type", {MetadataType::Layout, true}, true, 3},
      {"the target read of the second type fails", {MetadataType::Layout, false}, false, 4},
  };
  const app_ports::WorkflowError failure =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "Bad layout.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reads_.clear();
    probe_.cancelled = false;
    // Cancellation is flagged while the read itself succeeds, so the compare has to stop on its
    // own before the Layout target read.
    on_read_ = [&](MetadataType type, bool source) -> std::optional<app_ports::WorkflowError> {
      if (std::pair{type, source} != c.at) {
        return std::nullopt;
      }
      if (c.cancel) {
        probe_.cancelled = true;
        return std::nullopt;
      }
      return failure;
    };
    const auto session = compare(selection);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), c.cancel ? app_ports::cancelled_error() : failure);
    EXPECT_EQ(reads_.size(), c.reads);
  }
}

// The warnings already sit at the cap, yet the note about the layout whose name contains '::' is
// still appended, leaving one entry more than kDependencyWarningLimit.
TEST_F(OrgComparison, LayoutElementNotesAreKeptBeyondTheWarningCap) {
  for (std::size_t index = 0; index < domain::kDependencyWarningLimit; ++index) {
    warnings_.push_back("warning " + std::to_string(index));
  }
  source_[MetadataType::Layout] = {
      {.key = {MetadataType::Layout, "Account-A::B"}, .metadata = "<Layout/>"}};
  const auto session = compare({{MetadataType::Layout, {"Account-A::B"}}}, true);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)->contents().dependency_warnings.back(),
            "Layout 'Account-A::B' was excluded from the comparison: its name contains '::', "
            "which the plugin uses to address layout elements.");
  EXPECT_EQ((*session)->contents().dependency_warnings.size(), domain::kDependencyWarningLimit + 1);
}

// Rows come sorted as Laptop, then Phone. Laptop is deployable with RECORDS scope, and the seeded
// component failure becomes Phone's block reason.
TEST_F(OrgComparison, BundleRowsAreNotDeployedAsMetadataButMayCarryRecords) {
  source_[MetadataType::ProductBundle] = {bundle("Laptop"), bundle("Phone")};
  const domain::SelectionMap selection{{MetadataType::ProductBundle, {"Laptop", "Phone"}}};
  documents_.component_failures[key(MetadataType::ProductBundle, "Phone")] = "Phone is broken.";
  auto session = compare(selection);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)->rows()[0].scope, DeployScope::RECORDS);
  EXPECT_TRUE((*session)->rows()[0].deployable);
  EXPECT_EQ((*session)->rows()[1].block_reason, "Phone is broken.");

  // Without a record rule that applies, the block of the comparison itself would stand.
  organization_ = {.organization_type = "Enterprise Edition", .is_sandbox = false};
  session = compare(selection);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)->rows()[0].block_reason, kProductionTargetRecordsText);
}

// Reuses the fixture's workspace and orgs_ to call synthesize_revenue_cloud_documents with the
// writer from ports_ and API version "67.0".
class RevenueCloudDocuments : public OrgComparison {
 protected:
  std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError>
  synthesize(const domain::SelectionMap& selection) {
    return synthesize_revenue_cloud_documents(ports_.bundle_document_writer, selection, orgs_,
                                              "67.0", *retrieved_.workspace, probe_);
  }
};

// A selection with no bundle or model never reaches the writer and yields an empty result. A
// constraint model produces one request, carrying both usernames and aliases from orgs_ and the
// metadata folders of both projects. A cancelled probe returns the cancelled error without calling
// the writer, so requests keeps a single entry.
TEST_F(RevenueCloudDocuments, AsksTheWriterOnlyForSelectedBundlesAndModels) {
  std::vector<app_ports::BundleDocumentRequest> requests;
  ports_.bundle_document_writer = [&](const app_ports::BundleDocumentRequest& request,
                                      app_ports::Probe)
      -> std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> {
    requests.push_back(request);
    return app_ports::RevenueCloudDocumentsResult{.warnings = {"noted"}};
  };
  EXPECT_EQ(synthesize({{MetadataType::ApexClass, {"Billing"}}}),
            app_ports::RevenueCloudDocumentsResult{});
  EXPECT_TRUE(requests.empty());

  const auto written = synthesize({{MetadataType::ConstraintModel, {"Rules"}}});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->warnings, std::vector<std::string>{"noted"});
  const std::filesystem::path metadata = std::filesystem::path("force-app") / "main" / "default";
  EXPECT_EQ(requests, (std::vector<app_ports::BundleDocumentRequest>{{
                          .source_username = "dev@example.com",
                          .target_username = "qa@example.com",
                          .source_alias = "dev",
                          .target_alias = "qa",
                          .bundle_names = {},
                          .model_names = {"Rules"},
                          .api_version = "67.0",
                          .source_folder = retrieved_.workspace->source_project() / metadata,
                          .target_folder = retrieved_.workspace->target_project() / metadata,
                      }}));

  probe_.cancelled = true;
  EXPECT_EQ(synthesize({{MetadataType::ProductBundle, {"Laptop"}}}).error(),
            app_ports::cancelled_error());
  EXPECT_EQ(requests.size(), 1u);
}

// No writer is set here, so selecting a bundle yields a warning and a type failure for
// ProductBundle rather than an error. Any failure the writer itself returns is returned unchanged.
TEST_F(RevenueCloudDocuments, AnUnavailableWriterBlocksTheSelectedTypesInsteadOfFailing) {
  const std::string unavailable =
      "Comparing product bundles and constraint models is not available in this configuration.";
  const auto result = synthesize({{MetadataType::ProductBundle, {"Laptop"}}});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (app_ports::RevenueCloudDocumentsResult{
                         .warnings = {unavailable},
                         .type_failures = {{MetadataType::ProductBundle, unavailable}},
                         .component_failures = {}}));

  // Any other failure of the writer is the compare's failure.
  const app_ports::WorkflowError failure =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "No records.");
  ports_.bundle_document_writer = [&](const app_ports::BundleDocumentRequest&, app_ports::Probe)
      -> std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> {
    return std::unexpected(failure);
  };
  EXPECT_EQ(synthesize({{MetadataType::ProductBundle, {"Laptop"}}}).error(), failure);
}

} // namespace
} // namespace quillmark::app
