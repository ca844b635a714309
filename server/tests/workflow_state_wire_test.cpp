// The screens from the comparison on, as far as their snapshots hold them, and the error
// screen: kind first, members in their order, null for what is missing; the state object
// inside the envelope keeps "activeOperation" last.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dispatch/state_notifications.h"
#include "json/json.h"
#include "protocol/workflow_state_wire.h"

namespace quillmark::protocol {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using workflow::WorkflowState;

// A comparison session with only its number set, and a workspace release whose callback returns an
// empty optional WorkflowError. Sides, rows and warnings are left empty. The byte-for-byte cases
// show what that looks like on the wire: empty aliases, an empty org target, and "sessionId" equal
// to id.
std::shared_ptr<comparison::ComparisonSession> session(std::uint64_t id) {
  return std::make_shared<comparison::ComparisonSession>(
      comparison::ComparisonContents{.session_number = id},
      comparison::WorkspaceRelease{nullptr,
                                   [] { return std::optional<app_ports::WorkflowError>(); }});
}

// An authorized org with the given alias and a fixed username and org id. The written org object
// holds only alias, username and orgId followed by "kind":"org", so the empty members never show.
domain::AuthorizedOrg workflow_state_wire_org(std::string alias) {
  return domain::AuthorizedOrg{.alias = std::move(alias),
                               .username = "admin@example.com",
                               .org_id = "00D000000000001EAA",
                               .instance_url = {},
                               .connected_status = {},
                               .instance_api_version = {},
                               .listing_group = {}};
}

// A screen after a comparison with its session and every other member at its default.
template <class State>
State after_comparison(std::uint64_t id) {
  // Default members plus a session. Reviewing and deploying screens throw logic_error when written
  // without one, so even the kind-only test builds these screens this way.
  State state;
  state.session = session(id);
  return state;
}

// Wraps one screen's content in a WorkflowState and writes it as compact text, so member order and
// escaping show in the comparison.
std::string workflow_state_wire_written(workflow::StateContent content) {
  // The compact writer puts no spaces between members, which is the form every expected text below
  // uses.
  return json::write_compact(serialize_workflow_state(WorkflowState{std::move(content)}));
}

// Keys whose set order differs from the order they are written in below.
const workflow::ComponentKeySet kSelected = {
    {MetadataType::ApexClass, "Zeta"},
    {MetadataType::CustomField, "Account.b__c"},
    {MetadataType::CustomField, "Account.B__c"},
};
// The keys in the order the writer is expected to list them. That is kSelected's set order, with
// both CustomField keys first and "Account.B__c" before "Account.b__c", not the order of the
// initializer above. Several byte cases splice this text in whole.
constexpr const char* kSelectedJson = R"([{"metadataType":"CustomField","name":"Account.B__c"},)"
                                      R"({"metadataType":"CustomField","name":"Account.b__c"},)"
                                      R"({"metadataType":"ApexClass","name":"Zeta"}])";

// The review writes the rows it holds (not the session's), the session's warnings and the
// scenario's preselection; the Best Effort flags read the whole session.
TEST(WorkflowStateWire, ReviewCarriesRowsWarningsAndTheScenario) {
  // A data record row with RECORDS scope. It is in the session's rows but not in the review's, yet
  // it is what makes selectionRequiresBestEffort true below.
  domain::ComparisonRow record{.snapshot = {.key = {MetadataType::data_record(0), "Gold"}},
                               .deployable = true,
                               .change = domain::ChangeKind::ADD,
                               .scope = domain::DeployScope::RECORDS};
  // The Apex class row, the only one the review itself holds, and so the only difference written.
  domain::ComparisonRow apex{.snapshot = {.key = {MetadataType::ApexClass, "Invoice"}},
                             .deployable = true,
                             .change = domain::ChangeKind::UPDATE};
  // Both rows, named sides, one dependency warning and a production target class, so the Best
  // Effort flags have something to read.
  const auto reviewed = std::make_shared<comparison::ComparisonSession>(
      comparison::ComparisonContents{.session_number = 4,
                                     .source_side = workflow_state_wire_org("dev"),
                                     .target_side = workflow_state_wire_org("prod"),
                                     .rows = {apex, record},
                                     .dependency_warnings = {"Flow Route could not be read."},
                                     .target_org_class = comparison::TargetOrgClass::Production},
      comparison::WorkspaceRelease{nullptr,
                                   [] { return std::optional<app_ports::WorkflowError>(); }});
  // The review holds only the Apex row of the two in its session. Its preselection leaves fls_mode
  // empty, which must be written as null, and carries one unmatched key text.
  workflow::ReviewingState review{.session = reviewed,
                                  .error_message = {},
                                  .rows = {apex},
                                  .scenario_preselection = workflow::ScenarioPreselection{
                                      .selected = {{MetadataType::ApexClass, "Invoice"}},
                                      .fls_mode = {},
                                      .deploy_mode = domain::DeployMode::VALIDATE_ONLY,
                                      .unmatched = {"ApexClass:Gone"}}};
  // Parsed back into a Json so members are checked by name; member order belongs to the
  // byte-for-byte test.
  const json::Json state = *json::parse_json(workflow_state_wire_written(review));
  // The aliases come from the session's source and target sides, and the target object repeats the
  // target alias.
  EXPECT_EQ(state["sourceAlias"], "dev");
  EXPECT_EQ(state["targetAlias"], "prod");
  EXPECT_EQ(state["target"]["alias"], "prod");
  // One entry although the session has two rows, since differences are read from the review's own
  // rows.
  ASSERT_EQ(state["differences"].size(), 1u);
  EXPECT_EQ(state["differences"][0]["name"], "Invoice");
  EXPECT_EQ(state["differences"][0]["opensTestScreen"], true);
  EXPECT_EQ(json::write_compact(state["dependencyWarnings"]),
            R"(["Flow Route could not be read."])");
  // The preselection is written in the order selected, flsMode, deployMode, unmatched, with the
  // selection as key objects.
  EXPECT_EQ(json::write_compact(state["scenarioPreselection"]),
            R"({"selected":[{"metadataType":"ApexClass","name":"Invoice"}],"flsMode":null,)"
            R"("deployMode":"VALIDATE_ONLY","unmatched":["ApexClass:Gone"]})");
  // A production target refuses Best Effort unless the comparison allowed it; the records row
  // of the session needs it even though the review shows only the Apex row.
  EXPECT_EQ(state["targetAllowsBestEffort"], false);
  EXPECT_EQ(state["selectionRequiresBestEffort"], true);
}

// Each remaining screen is written whole and compared as text, so member order, the placement of
// nulls, and the formatting of numbers and strings are all pinned.
TEST(WorkflowStateWire, EveryOtherKindIsWrittenByteForByte) {
  // One screen: a label printed on failure, the content, and the exact compact text.
  struct Case {
    const char* name;
    workflow::StateContent state;
    // The full expected text; several cases build it by splicing kSelectedJson between literal
    // pieces.
    std::string expected;
  };
  // Manifest names come out sorted ({"b","A"} gives ["A","b"]). A git branch with a remote writes
  // "kind":"remote" and null for its empty base. A default review writes null errorMessage and
  // scenarioPreselection and targetAllowsBestEffort true. selectingTests writes "selectedCount":3
  // instead of the keys. In the containers screen, "preselected" is not an input member, yet it is
  // written true for the selectable Sales_Ops and false for the blocked Admin, and apex_tests is
  // not written. targetHealth writes dependents 18446744073709551615, the largest 64-bit unsigned
  // value, digit for digit.
  const std::vector<Case> cases = {
      {"comparing: both endpoints and the manifest",
       workflow::ComparingState{.source = workflow_state_wire_org("dev"),
                                .target = domain::GitEndpoint{.path = "/repo",
                                                              .branch = {.name = "main",
                                                                         .remote = "origin",
                                                                         .base = {},
                                                                         .is_current = false,
                                                                         .create = false}},
                                .manifest = {{MetadataType::Flow, {"b", "A"}}}},
       R"({"kind":"comparing",)"
       R"("source":{"alias":"dev","username":"admin@example.com","orgId":"00D000000000001EAA","kind":"org"},)"
       R"("target":{"kind":"git","path":"/repo","branch":{"name":"main","kind":"remote","isCurrent":false,"created":false,"base":null,"remote":"origin"}},)"
       R"("manifest":{"Flow":["A","b"]}})"},
      {"reviewing without an error", after_comparison<workflow::ReviewingState>(7),
       R"({"kind":"reviewing","sessionId":7,"sourceAlias":"","targetAlias":"",)"
       R"("target":{"alias":"","username":"","orgId":"","kind":"org"},"differences":[],)"
       R"("errorMessage":null,"dependencyWarnings":[],"scenarioPreselection":null,)"
       R"("targetAllowsBestEffort":true,"selectionRequiresBestEffort":false})"},
      {"reviewing with an error",
       workflow::ReviewingState{.session = session(8), .error_message = "Deploy failed."},
       R"({"kind":"reviewing","sessionId":8,"sourceAlias":"","targetAlias":"",)"
       R"("target":{"alias":"","username":"","orgId":"","kind":"org"},"differences":[],)"
       R"("errorMessage":"Deploy failed.","dependencyWarnings":[],"scenarioPreselection":null,)"
       R"("targetAllowsBestEffort":true,"selectionRequiresBestEffort":false})"},
      {"selecting tests: a count, not the keys; candidates in list order",
       workflow::SelectingTestsState{
           .session = session(9),
           .selected = kSelected,
           .fls_mode = domain::FlsMode::ADDITIVE,
           .deploy_mode = domain::DeployMode::ALL_OR_NOTHING,
           .scenario_deploy_mode = {},
           .candidates = {{.name = "OrderTest",
                           .origin = app_ports::TestCandidateOrigin::SESSION,
                           .preselected = true},
                          {.name = "AccountTest",
                           .origin = app_ports::TestCandidateOrigin::TARGET,
                           .preselected = false}}},
       R"({"kind":"selectingTests","sessionId":9,"sourceAlias":"","targetAlias":"",)"
       R"("target":{"alias":"","username":"","orgId":"","kind":"org"},)"
       R"("flsMode":"ADDITIVE","selectedCount":3,)"
       R"("candidates":[{"name":"OrderTest","origin":"SESSION","preselected":true},)"
       R"({"name":"AccountTest","origin":"TARGET","preselected":false}],)"
       R"("scenarioDeployMode":null,"targetAllowsBestEffort":true,)"
       R"("selectionRequiresBestEffort":false,"selectionCarriesPermissionSubjects":false})"},
      {"selecting permission containers with a scenario's deploy mode",
       workflow::SelectingFlsContainersState{
           .session = session(10),
           .selected = kSelected,
           .fls_mode = domain::FlsMode::ALL,
           .deploy_mode = domain::DeployMode::BEST_EFFORT,
           .containers = {{.api_name = "Sales_Ops",
                           .label = "Sales Ops",
                           .block_reason = {},
                           .kind = domain::PermissionContainerKind::PermissionSet,
                           .presence = permission_sync::ContainerPresence::NEW,
                           .selectable = true},
                          {.api_name = "Admin",
                           .label = "System Administrator",
                           .block_reason = "Profiles are not created by the permission transfer.",
                           .kind = domain::PermissionContainerKind::Profile,
                           .presence = permission_sync::ContainerPresence::EXISTING,
                           .selectable = false}},
           .scenario_containers = {},
           .scenario_unmatched_containers = {"Sales Ops", "Admin"},
           .apex_tests = std::vector<std::string>{"KeptOnServer"},
           .scenario_deploy_mode = domain::DeployMode::VALIDATE_ONLY},
       std::string(R"({"kind":"selectingFlsContainers","sessionId":10,"sourceAlias":"",)"
                   R"("targetAlias":"","target":{"alias":"","username":"","orgId":"",)"
                   R"("kind":"org"},"selected":)") +
           kSelectedJson +
           R"(,"flsMode":"ALL","containers":[)"
           R"({"kind":"PERMISSION_SET","apiName":"Sales_Ops","label":"Sales Ops",)"
           R"("presence":"NEW","selectable":true,"blockReason":null,"preselected":true},)"
           R"({"kind":"PROFILE","apiName":"Admin","label":"System Administrator",)"
           R"("presence":"EXISTING","selectable":false,)"
           R"("blockReason":"Profiles are not created by the permission transfer.",)"
           R"("preselected":false}],)"
           R"("scenarioUnmatchedContainers":["Sales Ops","Admin"],)"
           R"("scenarioDeployMode":"VALIDATE_ONLY","targetAllowsBestEffort":true,)"
           R"("selectionRequiresBestEffort":false})"},
      {"target health with empty lists",
       workflow::TargetHealthState{.session = session(11),
                                   .selected = {},
                                   .fls_mode = domain::FlsMode::NONE,
                                   .deploy_mode = domain::DeployMode::VALIDATE_ONLY,
                                   .dependents = 0,
                                   .fix_refusals = {}},
       R"({"kind":"targetHealth","sessionId":11,"sourceAlias":"","targetAlias":"",)"
       R"("target":{"alias":"","username":"","orgId":"","kind":"org"},"selected":[],)"
       R"("flsMode":"NONE","deployMode":"VALIDATE_ONLY","findings":[],"dependents":0,)"
       R"("fixable":false,"fixRefusals":[],)"
       R"("targetAllowsBestEffort":true,"selectionRequiresBestEffort":false,)"
       R"("targetBaseUrl":null})"},
      {"target health with dependents and refusals",
       workflow::TargetHealthState{.session = session(12),
                                   .selected = kSelected,
                                   .fls_mode = domain::FlsMode::ADDITIVE,
                                   .deploy_mode = domain::DeployMode::BEST_EFFORT,
                                   .dependents = 18446744073709551615ULL,
                                   .fix_refusals = {"Cannot fix Foo."}},
       std::string(R"({"kind":"targetHealth","sessionId":12,"sourceAlias":"",)"
                   R"("targetAlias":"","target":{"alias":"","username":"","orgId":"",)"
                   R"("kind":"org"},"selected":)") +
           kSelectedJson +
           R"(,"flsMode":"ADDITIVE","deployMode":"BEST_EFFORT",)"
           R"("findings":[],"dependents":18446744073709551615,"fixable":false,)"
           R"("fixRefusals":["Cannot fix Foo."],)"
           R"("targetAllowsBestEffort":true,"selectionRequiresBestEffort":false,)"
           R"("targetBaseUrl":null})"},
      {"deploying: no target member",
       workflow::DeployingState{.session = session(13),
                                .selected = kSelected,
                                .fls_mode = domain::FlsMode::NONE,
                                .deploy_mode = domain::DeployMode::ALL_OR_NOTHING,
                                .apex_tests = {}},
       std::string(R"({"kind":"deploying","sessionId":13,"sourceAlias":"","targetAlias":"",)"
                   R"("selected":)") +
           kSelectedJson + R"(,"flsMode":"NONE","deployMode":"ALL_OR_NOTHING"})"},
      {"quick deploying: the alias copied",
       workflow::QuickDeployingState{.target_alias = "uat@main"},
       R"({"kind":"quickDeploying","targetAlias":"uat@main"})"},
      {"results: kind and summary only, every summary member in its place",
       workflow::ResultsState{
           .summary = {.outcome_rows = {{.name = "Account.Tier__c",
                                         .type = MetadataType::CustomField,
                                         .message = "",
                                         .change = domain::ChangeKind::ADD,
                                         .status = packaging::DeployOutcomeStatus::SUCCEEDED}},
                       .permission_rows = {{.container = "Sales_Ops",
                                            .container_label = "Sales Ops",
                                            .kind = domain::PermissionContainerKind::PermissionSet,
                                            .subject = domain::FieldSubject{"Account", "Tier__c"},
                                            .grant = domain::FieldAccess{.readable = true,
                                                                         .editable = true},
                                            .status = domain::PermissionTransferStatus::UPDATED,
                                            .message = "Granted."}},
                       .summary = "CustomField Account.Tier__c [SUCCEEDED]",
                       .validated_deployment =
                           packaging::ValidatedDeployment{.job_id = "0Af000000000001AAA",
                                                          .target_alias = "uat",
                                                          .component_count = 1},
                       .test_counts = packaging::DeployTestCounts{.run = 4, .failed = 0},
                       .quick_deploy_performed = false,
                       .deploy_mode = domain::DeployMode::VALIDATE_ONLY}},
       R"({"kind":"results","summary":{)"
       R"("fieldResults":[{"metadataType":"CustomField","name":"Account.Tier__c",)"
       R"("operation":"ADD","status":"SUCCEEDED","message":""}],)"
       R"("flsResults":[{"kind":"PERMISSION_SET","container":"Sales_Ops",)"
       R"("containerLabel":"Sales Ops","permission":"FIELD","name":"Account.Tier__c",)"
       R"("grant":"Read/Edit","status":"UPDATED","message":"Granted."}],)"
       R"("sanitizedDetails":"CustomField Account.Tier__c [SUCCEEDED]",)"
       R"("deployMode":"VALIDATE_ONLY","testsSummary":{"run":4,"failed":0},)"
       R"("quickDeployAvailable":true,"quickDeploy":false}})"},
      {"results of a quick deploy with nothing in them",
       workflow::ResultsState{.summary = {.quick_deploy_performed = true,
                                          .deploy_mode = domain::DeployMode::ALL_OR_NOTHING}},
       R"({"kind":"results","summary":{"fieldResults":[],"flsResults":[],)"
       R"("sanitizedDetails":"","deployMode":"ALL_OR_NOTHING","testsSummary":null,)"
       R"("quickDeployAvailable":false,"quickDeploy":true}})"},
      {"error with details",
       workflow::ErrorState{.message = "Could not list the orgs.", .details = "sf: exit 1"},
       R"({"kind":"error","message":"Could not list the orgs.","details":"sf: exit 1"})"},
      {"error without details writes null",
       workflow::ErrorState{.message = "Cancelled.", .details = {}},
       R"({"kind":"error","message":"Cancelled.","details":null})"},
      {"error with an empty message keeps it", workflow::ErrorState{.message = "", .details = ""},
       R"({"kind":"error","message":"","details":""})"},
      {"error texts are escaped, never cut",
       workflow::ErrorState{.message = "Line 1\nLine \"2\"\t\\", .details = "\x01"},
       R"({"kind":"error","message":"Line 1\nLine \"2\"\t\\","details":"\u0001"})"},
  };
  for (const auto& c : cases) {
    // The case label goes into the failure message, since every case shares this one test.
    EXPECT_EQ(workflow_state_wire_written(c.state), c.expected) << c.name;
  }
}

// Writes one screen of each kind and checks that "kind" is the first member and equals
// state_kind_name for that screen.
TEST(WorkflowStateWire, KindComesFirstForEveryKind) {
  // Defaulted content for the screens before the comparison and for the last three, and
  // after_comparison for the five screens in between.
  const std::vector<workflow::StateContent> states = {
      workflow::LoadingOrgsState{},
      workflow::SelectingState{},
      workflow::ReturningToSelectionState{},
      workflow::LoadingComponentsState{
          .orgs = {}, .source = workflow_state_wire_org("dev"), .target = {}},
      workflow::ComparingState{.source = workflow_state_wire_org("a"),
                               .target = workflow_state_wire_org("b"),
                               .manifest = {}},
      after_comparison<workflow::ReviewingState>(1),
      after_comparison<workflow::SelectingTestsState>(1),
      after_comparison<workflow::SelectingFlsContainersState>(1),
      after_comparison<workflow::TargetHealthState>(1),
      after_comparison<workflow::DeployingState>(1),
      workflow::QuickDeployingState{},
      workflow::ResultsState{},
      workflow::ErrorState{},
  };
  // The list must hold as many screens as StateContent has alternatives, so a new screen kind
  // fails here until it is added. The check counts entries only and cannot catch a repeated kind.
  ASSERT_EQ(states.size(), std::variant_size_v<workflow::StateContent>);
  for (const auto& content : states) {
    const WorkflowState state{content};
    const json::Json object = serialize_workflow_state(state);
    ASSERT_TRUE(object.is_object());
    // begin() is the first member written, which holds because this Json keeps insertion order, as
    // the byte-for-byte cases above already require.
    EXPECT_EQ(object.begin().key(), "kind");
    EXPECT_EQ(object.begin().value(), workflow::state_kind_name(state.kind()));
  }
}

// A ReviewingState or DeployingState left at its defaults has no session, and writing it throws
// logic_error instead of producing an object with members missing.
TEST(WorkflowStateWire, AScreenAfterAComparisonWithoutItsSessionIsABrokenInvariant) {
  EXPECT_THROW((void)serialize_workflow_state(WorkflowState{workflow::ReviewingState{}}),
               std::logic_error);
  EXPECT_THROW((void)serialize_workflow_state(WorkflowState{workflow::DeployingState{}}),
               std::logic_error);
}

// The envelope takes an already written state and an ActiveOperation, here id 42 of kind
// "compare", and adds it after every member of the state.
TEST(WorkflowStateWire, TheEnvelopeAppendsTheActiveOperationLast) {
  const json::Json object = server::serialize_state_envelope(
      serialize_workflow_state(
          WorkflowState{workflow::ErrorState{.message = "Busy.", .details = {}}}),
      workflow::ActiveOperation{42, "compare"});
  // The error screen's members keep their order, "details":null included, ahead of
  // activeOperation.
  EXPECT_EQ(json::write_compact(object),
            R"({"kind":"error","message":"Busy.","details":null,)"
            R"("activeOperation":{"operationId":42,"kind":"compare"}})");
}

} // namespace
} // namespace quillmark::protocol
