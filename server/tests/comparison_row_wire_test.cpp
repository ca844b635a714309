// A comparison row on the wire: every member in the client's order, the action flags the review
// screen trusts, and the linked components in catalogue order.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/comparison_row_wire.h"

namespace quillmark::protocol {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployScope;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Builds an authorized-org endpoint that serves as the default target for every write below, so
// Apex and Flow rows can open the test screen unless a test passes another target.
domain::Endpoint org_target() {
  domain::AuthorizedOrg org;
  org.alias = "tgt";
  org.username = "tgt@example.com";
  return org;
}

// Builds a git endpoint, used only to show that the same Apex row toward a repository does not
// open the test screen.
domain::Endpoint git_target() {
  domain::GitEndpoint git;
  git.path = "/repo";
  git.branch.name = "main";
  return git;
}

// Both endpoints are built once at namespace scope so that `Links::write` can name one as its
// default argument and every test shares the same values.
const domain::Endpoint kOrgTarget = org_target();
const domain::Endpoint kGitTarget = git_target();

// Holds the three per-key link maps the serializer reads for a row; a default `Links` has no
// entries, so any row written through it gets empty link arrays.
struct Links {
  domain::DependencyGraph dependencies;
  domain::UnresolvedDependencies unresolved;
  comparison::CascadeSelections cascades;

  // Hands the row to the serializer together with all three maps and the target; the target
  // defaults to `kOrgTarget`, so a test needs to pass one only when it checks a git target.
  json::Json write(const ComparisonRow& row, const domain::Endpoint& target = kOrgTarget) const {
    return serialize_comparison_row(row, RowLinks{dependencies, unresolved, cascades, target});
  }
};

// Builds a row that sets only the key, deployability, change and scope, and leaves every other
// member at its default, such as no attribute differences, no block reason and no edit.
ComparisonRow row(MetadataType type, std::string name, ChangeKind change, DeployScope scope,
                  bool deployable = true) {
  return ComparisonRow{.snapshot = {.key = {type, std::move(name)}},
                       .deployable = deployable,
                       .change = change,
                       .scope = scope};
}

// Pins the whole written object, so a change to member order, to the summary text or to the
// ordering of links fails here.
TEST(ComparisonRowWire, WritesEveryMemberInOrderWithItsLinks) {
  ComparisonRow changed =
      row(MetadataType::CustomField, "Account.Tier__c", ChangeKind::UPDATE, DeployScope::FULL);
  // The first difference has no target value, so it is written with `targetValue` null and appears
  // in the summary as `Length: 80 -> null`; the second shows both sides as `Tier -> Level`.
  changed.attribute_differences = {
      {.display_name = "Length", .source_value = "80"},
      {.display_name = "Label", .source_value = "Tier", .target_value = "Level"}};
  // A changed body adds a trailing `Body` entry to the summary after the attribute differences,
  // and also sets `bodyChanged`.
  changed.body_changed = true;
  changed.edited = true;
  // The key is read back from the finished row so that the three link maps below are filed under
  // exactly the key the serializer will look up.
  const ComponentKey key = changed.key();
  Links links;
  // The dependencies are given out of order on purpose; the output lists both `CustomField`
  // entries before `CustomObject`, and `Zeta.B__c` before `Zeta.a__c`, because an uppercase `B`
  // sorts before a lowercase `a` byte by byte.
  links.dependencies[key] = {{MetadataType::CustomObject, "Account"},
                             {MetadataType::CustomField, "Zeta.B__c"},
                             {MetadataType::CustomField, "Zeta.a__c"}};
  links.cascades[key] = {{MetadataType::Layout, "Account-Account Layout"}};
  // The unresolved entry's `label` is written under the wire name `reference`.
  links.unresolved[key] = {{.label = "CustomField Missing__c", .message = "Not in the source"}};

  const json::Json written = links.write(changed);
  // Compares the dumped text, not parsed values, so the position of each of the 18 members is part
  // of the contract with the client.
  EXPECT_EQ(
      written.dump(),
      R"({"metadataType":"CustomField","name":"Account.Tier__c","change":"UPDATE",)"
      R"("deployable":true,"blockReason":null,"canDeployMetadata":true,"canDeploy":true,)"
      R"("canSyncPermissions":true,"metadataDeploy":"FULL","summary":"Length: 80 -> null; Label: Tier -> Level; Body",)"
      R"("attributeDifferences":[{"displayName":"Length","sourceValue":"80","targetValue":null},)"
      R"({"displayName":"Label","sourceValue":"Tier","targetValue":"Level"}],)"
      R"("dependencies":[{"metadataType":"CustomField","name":"Zeta.B__c"},)"
      R"({"metadataType":"CustomField","name":"Zeta.a__c"},)"
      R"({"metadataType":"CustomObject","name":"Account"}],)"
      R"("cascadeSelects":[{"metadataType":"Layout","name":"Account-Account Layout"}],)"
      R"("opensTestScreen":false,"edited":true,"editable":true,"bodyChanged":true,)"
      R"("unresolvedDependencies":[{"reference":"CustomField Missing__c","message":"Not in the source"}]})");
}

// A row whose key has no entry in any map must still get all four arrays, even when the maps hold
// entries for other keys.
TEST(ComparisonRowWire, AKeyWithoutLinksGetsEmptyArraysNeverNull) {
  Links links;
  // The map is made non-empty with another key's entry, so an empty result proves the lookup is by
  // key and does not fall back to whatever the map holds.
  links.dependencies[{MetadataType::ApexClass, "Other"}] = {{MetadataType::ApexClass, "X"}};
  const json::Json written =
      links.write(row(MetadataType::ApexClass, "Invoice", ChangeKind::ADD, DeployScope::FULL));
  for (const char* member :
       {"attributeDifferences", "dependencies", "cascadeSelects", "unresolvedDependencies"}) {
    // The client can iterate these arrays without a null check; `null` would fail this equality
    // with an empty array.
    EXPECT_EQ(written[member], json::Json::array()) << member;
  }
  // A row without links writes the same 18 members as the fully linked row in the first test, so
  // no member is dropped when its value is empty.
  EXPECT_EQ(written.size(), 18u);
}

// The table shows how the two deploy flags depend on scope, change and deployability;
// `metadataDeploy` always repeats the scope's enum name unchanged.
TEST(ComparisonRowWire, ActionFlagsFollowScopeChangeAndDeployability) {
  struct Case {
    const char* what;
    ChangeKind change;
    DeployScope scope;
    bool deployable;
    bool can_deploy_metadata;
    bool can_deploy;
    const char* scope_name;
  };
  // Only `TRACKING_ONLY` enables both flags; `RECORDS` allows `canDeploy` but not
  // `canDeployMetadata`; an unchanged `FULL` row and a `PERMISSIONS_ONLY` row allow neither; and
  // any row with `deployable` false allows neither, whatever its scope.
  const Case cases[] = {
      {"unchanged full row", ChangeKind::NO_CHANGE, DeployScope::FULL, true, false, false, "FULL"},
      {"permissions only", ChangeKind::UPDATE, DeployScope::PERMISSIONS_ONLY, true, false, false,
       "PERMISSIONS_ONLY"},
      {"records", ChangeKind::UPDATE, DeployScope::RECORDS, true, false, true, "RECORDS"},
      {"tracking only", ChangeKind::ADD, DeployScope::TRACKING_ONLY, true, true, true,
       "TRACKING_ONLY"},
      {"blocked full row", ChangeKind::ADD, DeployScope::FULL, false, false, false, "FULL"},
      {"blocked records", ChangeKind::UPDATE, DeployScope::RECORDS, false, false, false, "RECORDS"},
  };
  // No links are needed because the flags depend only on the row itself.
  const Links links;
  for (const Case& c : cases) {
    const json::Json written = links.write(
        row(MetadataType::CustomField, "Account.Tier__c", c.change, c.scope, c.deployable));
    EXPECT_EQ(written["canDeployMetadata"], c.can_deploy_metadata) << c.what;
    EXPECT_EQ(written["canDeploy"], c.can_deploy) << c.what;
    EXPECT_EQ(written["metadataDeploy"], c.scope_name) << c.what;
    // `canSyncPermissions` is pinned only for blocked rows, where it must be false; for deployable
    // rows this table leaves its value open.
    if (!c.deployable) {
      EXPECT_EQ(written["canSyncPermissions"], false) << c.what;
    }
  }
}

// The test screen opens only for Apex classes and Flows, and only when the target is an org.
TEST(ComparisonRowWire, OnlyApexAndFlowsTowardAnOrgOpenTheTestScreen) {
  const Links links;
  const ComparisonRow apex =
      row(MetadataType::ApexClass, "Invoice", ChangeKind::UPDATE, DeployScope::FULL);
  EXPECT_EQ(links.write(apex, kOrgTarget)["opensTestScreen"], true);
  // The same Apex row written toward the git target gives false, so the target kind, not only the
  // metadata type, decides the flag.
  EXPECT_EQ(links.write(apex, kGitTarget)["opensTestScreen"], false);
  const ComparisonRow flow = row(MetadataType::Flow, "Route", ChangeKind::ADD, DeployScope::FULL);
  EXPECT_EQ(links.write(flow, kOrgTarget)["opensTestScreen"], true);
  const ComparisonRow layout =
      row(MetadataType::Layout, "Account-Main", ChangeKind::ADD, DeployScope::FULL);
  EXPECT_EQ(links.write(layout, kOrgTarget)["opensTestScreen"], false);
  // Records are carried as data; no Apex test run guards them.
  const ComparisonRow record =
      row(MetadataType::data_record(0), "Gold", ChangeKind::ADD, DeployScope::RECORDS);
  // A record row in `RECORDS` scope stays false even toward an org.
  EXPECT_EQ(links.write(record, kOrgTarget)["opensTestScreen"], false);
}

// The block reason is written as its string, not as a code or null, when the row sets one.
TEST(ComparisonRowWire, ABlockReasonIsWrittenAsText) {
  ComparisonRow blocked =
      row(MetadataType::ApexClass, "Invoice", ChangeKind::ADD, DeployScope::FULL, false);
  blocked.block_reason = "Managed components cannot be deployed";
  EXPECT_EQ(Links{}.write(blocked)["blockReason"], "Managed components cannot be deployed");
}

} // namespace
} // namespace quillmark::protocol
