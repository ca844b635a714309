// The lists and rows of the screens around a deployment: result rows, test candidates and
// permission containers with their preselection, and the flags and summary members that the
// pre-deploy and results screens compute when they are written.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/deploy_result_row_wire.h"
#include "protocol/pre_deploy_list_wire.h"
#include "protocol/workflow_state_wire.h"

namespace quillmark::protocol {
namespace deploy_state_wire_test {

using domain::ChangeKind;
using domain::PermissionContainerKind;
using domain::PermissionTransferStatus;
using metadata_types::MetadataType;
using packaging::DeployOutcomeStatus;
using permission_sync::ContainerPresence;
using workflow::PermissionContainerRef;

// Compact JSON text, so whole objects can be compared as strings, member order included.
std::string written(const json::Json& value) {
  return json::write_compact(value);
}

// Each outcome row writes its type name, name, change as `operation`, status and message, in that
// order; an empty message stays an empty string.
TEST(DeployStateWire, DeployResultRowsNameTypeOperationStatusAndMessage) {
  struct Case {
    packaging::DeployOutcomeRow row;
    std::string expected;
  };
  // The type is looked up by its catalogue name; the dereference assumes the catalogue knows
  // `PermissionSet`.
  const MetadataType permission_set = *metadata_types::metadata_type_from_name("PermissionSet");
  const MetadataType record = MetadataType::data_record(0);
  const std::vector<Case> cases = {
      {{.name = "Account.Tier__c",
        .type = MetadataType::CustomField,
        .message = "",
        .change = ChangeKind::ADD,
        .status = DeployOutcomeStatus::SUCCEEDED},
       R"({"metadataType":"CustomField","name":"Account.Tier__c","operation":"ADD",)"
       R"("status":"SUCCEEDED","message":""})"},
      {{.name = "Sales_Ops",
        .type = permission_set,
        .message = "Unknown user permission: ViewSetup",
        .change = ChangeKind::UPDATE,
        .status = DeployOutcomeStatus::FAILED},
       R"({"metadataType":"PermissionSet","name":"Sales_Ops","operation":"UPDATE",)"
       R"("status":"FAILED","message":"Unknown user permission: ViewSetup"})"},
      {{.name = "Gold",
        .type = record,
        .message = "Not deployed: the package failed.",
        .change = ChangeKind::NO_CHANGE,
        .status = DeployOutcomeStatus::NOT_ATTEMPTED},
       std::string(R"({"metadataType":")") +
           std::string(metadata_types::metadata_type_name(record)) +
           R"(","name":"Gold","operation":"NO_CHANGE","status":"NOT_ATTEMPTED",)"
           R"("message":"Not deployed: the package failed."})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(serialize_deploy_result_row(c.row)), c.expected) << c.row.name;
  }
}

// The grant text differs by subject kind: field access joins `Read` and `Edit` with a slash and
// writes `None` when neither is set; object access joins its set rights in a fixed order; enabled
// access writes `Enabled` or `Disabled`.
TEST(DeployStateWire, PermissionRowsNameTheirSubjectAndGrant) {
  struct Case {
    domain::PermissionSubject subject;
    domain::PermissionGrant grant;
    std::string permission;
    std::string name;
    std::string grant_text;
  };
  // Field and record-type subjects are named `object.member`, as in `Account.Tier__c` and
  // `Account.Partner`, while the other subjects use their single name.
  const std::vector<Case> cases = {
      {domain::FieldSubject{"Account", "Tier__c"},
       domain::FieldAccess{.readable = true, .editable = true}, "FIELD", "Account.Tier__c",
       "Read/Edit"},
      {domain::FieldSubject{"Account", "Tier__c"}, domain::FieldAccess{}, "FIELD",
       "Account.Tier__c", "None"},
      {domain::ObjectSubject{"Invoice__c"},
       domain::ObjectAccess{.allow_create = true, .allow_read = true, .view_all_records = true},
       "OBJECT", "Invoice__c", "Create/Read/View All"},
      {domain::ApexClassSubject{"InvoiceService"}, domain::EnabledAccess{.enabled = true},
       "APEX_CLASS", "InvoiceService", "Enabled"},
      {domain::ApexPageSubject{"InvoicePage"}, domain::EnabledAccess{}, "APEX_PAGE", "InvoicePage",
       "Disabled"},
      {domain::TabSubject{"Invoice__c"},
       domain::TabAccess{.visibility = domain::TabVisibility::Available}, "TAB", "Invoice__c",
       "Available"},
      {domain::RecordTypeSubject{"Account", "Partner"}, domain::RecordTypeAccess{.visible = true},
       "RECORD_TYPE", "Account.Partner", "Visible"},
  };
  for (const Case& c : cases) {
    // Only subject and grant vary, so any difference in the written text comes from those two
    // members.
    const domain::PermissionTransferRow row{.container = "Sales_Ops",
                                            .container_label = "Sales Ops",
                                            .kind = PermissionContainerKind::PermissionSet,
                                            .subject = c.subject,
                                            .grant = c.grant,
                                            .status = PermissionTransferStatus::UPDATED,
                                            .message = "Granted."};
    EXPECT_EQ(written(serialize_permission_transfer_row(row)),
              R"({"kind":"PERMISSION_SET","container":"Sales_Ops","containerLabel":"Sales Ops",)"
              R"("permission":")" +
                  c.permission + R"(","name":")" + c.name + R"(","grant":")" + c.grant_text +
                  R"(","status":"UPDATED","message":"Granted."})")
        << c.name << " " << c.grant_text;
  }
}

// The row's container kind and status come through as they are; a row that was never tried is
// written like any other.
TEST(DeployStateWire, PermissionRowsKeepKindAndStatus) {
  // Kind and status are written as their enum names, with no remapping, including `NOT_ATTEMPTED`
  // and `SKIPPED`.
  struct Case {
    PermissionContainerKind kind;
    PermissionTransferStatus status;
    std::string kind_name;
    std::string status_name;
  };
  const std::vector<Case> cases = {
      {PermissionContainerKind::Profile, PermissionTransferStatus::NOT_ATTEMPTED, "PROFILE",
       "NOT_ATTEMPTED"},
      {PermissionContainerKind::Profile, PermissionTransferStatus::SKIPPED, "PROFILE", "SKIPPED"},
      {PermissionContainerKind::PermissionSet, PermissionTransferStatus::FAILED, "PERMISSION_SET",
       "FAILED"},
  };
  for (const Case& c : cases) {
    const domain::PermissionTransferRow row{.container = "Admin",
                                            .container_label = "System Administrator",
                                            .kind = c.kind,
                                            .subject = domain::ObjectSubject{"Invoice__c"},
                                            .grant = domain::ObjectAccess{.allow_read = true},
                                            .status = c.status,
                                            .message = "Not sent: the batch failed."};
    // An object grant with only read access writes `Read`, the same text for every kind and
    // status.
    EXPECT_EQ(written(serialize_permission_transfer_row(row)),
              R"({"kind":")" + c.kind_name +
                  R"(","container":"Admin","containerLabel":"System Administrator",)"
                  R"("permission":"OBJECT","name":"Invoice__c","grant":"Read","status":")" +
                  c.status_name + R"(","message":"Not sent: the batch failed."})")
        << c.status_name;
  }
}

TEST(DeployStateWire, TestCandidatesKeepOriginAndTheStoredFlag) {
  // An unset `preselected` is written as false; a stored true is written as it is, together with
  // the candidate's origin.
  EXPECT_EQ(written(serialize_test_candidate(
                {.name = "InvoiceTest", .origin = app_ports::TestCandidateOrigin::SESSION})),
            R"({"name":"InvoiceTest","origin":"SESSION","preselected":false})");
  EXPECT_EQ(written(serialize_test_candidate({.name = "OrgWideTest",
                                              .origin = app_ports::TestCandidateOrigin::TARGET,
                                              .preselected = true})),
            R"({"name":"OrgWideTest","origin":"TARGET","preselected":true})");
}

// Builds an existing container option labelled `Label`; a blocked option gets a block reason and a
// selectable one gets none, matching how real options pair those two members.
app_ports::FlsContainerOption deploy_state_wire_option(PermissionContainerKind kind,
                                                       std::string name, bool selectable) {
  return {.api_name = std::move(name),
          .label = "Label",
          .block_reason =
              selectable ? std::nullopt : std::optional<std::string>("Blocked for the test."),
          .kind = kind,
          .presence = ContainerPresence::EXISTING,
          .selectable = selectable};
}

// With no preselection (`nullopt`) every selectable container is preselected; with a set, a
// container is preselected only when it is selectable and its kind and exact, case-sensitive name
// are in the set.
TEST(DeployStateWire, AContainerIsPreselectedOnlyWhenSelectableAndNamed) {
  const std::set<PermissionContainerRef> names = {
      {PermissionContainerKind::PermissionSet, "Sales_Ops"},
      {PermissionContainerKind::Profile, "Admin"},
  };
  struct Case {
    const char* what;
    app_ports::FlsContainerOption option;
    ContainerPreselection preselection;
    bool expected;
  };
  // An empty set is not the same as `nullopt`: it names nothing, so nothing is preselected.
  const std::vector<Case> cases = {
      {"no preselection: a selectable container",
       deploy_state_wire_option(PermissionContainerKind::PermissionSet, "Any", true), std::nullopt,
       true},
      {"no preselection: a blocked container",
       deploy_state_wire_option(PermissionContainerKind::Profile, "Any", false), std::nullopt,
       false},
      {"named and selectable",
       deploy_state_wire_option(PermissionContainerKind::PermissionSet, "Sales_Ops", true), names,
       true},
      {"named profile that is blocked",
       deploy_state_wire_option(PermissionContainerKind::Profile, "Admin", false), names, false},
      {"the name in another case",
       deploy_state_wire_option(PermissionContainerKind::PermissionSet, "sales_ops", true), names,
       false},
      {"the name under the other kind",
       deploy_state_wire_option(PermissionContainerKind::Profile, "Sales_Ops", true), names, false},
      {"selectable but not named",
       deploy_state_wire_option(PermissionContainerKind::PermissionSet, "Support", true), names,
       false},
      {"an empty preselection names nothing",
       deploy_state_wire_option(PermissionContainerKind::PermissionSet, "Sales_Ops", true),
       std::set<PermissionContainerRef>{}, false},
  };
  for (const Case& c : cases) {
    // The free function and the serializer's `preselected` member must agree for every case.
    EXPECT_EQ(is_container_preselected(c.option, c.preselection), c.expected) << c.what;
    EXPECT_EQ(serialize_fls_container_option(c.option, c.preselection)["preselected"], c.expected)
        << c.what;
  }
}

// The written order starts with `kind` even though `api_name` comes first in the struct, and a
// blocked option carries its reason as text.
TEST(DeployStateWire, AContainerOptionWritesEveryMemberInOrder) {
  const app_ports::FlsContainerOption blocked{.api_name = "Partner_Access",
                                              .label = "Partner Access",
                                              .block_reason = "The target has no Partner licence.",
                                              .kind = PermissionContainerKind::PermissionSet,
                                              .presence = ContainerPresence::NEW,
                                              .selectable = false};
  EXPECT_EQ(written(serialize_fls_container_option(blocked, std::nullopt)),
            R"({"kind":"PERMISSION_SET","apiName":"Partner_Access","label":"Partner Access",)"
            R"("presence":"NEW","selectable":false,)"
            R"("blockReason":"The target has no Partner licence.","preselected":false})");
}

// A comparison with an org or a git target, one deployable Apex row (which carries a permission
// subject), one Flow row (which carries none) and one records row (which needs Best Effort).
struct DeployStateWireSession {
  // Defaults describe a non-production org target named `uat` that does not allow Best Effort on
  // production; tests override only what they vary.
  domain::Endpoint target = domain::AuthorizedOrg{.alias = "uat"};
  comparison::TargetOrgClass target_class = comparison::TargetOrgClass::NonProduction;
  bool allow_best_effort_on_production = false;

  // Each call builds a new session numbered 5 with the three rows, a null workspace, and a release
  // callback that reports no error.
  std::shared_ptr<comparison::ComparisonSession> make() const {
    const std::vector<domain::ComparisonRow> rows = {
        {.snapshot = {.key = {MetadataType::ApexClass, "Invoice"}},
         .deployable = true,
         .change = ChangeKind::UPDATE},
        {.snapshot = {.key = {MetadataType::Flow, "Route"}},
         .deployable = true,
         .change = ChangeKind::ADD},
        {.snapshot = {.key = {MetadataType::data_record(0), "Gold"}},
         .deployable = true,
         .change = ChangeKind::ADD,
         .scope = domain::DeployScope::RECORDS},
    };
    return std::make_shared<comparison::ComparisonSession>(
        comparison::ComparisonContents{.session_number = 5,
                                       .source_side = domain::AuthorizedOrg{.alias = "dev"},
                                       .target_side = target,
                                       .rows = rows,
                                       .target_org_class = target_class,
                                       .allow_best_effort_on_production =
                                           allow_best_effort_on_production},
        comparison::WorkspaceRelease{nullptr,
                                     [] { return std::optional<app_ports::WorkflowError>(); }});
  }
};

// These keys match the three rows of the session, so a selection made from them names real rows.
const metadata_types::ComponentKey kDeployStateWireApex{MetadataType::ApexClass, "Invoice"};
const metadata_types::ComponentKey kDeployStateWireFlow{MetadataType::Flow, "Route"};
const metadata_types::ComponentKey kDeployStateWireRecord{MetadataType::data_record(0), "Gold"};

// Wraps one state's content in a workflow state and writes it as the client would receive it.
json::Json deploy_state_wire_object(workflow::StateContent content) {
  return serialize_workflow_state(workflow::WorkflowState{std::move(content)});
}

// The repository folder `crm` and the branch `release` become the git side's label `crm@release`.
domain::Endpoint deploy_state_wire_git_target() {
  domain::GitEndpoint git;
  git.path = "/work/repos/crm";
  git.branch.name = "release";
  return git;
}

// The flags follow the selected set, never the whole session, and the target's Best Effort
// rule follows the session's settings.
TEST(DeployStateWire, TheTestScreenComputesItsFlagsOverTheSelection) {
  // Per the cases: Apex adds permission subjects; the records row requires Best Effort; a
  // production target allows it only when the session permits Best Effort on production; and the
  // git target allows it in no case here, even with that setting on.
  struct Case {
    const char* what;
    DeployStateWireSession session;
    workflow::ComponentKeySet selected;
    bool allows_best_effort;
    bool requires_best_effort;
    bool carries_subjects;
  };
  const DeployStateWireSession production{.target = domain::AuthorizedOrg{.alias = "prod"},
                                          .target_class = comparison::TargetOrgClass::Production};
  // A copy of the production session with the per-session allowance switched on.
  DeployStateWireSession allowed_production = production;
  allowed_production.allow_best_effort_on_production = true;
  // The git session sets the production allowance too, so its false `targetAllowsBestEffort`
  // cannot come from that setting.
  const DeployStateWireSession git{.target = deploy_state_wire_git_target(),
                                   .target_class = comparison::TargetOrgClass::Unconfirmed,
                                   .allow_best_effort_on_production = true};
  const std::vector<Case> cases = {
      {"the Apex row alone", {}, {kDeployStateWireApex}, true, false, true},
      {"the Flow row alone", {}, {kDeployStateWireFlow}, true, false, false},
      {"the records row among others",
       {},
       {kDeployStateWireFlow, kDeployStateWireRecord},
       true,
       true,
       false},
      {"nothing selected", {}, {}, true, false, false},
      {"a production target", production, {kDeployStateWireApex}, false, false, true},
      {"a production target allowed at comparison", allowed_production, {}, true, false, false},
      {"a git target", git, {kDeployStateWireRecord}, false, true, false},
  };
  for (const Case& c : cases) {
    const json::Json state = deploy_state_wire_object(
        workflow::SelectingTestsState{.session = c.session.make(),
                                      .selected = c.selected,
                                      .fls_mode = domain::FlsMode::NONE,
                                      .deploy_mode = domain::DeployMode::BEST_EFFORT,
                                      .scenario_deploy_mode = {}});
    EXPECT_EQ(state["targetAllowsBestEffort"], c.allows_best_effort) << c.what;
    EXPECT_EQ(state["selectionRequiresBestEffort"], c.requires_best_effort) << c.what;
    EXPECT_EQ(state["selectionCarriesPermissionSubjects"], c.carries_subjects) << c.what;
    // `selectedCount` is the size of the selected set, so it is 0 when nothing is selected.
    EXPECT_EQ(state["selectedCount"], c.selected.size()) << c.what;
  }
}

// Collects member names in written order, so the equality below checks both which members appear
// and their order.
std::vector<std::string> deploy_state_wire_keys(const json::Json& object) {
  std::vector<std::string> keys;
  for (auto member = object.begin(); member != object.end(); ++member) {
    keys.push_back(member.key());
  }
  return keys;
}

// Each screen writes exactly its listed members in that order; a member added to, moved within or
// removed from a screen fails this test.
TEST(DeployStateWire, EachScreenHasExactlyItsMembersInOrder) {
  // One git-target session is shared by all the session screens.
  const auto session = DeployStateWireSession{.target = deploy_state_wire_git_target()}.make();
  struct Case {
    workflow::StateContent state;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {workflow::SelectingTestsState{.session = session,
                                     .selected = {},
                                     .fls_mode = domain::FlsMode::NONE,
                                     .deploy_mode = domain::DeployMode::BEST_EFFORT,
                                     .scenario_deploy_mode = {}},
       {"kind", "sessionId", "sourceAlias", "targetAlias", "target", "flsMode", "selectedCount",
        "candidates", "scenarioDeployMode", "targetAllowsBestEffort", "selectionRequiresBestEffort",
        "selectionCarriesPermissionSubjects"}},
      {workflow::SelectingFlsContainersState{.session = session,
                                             .selected = {},
                                             .fls_mode = domain::FlsMode::NONE,
                                             .deploy_mode = domain::DeployMode::BEST_EFFORT,
                                             .scenario_unmatched_containers = {},
                                             .apex_tests = {},
                                             .scenario_deploy_mode = {}},
       {"kind", "sessionId", "sourceAlias", "targetAlias", "target", "selected", "flsMode",
        "containers", "scenarioUnmatchedContainers", "scenarioDeployMode", "targetAllowsBestEffort",
        "selectionRequiresBestEffort"}},
      {workflow::DeployingState{.session = session,
                                .selected = {},
                                .fls_mode = domain::FlsMode::NONE,
                                .deploy_mode = domain::DeployMode::BEST_EFFORT,
                                .apex_tests = {}},
       {"kind", "sessionId", "sourceAlias", "targetAlias", "selected", "flsMode", "deployMode"}},
      {workflow::QuickDeployingState{}, {"kind", "targetAlias"}},
      {workflow::ResultsState{}, {"kind", "summary"}},
      {workflow::ErrorState{}, {"kind", "message", "details"}},
  };
  for (const Case& c : cases) {
    const json::Json state = deploy_state_wire_object(c.state);
    EXPECT_EQ(deploy_state_wire_keys(state), c.keys) << written(state);
  }
  // The results summary has seven members in this order, also when the run result is empty.
  EXPECT_EQ(
      deploy_state_wire_keys(deploy_state_wire_object(workflow::ResultsState{})["summary"]),
      (std::vector<std::string>{"fieldResults", "flsResults", "sanitizedDetails", "deployMode",
                                "testsSummary", "quickDeployAvailable", "quickDeploy"}));
}

// A git target's side labels are the repository folder and the branch.
TEST(DeployStateWire, TheDeployingScreenNamesBothSidesWithoutTheTarget) {
  // Builds a validate-only deploying state with additive FLS and one Apex test, so the check below
  // covers the side labels and the selection.
  const json::Json state = deploy_state_wire_object(workflow::DeployingState{
      .session = DeployStateWireSession{.target = deploy_state_wire_git_target()}.make(),
      .selected = {kDeployStateWireRecord, kDeployStateWireApex},
      .fls_mode = domain::FlsMode::ADDITIVE,
      .deploy_mode = domain::DeployMode::VALIDATE_ONLY,
      .apex_tests = std::vector<std::string>{"InvoiceTest"}});
  EXPECT_EQ(state["sourceAlias"], "dev");
  // For a git target, `targetAlias` is the last folder of the repository path joined to the branch
  // with `@`.
  EXPECT_EQ(state["targetAlias"], "crm@release");
  // The selection was given as the record and then Apex, but Apex is written first, so the written
  // order is not the order given.
  EXPECT_EQ(written(state["selected"]),
            std::string(R"([{"metadataType":"ApexClass","name":"Invoice"},)") +
                R"({"metadataType":")" +
                std::string(metadata_types::metadata_type_name(MetadataType::data_record(0))) +
                R"(","name":"Gold"}])");
}

// The container screen passes its scenario's containers to every option.
TEST(DeployStateWire, TheContainerScreenPreselectsTheScenariosContainers) {
  // Builds the container screen with two selectable permission sets and a blocked profile, varying
  // only the scenario's preselection.
  const auto state = [](std::optional<std::set<PermissionContainerRef>> scenario) {
    return deploy_state_wire_object(workflow::SelectingFlsContainersState{
        .session = DeployStateWireSession{}.make(),
        .selected = {kDeployStateWireApex},
        .fls_mode = domain::FlsMode::ALL,
        .deploy_mode = domain::DeployMode::BEST_EFFORT,
        .containers = {deploy_state_wire_option(PermissionContainerKind::PermissionSet, "Support",
                                                true),
                       deploy_state_wire_option(PermissionContainerKind::PermissionSet, "Sales_Ops",
                                                true),
                       deploy_state_wire_option(PermissionContainerKind::Profile, "Admin", false)},
        .scenario_containers = std::move(scenario),
        .scenario_unmatched_containers = {"PermissionSet:Gone"},
        .apex_tests = {},
        .scenario_deploy_mode = {}});
  };
  const auto preselected = [](const json::Json& object) {
    std::vector<bool> flags;
    for (const json::Json& container : object["containers"]) {
      flags.push_back(container["preselected"].get<bool>());
    }
    return flags;
  };
  // With no scenario both selectable sets are preselected; with the scenario only `Sales_Ops` is,
  // because `Support` is not named and `Admin` is named but blocked.
  EXPECT_EQ(preselected(state(std::nullopt)), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(preselected(state(std::set<PermissionContainerRef>{
                {PermissionContainerKind::PermissionSet, "Sales_Ops"},
                {PermissionContainerKind::Profile, "Admin"}})),
            (std::vector<bool>{false, true, false}));
}

// The summary's members come from the run's result: rows in the order the run left them,
// counts even when nothing failed, and a quick deploy offered exactly for a kept validation.
TEST(DeployStateWire, TheResultsSummaryFollowsTheRunsResult) {
  // The run result has two outcome rows in an order no sort would produce, so a sorted output
  // would fail the checks below.
  deploy_run::DeployRunResult result;
  result.outcome_rows = {
      {.name = "Zeta",
       .type = MetadataType::ApexClass,
       .message = "",
       .change = ChangeKind::ADD,
       .status = DeployOutcomeStatus::SUCCEEDED},
      {.name = "Account.Tier__c",
       .type = MetadataType::CustomField,
       .message = "Field in use.",
       .change = ChangeKind::UPDATE,
       .status = DeployOutcomeStatus::FAILED},
  };
  // The summary text is written to `sanitizedDetails` unchanged, including its trailing space.
  result.summary = "Apex Class Zeta [SUCCEEDED]: ";
  const auto summary = [](const deploy_run::DeployRunResult& run) {
    return deploy_state_wire_object(workflow::ResultsState{run})["summary"];
  };

  json::Json written_summary = summary(result);
  // The rows keep the run's order: `Zeta` stays ahead of `Account.Tier__c`.
  ASSERT_EQ(written_summary["fieldResults"].size(), 2u);
  EXPECT_EQ(written_summary["fieldResults"][0]["name"], "Zeta");
  EXPECT_EQ(written_summary["fieldResults"][1]["name"], "Account.Tier__c");
  EXPECT_EQ(written(written_summary["flsResults"]), "[]");
  EXPECT_EQ(written_summary["sanitizedDetails"], "Apex Class Zeta [SUCCEEDED]: ");
  // Without test counts `testsSummary` is null, and `quickDeployAvailable` is false with no kept
  // validation.
  EXPECT_TRUE(written_summary["testsSummary"].is_null());
  EXPECT_EQ(written_summary["quickDeployAvailable"], false);

  result.test_counts = packaging::DeployTestCounts{.run = 0, .failed = 0};
  // Counts that show no test was run still write null, not an object of zeros.
  EXPECT_TRUE(summary(result)["testsSummary"].is_null()) << "a deployment that ran no tests";
  result.test_counts = packaging::DeployTestCounts{.run = 12, .failed = 0};
  // Once tests have run, the counts are written even when none failed.
  EXPECT_EQ(written(summary(result)["testsSummary"]), R"({"run":12,"failed":0})");

  // A quick deploy that was itself performed offers none unless a validation is kept, and a
  // kept validation is offered whatever the deploy mode says.
  result.quick_deploy_performed = true;
  written_summary = summary(result);
  // `quickDeploy` reflects that a quick deploy was performed, but it does not make another one
  // available.
  EXPECT_EQ(written_summary["quickDeploy"], true);
  EXPECT_EQ(written_summary["quickDeployAvailable"], false);
  // Keeping a validation makes the quick deploy available, even though the deploy mode is Best
  // Effort rather than validate-only.
  result.validated_deployment = packaging::ValidatedDeployment{
      .job_id = "0Af000000000001AAA", .target_alias = "uat", .component_count = 2};
  result.deploy_mode = domain::DeployMode::BEST_EFFORT;
  EXPECT_EQ(summary(result)["quickDeployAvailable"], true);
}

// The findings are numbered in list order and keep only record Ids the client can open; the
// screen is fixable when any finding is; the base URL is the checked instance URL without its
// trailing slashes, and null wherever the client could not open records.
TEST(DeployStateWire, TheTargetHealthScreenNumbersItsFindingsAndNamesWhereRecordsOpen) {
  // The finding's `kind` and its `fixable` flag are independent: this one is of kind `unfixable`
  // and is still marked fixable, and the screen trusts the flag.
  bundle_transfer::TargetFinding fixable;
  fixable.kind = bundle_transfer::FindingKind::unfixable;
  fixable.object = "PricebookEntry";
  fixable.label = "Kit / Retail";
  fixable.bundles = {"Kit", "Pro"};
  fixable.problem = "It points at a record the target no longer has.";
  fixable.fix = "Delete it in the target.";
  fixable.fixable = true;
  // Of the four ids, only the 18- and 15-character alphanumeric ones are kept; the 16-character id
  // and the one with a hyphen are dropped.
  fixable.record_ids = {"01u000000000001AAA", "01u0000000000001", "01u-00000000001",
                        "01u000000000001"};
  bundle_transfer::TargetFinding duplicate = fixable;
  duplicate.kind = bundle_transfer::FindingKind::duplicate;
  duplicate.fixable = false;
  // The duplicate's only id is not a record id, so it is written as an empty array.
  duplicate.record_ids = {"not-an-id"};
  // Builds the health screen for a list of findings toward a given target, with three dependents
  // and one fix refusal.
  const auto findings = [&](std::vector<bundle_transfer::TargetFinding> list,
                            domain::Endpoint target) {
    return deploy_state_wire_object(
        workflow::TargetHealthState{.session = DeployStateWireSession{.target = target}.make(),
                                    .selected = {},
                                    .fls_mode = domain::FlsMode::NONE,
                                    .deploy_mode = domain::DeployMode::BEST_EFFORT,
                                    .findings = std::move(list),
                                    .dependents = 3,
                                    .fix_refusals = {"Kit / Retail: gone"}});
  };
  domain::AuthorizedOrg org{.alias = "uat"};
  // The two trailing slashes are stripped from the instance URL when the base URL is written.
  org.instance_url = "https://uat.my.salesforce.com//";
  // The duplicate is listed first, so it gets index 0 and the fixable finding index 1, following
  // list order.
  const json::Json state = findings({duplicate, fixable}, org);
  EXPECT_EQ(deploy_state_wire_keys(state),
            (std::vector<std::string>{"kind", "sessionId", "sourceAlias", "targetAlias", "target",
                                      "selected", "flsMode", "deployMode", "findings", "dependents",
                                      "fixable", "fixRefusals", "targetAllowsBestEffort",
                                      "selectionRequiresBestEffort", "targetBaseUrl"}));
  EXPECT_EQ(written(state["findings"][1]),
            R"({"index":1,"kind":"unfixable","object":"PricebookEntry","label":"Kit / Retail",)"
            R"("bundles":["Kit","Pro"],"problem":"It points at a record the target no longer )"
            R"(has.","fix":"Delete it in the target.","fixable":true,)"
            R"("recordIds":["01u000000000001AAA","01u000000000001"]})");
  EXPECT_EQ(state["findings"][0]["index"], 0);
  EXPECT_EQ(state["findings"][0]["kind"], "duplicate");
  EXPECT_EQ(written(state["findings"][0]["recordIds"]), "[]");
  // The screen is fixable because one of its findings is.
  EXPECT_EQ(state["fixable"], true);
  EXPECT_EQ(state["dependents"], 3);
  EXPECT_EQ(state["targetBaseUrl"], "https://uat.my.salesforce.com");

  // With only the unfixable duplicate, the screen is not fixable; with no findings, it writes an
  // empty array and false.
  EXPECT_EQ(findings({duplicate}, org)["fixable"], false);
  const json::Json empty = findings({}, org);
  EXPECT_EQ(written(empty["findings"]), "[]");
  EXPECT_EQ(empty["fixable"], false);
  domain::AuthorizedOrg plain_http = org;
  plain_http.instance_url = "http://uat.my.salesforce.com";
  // An `http` instance URL, an org without an instance URL, and a git target each write a null
  // `targetBaseUrl`.
  EXPECT_TRUE(findings({}, plain_http)["targetBaseUrl"].is_null());
  EXPECT_TRUE(findings({}, domain::AuthorizedOrg{.alias = "uat"})["targetBaseUrl"].is_null());
  EXPECT_TRUE(findings({}, deploy_state_wire_git_target())["targetBaseUrl"].is_null());
}

} // namespace deploy_state_wire_test
} // namespace quillmark::protocol
