// The target org class, side identities, bundle links, cascades and notes of an assembled
// comparison session.
#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "../domain/temp_dir.h"
#include "app/comparison_session_assembly.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::app {
namespace {

using cli::catalogs::OrganizationKind;
using comparison::testing::key;
using comparison::testing::row;
using comparison::testing::SettableProbe;
using domain::AuthorizedOrg;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::OrgListingGroup;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

using OrganizationReader = app_ports::Port<OrganizationKind, std::string_view, app_ports::Probe>;

// Checks how a comparison session is assembled. It covers how the target org is classified, which
// identity fields an endpoint snapshot keeps, how product bundles link to the constraint models
// they tag, which cascade selections are picked, and how notes are added to models that are left
// unchecked. Bodies come from the revenue document writers, so the assembler parses real text.
// Sessions are given a workspace release that holds nothing, except in the last test, where a real
// temporary workspace shows the cleanup.
AuthorizedOrg target_org(OrgListingGroup group) {
  AuthorizedOrg org;
  org.alias = "uat";
  org.username = "admin@uat.example";
  org.org_id = "00D000000000001AAA";
  org.listing_group = group;
  return org;
}

// Git targets give Unconfirmed, and Sandbox or Scratch listings give NonProduction without asking.
// Every other listing, DevHub included, asks by username. A trimmed, case-blind "Developer
// Edition" or the sandbox flag gives NonProduction. Any other edition, even one with a suffix or
// an empty one, gives Production. A failed query gives Unconfirmed rather than an error.
TEST(DeveloperEditionCheck, ClassifiesTheTarget) {
  struct Case {
    std::string name;
    std::optional<AuthorizedOrg> target;
    std::optional<OrganizationKind> answer;
    comparison::TargetOrgClass expected;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"git target", std::nullopt, OrganizationKind{"Enterprise Edition", false},
       comparison::TargetOrgClass::Unconfirmed, false},
      {"listed as sandbox", target_org(OrgListingGroup::Sandbox),
       OrganizationKind{"Enterprise Edition", false}, comparison::TargetOrgClass::NonProduction,
       false},
      {"listed as scratch org", target_org(OrgListingGroup::Scratch), std::nullopt,
       comparison::TargetOrgClass::NonProduction, false},
      {"developer edition in other case with blanks", target_org(OrgListingGroup::NonScratch),
       OrganizationKind{"  developer EDITION \t", false}, comparison::TargetOrgClass::NonProduction,
       true},
      {"sandbox flag", target_org(OrgListingGroup::DevHub),
       OrganizationKind{"Enterprise Edition", true}, comparison::TargetOrgClass::NonProduction,
       true},
      {"other edition", target_org(OrgListingGroup::NonScratch),
       OrganizationKind{"Developer Edition Plus", false}, comparison::TargetOrgClass::Production,
       true},
      {"empty edition", target_org(OrgListingGroup::Other), OrganizationKind{"", false},
       comparison::TargetOrgClass::Production, true},
      {"failed query", target_org(OrgListingGroup::NonScratch), std::nullopt,
       comparison::TargetOrgClass::Unconfirmed, true},
  };
  SettableProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const OrganizationReader reader =
        [&](std::string_view org,
            app_ports::Probe) -> std::expected<OrganizationKind, app_ports::WorkflowError> {
      // Records the org passed in, which the check must give as the target's username, not its
      // alias.
      asked.emplace_back(org);
      // A case without an answer stands for a failed query; the cancelled error returned here
      // still yields Unconfirmed, not a propagated failure.
      if (!c.answer) {
        return std::unexpected(app_ports::cancelled_error());
      }
      return *c.answer;
    };
    EXPECT_EQ(developer_edition_check(reader, c.target, probe), c.expected);
    EXPECT_EQ(asked,
              c.asks ? std::vector<std::string>{"admin@uat.example"} : std::vector<std::string>{});
  }
}

TEST(EndpointIdentitySnapshot, KeepsAliasUsernameOrgIdAndInstanceUrlOnly) {
  // The snapshot takes the caller's alias rather than the listed one and keeps the username, org
  // id and instance URL. It drops the connection status and the instance API version, and the
  // listing group comes out as Other.
  AuthorizedOrg resolved = target_org(OrgListingGroup::Sandbox);
  resolved.alias = "listed";
  resolved.instance_url = "https://uat.example";
  resolved.connected_status = "Connected";
  resolved.instance_api_version = "66.0";
  AuthorizedOrg expected;
  expected.alias = "as requested";
  expected.username = "admin@uat.example";
  expected.org_id = "00D000000000001AAA";
  expected.instance_url = "https://uat.example";
  expected.listing_group = OrgListingGroup::Other;
  EXPECT_EQ(endpoint_identity_snapshot("as requested", resolved), expected);
}

// Serializes a product bundle whose tagged_by list names the given models.
std::string bundle_document(std::vector<std::string> models) {
  revenue_documents::ProductBundleDocument document;
  document.tagged_by = std::move(models);
  return revenue_documents::write_product_bundle_document(document);
}

// Serializes a constraint model with a Draft V1 and a V2 of the given status; only V2 varies
// between rows.
std::string model_document(std::string status) {
  revenue_documents::ConstraintModelDocument document;
  document.versions = {{.name = "V1", .status = "Draft"},
                       {.name = "V2", .status = std::move(status)}};
  return revenue_documents::write_constraint_model_document(document);
}

comparison::WorkspaceRelease no_workspace() {
  return {nullptr, [] { return std::optional<app_ports::WorkflowError>(); }};
}

TEST(BundleModelLinks, LinkOnlyModelsThatHaveRows) {
  // Laptop tags M2 and M1, but M2 exists only as an Apex class row, so only M1 links. Empty has no
  // body and Orphan tags only M2, so neither gets an entry.
  const std::vector<ComparisonRow> rows = {
      row(MetadataType::ProductBundle, "Laptop", ChangeKind::UPDATE, bundle_document({"M2", "M1"})),
      row(MetadataType::ProductBundle, "Empty"),
      row(MetadataType::ProductBundle, "Orphan", ChangeKind::UPDATE, bundle_document({"M2"})),
      row(MetadataType::ConstraintModel, "M1"),
      row(MetadataType::ApexClass, "M2"),
  };
  EXPECT_EQ(bundle_model_links(rows),
            (BundleModelLinks{{key(MetadataType::ProductBundle, "Laptop"),
                               {key(MetadataType::ConstraintModel, "M1")}}}));
}

TEST(SessionAssembly, BundlesCascadeToActionableModelsWithAnActiveVersion) {
  const ComponentKey bundle = key(MetadataType::ProductBundle, "Laptop");
  // Only Active cascades. Inactive's V2 is lowercase "active", which does not count; Unreadable's
  // body does not parse; Unchanged is NO_CHANGE.
  std::vector<ComparisonRow> rows = {
      row(MetadataType::ProductBundle, "Laptop", ChangeKind::UPDATE,
          bundle_document({"Active", "Inactive", "Unreadable", "Unchanged"})),
      row(MetadataType::ConstraintModel, "Active", ChangeKind::ADD, model_document("Active")),
      row(MetadataType::ConstraintModel, "Inactive", ChangeKind::ADD, model_document("active")),
      row(MetadataType::ConstraintModel, "Unreadable", ChangeKind::ADD, "<ConstraintModel"),
      row(MetadataType::ConstraintModel, "Unchanged", ChangeKind::NO_CHANGE,
          model_document("Active")),
  };
  // Inactive is required by Laptop, so its required_by gains the not-auto-checked note.
  rows[2].required_by = "Laptop";
  // Unreadable already carries the note and comes through unchanged.
  rows[3].required_by = "Laptop" + std::string(kNotAutoCheckedNote);
  const auto session = assemble_comparison_session({.rows = rows}, no_workspace());
  EXPECT_EQ(
      session->contents().cascade_selections,
      (comparison::CascadeSelections{{bundle, {key(MetadataType::ConstraintModel, "Active")}}}));
  const auto& assembled = session->rows();
  EXPECT_EQ(assembled[1].required_by, std::nullopt);
  EXPECT_EQ(assembled[2].required_by, "Laptop; not auto-checked: no active version in the source");
  EXPECT_EQ(assembled[3].required_by, rows[3].required_by);

  // Assembled again over its own rows, the note is not added twice.
  const auto again = assemble_comparison_session({.rows = assembled}, no_workspace());
  EXPECT_EQ(again->rows()[2].required_by, assembled[2].required_by);
  // Each assembly takes the next session id.
  EXPECT_EQ(again->session_id(), session->session_id() + 1);

  // An undeployable bundle cascades to nothing, even to its active model.
  rows[0].deployable = false;
  EXPECT_TRUE(assemble_comparison_session({.rows = rows}, no_workspace())
                  ->contents()
                  .cascade_selections.empty());
}

TEST(SessionAssembly, NewDeployableObjectsCascadeToAllTheirFields) {
  // Invoice__c is new and deployable, so it takes every field named with its name and a dot,
  // whatever that field's change or deployability. Amount__c is selected, while
  // Invoice__c2.Total__c is not. Rate__mdt is an UPDATE and Alert__e is undeployable, and neither
  // cascades.
  std::vector<ComparisonRow> rows = {
      row(MetadataType::CustomObject, "Invoice__c", ChangeKind::ADD),
      row(MetadataType::CustomField, "Invoice__c.Total__c", ChangeKind::ADD),
      row(MetadataType::CustomField, "Invoice__c.Amount__c", ChangeKind::NO_CHANGE),
      row(MetadataType::CustomField, "Invoice__c2.Total__c", ChangeKind::ADD),
      row(MetadataType::CustomMetadataType, "Rate__mdt", ChangeKind::UPDATE),
      row(MetadataType::CustomField, "Rate__mdt.Value__c", ChangeKind::ADD),
      row(MetadataType::PlatformEvent, "Alert__e", ChangeKind::ADD),
      row(MetadataType::CustomField, "Alert__e.Level__c", ChangeKind::ADD),
      // A record row has no type descriptor and cascades to nothing.
      row(MetadataType::data_record(0), "Gold", ChangeKind::ADD),
  };
  rows[2].deployable = false;
  rows[6].deployable = false;
  const auto session = assemble_comparison_session({.rows = rows}, no_workspace());
  EXPECT_EQ(
      session->contents().cascade_selections,
      (comparison::CascadeSelections{{key(MetadataType::CustomObject, "Invoice__c"),
                                      {key(MetadataType::CustomField, "Invoice__c.Amount__c"),
                                       key(MetadataType::CustomField, "Invoice__c.Total__c")}}}));
}

TEST(SessionAssembly, NewSessionTakesSideIdentitiesAndReleasesItsWorkspace) {
  domain::testing_support::TempDir anchor;
  // The workspace is prepared at API 65.0, while the request asks for 66.0; the session keeps the
  // request's version.
  auto workspace =
      retrieval::prepare_workspace({anchor.path(), anchor.path() / "tideloom"}, "65.0");
  ASSERT_TRUE(workspace);
  // The root is copied before the workspace moves into the session, so its removal can be checked
  // afterwards.
  const std::filesystem::path root = (*workspace)->root();
  AuthorizedOrg source = target_org(OrgListingGroup::Other);
  source.username = "admin@prod.example";
  source.org_id = "00D000000000002AAA";
  const auto session = new_comparison_session(
      {.source_side = source,
       .target_side =
           domain::GitEndpoint{"/repos/app", {"main", std::nullopt, std::nullopt, true, false}},
       .api_version = "66.0"},
      std::move(*workspace));
  EXPECT_EQ(session->contents().source_username, "admin@prod.example");
  EXPECT_EQ(session->contents().source_org_id, "00D000000000002AAA");
  // A Git target has no org, so both target identity fields stay empty.
  EXPECT_EQ(session->contents().target_username, "");
  EXPECT_EQ(session->contents().target_org_id, "");
  EXPECT_EQ(session->contents().api_version, "66.0");
  ASSERT_TRUE(std::filesystem::exists(root));
  // The first cleanup removes the root and reports no error; a second call reports none either.
  EXPECT_EQ(session->clean_up_temporary_metadata(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(session->clean_up_temporary_metadata(), std::nullopt);
}

} // namespace
} // namespace quillmark::app
