// The single-package deployment over a gateway double: what goes into the
// package, and how each kind of answer becomes outcome and permission rows.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "package_test_support.h"
#include "packaging/single_package.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;
using domain::DeployScope;
using domain::PermissionContainerKind;
using domain::PermissionTransferStatus;
using metadata_types::MetadataType;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using testing_support::FakeDeployGateway;
using testing_support::PackageFixture;
using testing_support::type_named;

// The probe never reports cancellation, so every deployment in these tests runs to the end.
struct NeverCancelled final : concurrency::CancellationProbe {
  bool is_cancelled() const override { return false; }
};

// Builds the rejection the gateway double returns; unattributed marks an answer whose failures
// could not be tied to a component, as the "unattributed" case shows.
std::unexpected<DeployError>
single_package_components_rejected(std::vector<ComponentRejection> rejections, std::string message,
                                   bool unattributed = false) {
  return std::unexpected(DeployError{
      DeployError::ComponentsRejected{std::move(rejections), std::move(message), unattributed}});
}

// A target-level refusal may still list per-component rejections, and the "target rejected" case
// shows that the rows then carry the target's message.
std::unexpected<DeployError>
single_package_target_rejected(std::string message,
                               std::vector<ComponentRejection> rejections = {}) {
  return std::unexpected(
      DeployError{DeployError::TargetRejected{std::move(message), std::move(rejections)}});
}

// An object document with a label but no nameField, which the tests expect to be impossible to
// create.
constexpr std::string_view kObjectWithoutNameField =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CustomObject "
    "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n    "
    "<label>Invoice</label>\n"
    "</CustomObject>\n";

class SinglePackageTest : public ::testing::Test {
 protected:
  // Each row is deployable and an UPDATE unless told otherwise, and its metadata is written
  // through the fixture's snapshot.
  ComparisonRow row(MetadataType type, std::string name, std::string_view relative,
                    ChangeKind change = ChangeKind::UPDATE, std::string metadata = "<x/>\n") {
    ComparisonRow made{
        .snapshot = fixture_.snapshot(type, std::move(name), relative, std::move(metadata)),
        .deployable = true,
        .change = change,
    };
    return made;
  }
  ComparisonRow field(std::string name) {
    // Splits at the first dot, so "Account.Rating__c" gives
    // objects/Account/fields/Rating__c.field-meta.xml; with no dot both halves would be the whole
    // name.
    const std::string object = name.substr(0, name.find('.'));
    const std::string child = name.substr(name.find('.') + 1);
    return row(MetadataType::CustomField, name,
               "objects/" + object + "/fields/" + child + ".field-meta.xml");
  }
  ComparisonRow object(std::string name, ChangeKind change = ChangeKind::UPDATE,
                       std::string metadata = "<x/>\n") {
    return row(MetadataType::CustomObject, name,
               "objects/" + name + "/" + name + ".object-meta.xml", change, std::move(metadata));
  }
  ComparisonRow apex_class(std::string name) {
    return row(MetadataType::ApexClass, name, "classes/" + name + ".cls-meta.xml");
  }

  fs::path project() const { return fixture_.folder() / "package"; }

  std::expected<PackageDeployResult, std::string>
  deploy(FakeDeployGateway& gateway, const std::vector<ComparisonRow>& rows, DeployMode mode,
         const std::vector<PlannedPermissionContainer>& planned = {},
         std::vector<domain::PermissionTransferRow> permission_rows = {}) {
    // The alias " tgt " keeps its spaces, and later tests expect it to reach the gateway and the
    // recorded validation untrimmed.
    return deploy_single_package(gateway,
                                 SinglePackageRequest{
                                     .rows = rows,
                                     .planned_containers = planned,
                                     .permission_rows = std::move(permission_rows),
                                     .source_directory = project() / "force-app",
                                     .project_directory = project(),
                                     .target_org = " tgt ",
                                     .mode = mode,
                                     .api_version = "65.0",
                                 },
                                 NeverCancelled{});
  }

  PackageFixture fixture_;
};

// The label is the name plus " Label", and the document text is what lands in the package file.
PlannedPermissionContainer planned(PermissionContainerKind kind, std::string name,
                                   std::vector<PlannedPermissionGrant> grants = {}) {
  return PlannedPermissionContainer{
      .key = {kind, name},
      .label = name + " Label",
      .document_text = "<PermissionSet/>\n",
      .grants = std::move(grants),
  };
}

// Matches an outcome row on name, status and message together.
auto outcome(std::string name, DeployOutcomeStatus status, std::string message) {
  return ::testing::AllOf(Field(&DeployOutcomeRow::name, name),
                          Field(&DeployOutcomeRow::status, status),
                          Field(&DeployOutcomeRow::message, message));
}

// One gateway call carries the two rows and the planned profile, in that order.
TEST_F(SinglePackageTest, WritesTheProjectAndDeploysItsMembersOnce) {
  const std::vector<ComparisonRow> rows{apex_class("Invoice"), field("Account.Rating__c")};
  FakeDeployGateway gateway(DeployReply{"0Af000000000001", false});

  auto result = deploy(gateway, rows, DeployMode::BEST_EFFORT,
                       {planned(PermissionContainerKind::Profile, "Custom Sales")});

  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(gateway.calls, 1);
  EXPECT_EQ(gateway.last_alias, " tgt ");
  EXPECT_EQ(gateway.last_source, project() / "force-app");
  EXPECT_EQ(gateway.last_project, project());
  EXPECT_EQ(gateway.last_request, (DeployRequest{{"ApexClass", "Invoice"},
                                                 {"CustomField", "Account.Rating__c"},
                                                 {"Profile", "Custom Sales"}}));
  // sfdx-project.json is compared against its own contents, so this check only fixes which files
  // exist; its API version is checked separately below.
  EXPECT_EQ(
      testing_support::files_below(project()),
      (std::map<std::string, std::string>{
          {"force-app/main/default/classes/Invoice.cls-meta.xml", "<x/>\n"},
          {"force-app/main/default/objects/Account/fields/"
           "Rating__c.field-meta.xml",
           "<x/>\n"},
          {"force-app/main/default/profiles/Custom Sales.profile-meta.xml", "<PermissionSet/>\n"},
          {"sfdx-project.json", testing_support::read_file(project() / "sfdx-project.json")},
      }));
  EXPECT_THAT(testing_support::read_file(project() / "sfdx-project.json"),
              ::testing::HasSubstr("\"sourceApiVersion\": \"65.0\""));
  // Only comparison rows get outcome rows; the planned profile is deployed but produces none here.
  EXPECT_THAT(result->outcome_rows,
              ElementsAre(outcome("Invoice", DeployOutcomeStatus::SUCCEEDED,
                                  "Component deployed successfully."),
                          outcome("Account.Rating__c", DeployOutcomeStatus::SUCCEEDED,
                                  "Component deployed successfully.")));
  EXPECT_TRUE(result->package_evaluated);
  // A best-effort run records no validated deployment, even though the reply carries a job ID.
  EXPECT_FALSE(result->validated_deployment);
}

// An added object is reduced to what creating it needs: nameField stays and listViews goes. The
// same ADD marked edited is written exactly as given.
TEST_F(SinglePackageTest, ANewObjectTravelsAsItsCreationDocument) {
  const std::string source = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CustomObject "
                             "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                             "    <nameField>\n        <label>Invoice Name</label>\n"
                             "        <type>Text</type>\n    </nameField>\n"
                             "    <listViews><fullName>All</fullName></listViews>\n"
                             "</CustomObject>\n";
  ComparisonRow added = object("Invoice__c", ChangeKind::ADD, source);
  ComparisonRow edited = object("Bill__c", ChangeKind::ADD, source);
  edited.edited = true;
  FakeDeployGateway gateway(DeployReply{});

  ASSERT_TRUE(deploy(gateway, {added, edited}, DeployMode::BEST_EFFORT));

  const std::string packaged = testing_support::read_file(
      project() / "force-app/main/default/objects/Invoice__c/Invoice__c.object-meta.xml");
  EXPECT_THAT(packaged, ::testing::HasSubstr("<label>Invoice Name</label>"));
  EXPECT_THAT(packaged, ::testing::Not(::testing::HasSubstr("listViews")));
  EXPECT_EQ(testing_support::read_file(
                project() / "force-app/main/default/objects/Bill__c/Bill__c.object-meta.xml"),
            source);
}

// In best effort both objects fail with their own message, and because nothing is left to send,
// the gateway is never called; the package still counts as evaluated but has no test or component
// counts.
TEST_F(SinglePackageTest, ObjectsWithoutCreationDocumentsAreLeftOutOnlyInBestEffort) {
  const std::vector<ComparisonRow> rows{
      object("Invoice__c", ChangeKind::ADD, std::string(kObjectWithoutNameField)),
      object("Bill__c", ChangeKind::ADD, std::string(kObjectWithoutNameField))};
  FakeDeployGateway gateway(DeployReply{});

  auto best_effort = deploy(gateway, rows, DeployMode::BEST_EFFORT);

  ASSERT_TRUE(best_effort);
  EXPECT_EQ(gateway.calls, 0);
  EXPECT_THAT(best_effort->outcome_rows,
              ElementsAre(outcome("Invoice__c", DeployOutcomeStatus::FAILED,
                                  "Cannot create CustomObject 'Invoice__c': its source metadata "
                                  "has no nameField element."),
                          outcome("Bill__c", DeployOutcomeStatus::FAILED,
                                  "Cannot create CustomObject 'Bill__c': its source metadata has "
                                  "no nameField element.")));
  EXPECT_TRUE(best_effort->package_evaluated);
  EXPECT_FALSE(best_effort->test_counts);
  EXPECT_FALSE(best_effort->deployed_component_count);

  // The project folder is cleared so the validate-only run starts from an empty folder.
  fs::remove_all(project());
  // Validate-only refuses the whole run with the first object's message instead of leaving rows
  // out.
  auto validate = deploy(gateway, rows, DeployMode::VALIDATE_ONLY);
  ASSERT_FALSE(validate);
  EXPECT_EQ(validate.error(), "Cannot create CustomObject 'Invoice__c': its "
                              "source metadata has no nameField "
                              "element.");
  EXPECT_EQ(gateway.calls, 0);
}

// The left-out object keeps its place between the two classes in the outcome rows, but the request
// contains only the classes.
TEST_F(SinglePackageTest, OutcomesKeepRequestOrderAroundRowsLeftOut) {
  const std::vector<ComparisonRow> rows{
      apex_class("First"),
      object("Invoice__c", ChangeKind::ADD, std::string(kObjectWithoutNameField)),
      apex_class("Last")};
  FakeDeployGateway gateway(DeployReply{});

  auto result = deploy(gateway, rows, DeployMode::BEST_EFFORT);

  ASSERT_TRUE(result);
  EXPECT_THAT(result->outcome_rows,
              ElementsAre(Field(&DeployOutcomeRow::name, "First"),
                          outcome("Invoice__c", DeployOutcomeStatus::FAILED,
                                  "Cannot create CustomObject 'Invoice__c': its source metadata "
                                  "has no nameField element."),
                          Field(&DeployOutcomeRow::name, "Last")));
  EXPECT_EQ(gateway.last_request, (DeployRequest{{"ApexClass", "First"}, {"ApexClass", "Last"}}));
}

TEST_F(SinglePackageTest, AValidationRecordsItsJobOnlyWhenTestsRanUnderAJobId) {
  // The reply holds a job ID and whether tests ran. Only a reply where tests ran and the trimmed
  // ID is not blank is recorded, with the trimmed ID, the untrimmed alias and one component.
  struct Case {
    DeployReply reply;
    bool recorded;
  };
  const std::vector<Case> cases{
      {{" 0Af000000000001 ", true}, true},
      {{"0Af000000000001", false}, false},
      {{"  ", true}, false},
  };
  for (const Case& item : cases) {
    fs::remove_all(project());
    FakeDeployGateway gateway(item.reply);
    // Four tests, none failed, passed through unchanged to the result.
    gateway.counts = DeployTestCounts{4, 0};
    const domain::PermissionSubject subject = domain::ObjectSubject{"Account"};
    const std::vector<ComparisonRow> rows{apex_class("Invoice")};

    auto result = deploy(gateway, rows, DeployMode::VALIDATE_ONLY,
                         {planned(PermissionContainerKind::PermissionSet, "Ops",
                                  {{subject, domain::ObjectAccess{.allow_read = true}}})});

    ASSERT_TRUE(result);
    // Validation wording is "would deploy", while a validated permission container reads as
    // UPDATED with its label.
    EXPECT_THAT(result->outcome_rows, ElementsAre(outcome("Invoice", DeployOutcomeStatus::SUCCEEDED,
                                                          "Component would deploy successfully.")));
    EXPECT_THAT(
        result->permission_rows,
        ElementsAre(
            AllOf(Field(&domain::PermissionTransferRow::status, PermissionTransferStatus::UPDATED),
                  Field(&domain::PermissionTransferRow::message,
                        "Permission metadata deployed successfully."),
                  Field(&domain::PermissionTransferRow::container_label, "Ops Label"))));
    EXPECT_EQ(result->test_counts, (DeployTestCounts{4, 0}));
    if (item.recorded) {
      EXPECT_EQ(result->validated_deployment, (ValidatedDeployment{"0Af000000000001", " tgt ", 1}));
    } else {
      EXPECT_FALSE(result->validated_deployment) << item.reply.job_id;
    }
  }
}

TEST_F(SinglePackageTest, ARejectedFieldFailsItsObjectAndSiblingsButNothingElse) {
  const std::vector<ComparisonRow> rows{field("Account.Score__c"), apex_class("Invoice"),
                                        field("Account.Rating__c"), object("Account"),
                                        field("Contact.Level__c")};
  FakeDeployGateway gateway(single_package_components_rejected(
      {{"CustomField", "Account.Rating__c", "Picklist value invalid"}}, "Picklist value invalid"));

  auto result = deploy(gateway, rows, DeployMode::BEST_EFFORT);

  ASSERT_TRUE(result);
  const std::string sibling =
      "Not deployed: Salesforce deploys an object and its children as "
      "one component and rejected Account.Rating__c: Picklist value invalid";
  EXPECT_THAT(
      result->outcome_rows,
      ElementsAre(
          outcome("Account.Score__c", DeployOutcomeStatus::FAILED, sibling),
          outcome("Invoice", DeployOutcomeStatus::SUCCEEDED, "Component deployed successfully."),
          outcome("Account.Rating__c", DeployOutcomeStatus::FAILED, "Picklist value invalid"),
          outcome("Account", DeployOutcomeStatus::FAILED, sibling),
          outcome("Contact.Level__c", DeployOutcomeStatus::SUCCEEDED,
                  "Component deployed successfully.")));
  EXPECT_TRUE(result->package_evaluated);
}

// When two children are rejected, the object's message names the one that sorts first, Alpha
// before Zeta, adds "(and 1 more)" and quotes that child's reason.
TEST_F(SinglePackageTest, TwoRejectedChildrenNameTheSmallerOneAndCountTheRest) {
  const std::vector<ComparisonRow> rows{object("Account"), field("Account.Zeta__c"),
                                        field("Account.Alpha__c")};
  FakeDeployGateway gateway(
      single_package_components_rejected({{"CustomField", "Account.Zeta__c", "Zeta bad"},
                                          {"CustomField", "Account.Alpha__c", "Alpha bad"}},
                                         "Zeta bad; Alpha bad"));

  // Validate-only turns "Not deployed" into "Would not deploy".
  auto result = deploy(gateway, rows, DeployMode::VALIDATE_ONLY);

  ASSERT_TRUE(result);
  EXPECT_THAT(result->outcome_rows,
              ElementsAre(outcome("Account", DeployOutcomeStatus::FAILED,
                                  "Would not deploy: Salesforce deploys an object and its children "
                                  "as one component and rejected Account.Alpha__c (and 1 more): "
                                  "Alpha bad"),
                          outcome("Account.Zeta__c", DeployOutcomeStatus::FAILED, "Zeta bad"),
                          outcome("Account.Alpha__c", DeployOutcomeStatus::FAILED, "Alpha bad")));
}

// Four answer kinds are checked. All-or-nothing fails every other row with the rollback message.
// An unattributed answer appends its message to the unmatched text. A target refusal uses the
// target's message. A plain failure uses its message even for Broken. Only the last two leave the
// package unevaluated.
TEST_F(SinglePackageTest, FailuresWithoutTheirOwnRejectionReadByModeAndAnswer) {
  const std::string unmatched = "Component was not checked or deployed because the target's "
                                "response included failures that could not be matched to a "
                                "specific component. Something odd";
  const std::string unmatched_permission =
      "Permission container was not checked or deployed because the target's "
      "response included "
      "failures that could not be matched to a specific component. Something "
      "odd";
  struct Case {
    std::string what;
    DeployMode mode;
    std::expected<DeployReply, DeployError> answer;
    std::string other_row;
    std::string permission_row;
    bool evaluated;
  };
  const std::vector<ComponentRejection> own{{"ApexClass", "Broken", "Broken: line 1"}};
  const std::vector<Case> cases{
      {"all or nothing", DeployMode::ALL_OR_NOTHING,
       single_package_components_rejected(own, "Broken: line 1"),
       std::string("Deployment failed; no components were deployed "
                   "(transaction rolled back)."),
       "Deployment failed; no components were deployed (transaction rolled "
       "back).",
       true},
      {"unattributed", DeployMode::BEST_EFFORT,
       single_package_components_rejected(own, "Something odd", true), unmatched,
       unmatched_permission, true},
      {"target rejected", DeployMode::BEST_EFFORT,
       single_package_target_rejected("Org is locked", own), "Org is locked", "Org is locked",
       false},
      {"failed", DeployMode::BEST_EFFORT,
       std::unexpected(DeployError::failed("Salesforce metadata deployment was cancelled.")),
       "Salesforce metadata deployment was cancelled.",
       "Salesforce metadata deployment was cancelled.", false},
  };
  for (const Case& item : cases) {
    fs::remove_all(project());
    const std::vector<ComparisonRow> rows{apex_class("Broken"), apex_class("Fine")};
    FakeDeployGateway gateway(item.answer);
    const domain::PermissionSubject subject = domain::ApexClassSubject{"Fine"};

    auto result = deploy(gateway, rows, item.mode,
                         {planned(PermissionContainerKind::PermissionSet, "Ops",
                                  {{subject, domain::EnabledAccess{true}}})});

    ASSERT_TRUE(result) << item.what;
    // Broken keeps its own rejection text except in the plain failure case, where every row shares
    // the failure message.
    const std::string broken = item.what == "failed" ? item.other_row : "Broken: line 1";
    EXPECT_THAT(result->outcome_rows,
                ElementsAre(outcome("Broken", DeployOutcomeStatus::FAILED, broken),
                            outcome("Fine", DeployOutcomeStatus::FAILED, item.other_row)))
        << item.what;
    EXPECT_THAT(result->permission_rows,
                ElementsAre(AllOf(
                    Field(&domain::PermissionTransferRow::status, PermissionTransferStatus::FAILED),
                    Field(&domain::PermissionTransferRow::message, item.permission_row))))
        << item.what;
    EXPECT_EQ(result->package_evaluated, item.evaluated) << item.what;
  }
}

// A selected PermissionSet named Ops and a planned PermissionSet named Ops would write the same
// file, so the run is refused before any call.
TEST_F(SinglePackageTest, APlannedContainerMayNotOverwriteASelectedOne) {
  const std::vector<ComparisonRow> rows{
      row(type_named("PermissionSet"), "Ops", "permissionsets/Ops.permissionset-meta.xml")};
  FakeDeployGateway gateway(DeployReply{});

  auto collision = deploy(gateway, rows, DeployMode::BEST_EFFORT,
                          {planned(PermissionContainerKind::PermissionSet, "Ops")});
  ASSERT_FALSE(collision);
  EXPECT_EQ(collision.error(), "Permission container destination already "
                               "exists in the package workspace");
  EXPECT_EQ(gateway.calls, 0);

  fs::remove_all(project());
  // A planned Profile named Ops goes into a different folder, so it does not collide.
  EXPECT_TRUE(deploy(gateway, rows, DeployMode::BEST_EFFORT,
                     {planned(PermissionContainerKind::Profile, "Ops")}));
}

// A name that climbs out of its folder is refused with the generic packaging failure message.
TEST_F(SinglePackageTest, APlannedContainerNameMustBeAPlainStem) {
  FakeDeployGateway gateway(DeployReply{});
  auto refused = deploy(gateway, {}, DeployMode::BEST_EFFORT,
                        {planned(PermissionContainerKind::Profile, "../Admin")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Temporary permission deployment workspace, packaging, or deployment "
                             "failed. IllegalArgumentException");
}

// Breaking these rules is a logic_error, not a failed outcome: a namespaced field (ns__) may only
// come as TRACKING_ONLY, an unchanged row is named in the message, and a row given twice is
// refused.
TEST_F(SinglePackageTest, PreconditionsAreInvariantsOfTheCaller) {
  ComparisonRow managed = field("Account.ns__Field__c");
  FakeDeployGateway gateway(DeployReply{});
  EXPECT_THROW((void)deploy(gateway, {managed}, DeployMode::BEST_EFFORT), std::logic_error);

  managed.scope = DeployScope::TRACKING_ONLY;
  EXPECT_TRUE(deploy(gateway, {managed}, DeployMode::BEST_EFFORT));

  ComparisonRow unchanged = apex_class("Same");
  unchanged.change = ChangeKind::NO_CHANGE;
  try {
    (void)deploy(gateway, {unchanged}, DeployMode::BEST_EFFORT);
    FAIL() << "an unchanged row was deployed";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Same cannot be deployed as metadata: No metadata changes");
  }
  const ComparisonRow twice = apex_class("Twice");
  EXPECT_THROW((void)deploy(gateway, {twice, twice}, DeployMode::BEST_EFFORT), std::logic_error);
}

// Having a row with no outcome left to pair it with is treated as a broken invariant and throws.
TEST(MergeOutcomeRows, RunningOutOfOutcomesIsAnInvariant) {
  const ComparisonRow row{.snapshot = {.key = {MetadataType::ApexClass, "A"}}};
  EXPECT_THROW((void)merge_outcome_rows({row}, {}, {}), std::logic_error);
}

} // namespace
} // namespace quillmark::packaging
