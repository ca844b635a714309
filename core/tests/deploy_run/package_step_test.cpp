// The package step: merged layouts and tracking-only fields, the refusals of the roll-back
// modes, where access is transferred, and the rows it reports.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/package_step.h"
#include "deploy_run/reviewed_orgs.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;
using domain::FlsMode;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// Builds a Layout document with one section whose single column holds one layoutItems entry per
// character of fields, each naming the field "F" plus that character. For example, layout("ab")
// holds fields Fa and Fb, and layout("") gives a section with no items, a target layout that has
// none of the fields yet.
std::string layout(std::string_view fields) {
  std::string items;
  for (char field : fields) {
    items += "<layoutItems><field>F" + std::string(1, field) + "</field></layoutItems>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Layout xmlns=\"http://soap.sforce.com/2006/04/metadata\"><layoutSections><label>A"
         "</label><layoutColumns>" +
         items + "</layoutColumns></layoutSections></Layout>\n";
}

// Makes a Layout row for one field inside the named layout, named "<layout>::field:F<char>". Field
// 'b' is marked ADD and every other field UPDATE. Each row carries layout("abc") as its source
// document, so the step has Fa, Fb and Fc on hand to merge into the target's copy of that layout.
ComparisonRow element(std::string layout_name, char field) {
  return testing::row(MetadataType::Layout, layout_name + "::field:F" + std::string(1, field),
                      field == 'b' ? ChangeKind::ADD : ChangeKind::UPDATE, layout("abc"));
}

// A plain ApexClass row, UPDATE unless told otherwise. The tests place these between layout
// element rows to check where merged layouts land in the package order.
ComparisonRow package_step_apex(std::string name, ChangeKind change = ChangeKind::UPDATE) {
  return testing::row(MetadataType::ApexClass, std::move(name), change);
}

// Keeps only the name of each key, in order, so the package's key order can be compared as a list
// of strings.
std::vector<std::string> names(const std::vector<ComponentKey>& keys) {
  std::vector<std::string> out;
  for (const ComponentKey& key : keys) {
    out.push_back(key.name);
  }
  return out;
}

// Starts from RecordingPorts and swaps in fakes for three ports that record what they were asked
// for. target_layouts is the answer to any layout retrieval. retrieved collects layout and
// tracking field names in call order. transfers collects every field and subject handed to the
// permission synchronizer. transfer_failure, when set, makes that synchronizer fail. adjust runs
// last, so a test can replace any port, including these three.
struct StepHarness {
  testing::RecordingPorts recording;
  std::map<std::string, std::string> target_layouts;
  std::vector<std::string> retrieved;
  std::vector<std::string> transfers;
  std::optional<app_ports::WorkflowError> transfer_failure;
  std::function<void(app_ports::AppPorts&)> adjust = [](app_ports::AppPorts&) {};

  // Builds a fresh set of ports on each call. The lambdas capture this, so the harness must
  // outlive every AppPorts it returns.
  app_ports::AppPorts app_ports() {
    app_ports::AppPorts ports = recording.ports();
    ports.metadata_retriever = [this](const domain::Endpoint&, const std::set<std::string>& layouts,
                                      std::string_view, const concurrency::CancellationProbe&)
        -> std::expected<std::map<std::string, std::string>, app_ports::WorkflowError> {
      // The names come from a std::set, so they arrive sorted. That is why the first test expects
      // Account-Gone before Account-One and Account-Two, whatever order the rows had.
      retrieved.insert(retrieved.end(), layouts.begin(), layouts.end());
      return target_layouts;
    };
    ports.tracking_retriever = [this](const domain::Endpoint&, const std::set<std::string>& fields,
                                      std::string_view, const concurrency::CancellationProbe&)
        -> std::expected<std::map<std::string, std::string>, app_ports::WorkflowError> {
      retrieved.insert(retrieved.end(), fields.begin(), fields.end());
      // Answers with no fields at all, so every tracking-only field the step asks about reads as
      // absent from the target.
      return std::map<std::string, std::string>{};
    };
    ports.permission_synchronizer =
        [this](const domain::Endpoint&, const domain::Endpoint&, const domain::FlsSelection& input,
               FlsMode, const ContainerSelection&, const concurrency::CancellationProbe&)
        -> std::expected<std::vector<domain::PermissionTransferRow>, app_ports::WorkflowError> {
      for (const auto& [key, definition] : input.fields) {
        transfers.push_back(key.object_api_name + "." + key.field_api_name);
      }
      for (const domain::PermissionSubject& subject : input.other_subjects) {
        transfers.push_back(documents::format_permission_subject(subject));
      }
      // The request is recorded before the failure is returned, so a test can still see which
      // fields and subjects a failed transfer was given.
      if (transfer_failure) {
        return std::unexpected(*transfer_failure);
      }
      return std::vector<domain::PermissionTransferRow>{};
    };
    adjust(ports);
    return ports;
  }
};

// Passes the same rows as both the reviewed rows and the package rows. It supplies no Apex test
// list, a fresh SettableProbe, no containers and no unchanged subjects unless given.
std::expected<DeployRunResult, app_ports::WorkflowError>
run_step(StepHarness& harness, const comparison::ComparisonSession& session,
         const std::vector<ComparisonRow>& rows, DeployMode mode,
         FlsMode permission_mode = FlsMode::NONE, const ContainerSelection& containers = {},
         const std::vector<domain::PermissionSubject>& unchanged = {}) {
  const std::optional<std::vector<std::string>> tests;
  const testing::SettableProbe probe;
  return prepare_object_field_deployment(
      harness.app_ports(), session,
      {rows, rows, unchanged, permission_mode, containers, mode, tests}, probe);
}

// Six rows mix two Apex classes with four layout element rows over three layouts. The step must
// send one package in which the elements collapse into a single entry per layout, placed at its
// first element's position. Account-Gone is missing from target_layouts, so it is dropped from the
// package.
TEST(PackageStep, ElementRowsDeployAsOneMergedLayoutWhoseOutcomeReturnsToEachElement) {
  StepHarness harness;
  harness.target_layouts = {{"Account-One", layout("a")}, {"Account-Two", layout("")}};
  const std::vector<ComparisonRow> rows = {
      package_step_apex("Before"),  element("Account-One", 'b'), element("Account-Two", 'a'),
      package_step_apex("Between"), element("Account-One", 'c'), element("Account-Gone", 'a'),
  };
  testing::SessionFixture fixture(testing::org_contents(rows));
  const auto result = run_step(harness, *fixture.session, rows, DeployMode::BEST_EFFORT);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  ASSERT_EQ(harness.recording.package_calls.size(), 1U);
  const testing::PackageCall& call = harness.recording.package_calls.front();
  EXPECT_EQ(names(call.keys),
            (std::vector<std::string>{"Before", "Account-One", "Account-Two", "Between"}));
  // documents[1] is the merged Account-One layout. It keeps the target's own Fa and gains Fb and
  // Fc from the two element rows.
  EXPECT_NE(call.documents[1].find("<field>Fa</field>"), std::string::npos);
  EXPECT_NE(call.documents[1].find("<field>Fb</field>"), std::string::npos);
  EXPECT_NE(call.documents[1].find("<field>Fc</field>"), std::string::npos);
  EXPECT_EQ(call.target_org, "target@example.com");
  EXPECT_EQ(harness.retrieved,
            (std::vector<std::string>{"Account-Gone", "Account-One", "Account-Two"}));

  // Outcomes follow package order. Each layout's result is copied back to every one of its element
  // rows, keeping that row's own ADD or UPDATE. The row for the missing layout comes last and is
  // FAILED with a message that names the layout.
  std::vector<std::string> outcomes;
  for (const DeployOutcomeRow& row : result->outcome_rows) {
    outcomes.push_back(row.name + " " + std::string(row.change == ChangeKind::ADD ? "A" : "U") +
                       " " + row.message);
  }
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{
                "Before U Deployed.", "Account-One::field:Fb A Deployed.",
                "Account-One::field:Fc U Deployed.", "Account-Two::field:Fa U Deployed.",
                "Between U Deployed.",
                "Account-Gone::field:Fa U Layout 'Account-Gone' is no longer present in the "
                "target and could not be updated."}));
  EXPECT_EQ(result->outcome_rows.back().status, DeployOutcomeStatus::FAILED);
}

// One harness is shared by both roll-back modes. Each mode must refuse outright, rather than drop
// the missing layout and deploy the rest, so package_calls stays empty after both runs.
TEST(PackageStep, RollBackModesRefuseAPartialPackageBeforeDeploying) {
  StepHarness harness;
  const std::vector<ComparisonRow> rows = {package_step_apex("Keep"), element("Account-Gone", 'a')};
  testing::SessionFixture fixture(testing::org_contents(rows));
  for (const DeployMode mode : {DeployMode::VALIDATE_ONLY, DeployMode::ALL_OR_NOTHING}) {
    const auto refused = run_step(harness, *fixture.session, rows, mode);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().messages,
              std::vector<std::string>{"The package was not deployed: Layout 'Account-Gone' is "
                                       "no longer present in the target and could not be "
                                       "updated."});
  }
  EXPECT_TRUE(harness.recording.package_calls.empty());

  // A TRACKING_ONLY CustomField row meets the tracking retriever's empty answer, so the field
  // counts as absent from the target. VALIDATE_ONLY then refuses it with a message of its own that
  // mentions its tracking toggles.
  ComparisonRow tracking = testing::row(MetadataType::CustomField, "Account.Rating");
  tracking.scope = domain::DeployScope::TRACKING_ONLY;
  const auto field = run_step(harness, *fixture.session, {tracking}, DeployMode::VALIDATE_ONLY);
  ASSERT_FALSE(field);
  EXPECT_EQ(field.error().messages,
            std::vector<std::string>{"The package was not deployed: Field 'Account.Rating' is no "
                                     "longer present in the target; its tracking toggles were "
                                     "not deployed."});
}

// The lister returns the target alias with a username that differs only in case and a trailing
// blank, which ReviewedOrgs accepts. The org id is a different one, so that alone has to stop the
// step. It must stop with a Validation error before anything is packaged.
TEST(PackageStep, AnAliasThatNowNamesAnotherOrgStopsTheStep) {
  StepHarness harness;
  harness.adjust = [](app_ports::AppPorts& ports) {
    ports.org_lister = [](const concurrency::CancellationProbe&)
        -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
      return std::vector<domain::AuthorizedOrg>{
          testing::kSourceOrg, testing::org("tgt", "TARGET@example.com ", "00D000000000009")};
    };
  };
  const std::vector<ComparisonRow> rows = {package_step_apex("Foo")};
  testing::SessionFixture fixture(testing::org_contents(rows));
  const auto refused = run_step(harness, *fixture.session, rows, DeployMode::BEST_EFFORT);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, app_ports::WorkflowErrorKind::Validation);
  EXPECT_EQ(refused.error().messages,
            std::vector<std::string>{"Target Salesforce alias no longer resolves to the reviewed "
                                     "org. Run Compare Fields again."});
  EXPECT_TRUE(harness.recording.package_calls.empty());
}

// The alias must match exactly, case included, and appear only once in the listing. Username and
// org id are compared ignoring case and surrounding blanks, as the first case shows. A duplicate
// of the exact reviewed org is still refused.
TEST(ReviewedOrgs, AnAliasMustNameExactlyTheReviewedOrg) {
  const auto reviewed = testing::org("tgt", "target@example.com", "00D000000000002");
  struct Case {
    std::string name;
    std::vector<domain::AuthorizedOrg> orgs;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"same org, other case and blanks",
       {testing::org("tgt", " TARGET@example.com", "00d000000000002 ")},
       true},
      {"alias missing", {testing::org("other", "target@example.com", "00D000000000002")}, false},
      {"alias case differs", {testing::org("TGT", "target@example.com", "00D000000000002")}, false},
      {"alias twice", {reviewed, reviewed}, false},
      {"other username", {testing::org("tgt", "admin@example.com", "00D000000000002")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(confirm_alias_resolves("Target", "tgt", reviewed.username, reviewed.org_id, c.orgs)
                  .has_value(),
              c.accepted);
  }
}

// The scripted deploy fails only the row named "Rejected". It also reports Apex test failures, a
// validated deployment and test counts, so the test can check which of these a BEST_EFFORT run
// keeps.
TEST(PackageStep, BestEffortTransfersAccessOnlyForWhatTheTargetAccepted) {
  StepHarness harness;
  harness.recording.answer = [](const std::vector<ComparisonRow>& rows) {
    packaging::PackageDeployResult result;
    for (const ComparisonRow& row : rows) {
      const bool failed = row.name() == "Rejected";
      result.outcome_rows.push_back(
          {row.name(), row.type(), failed ? "Bad" : "Deployed.", row.change,
           failed ? DeployOutcomeStatus::FAILED : DeployOutcomeStatus::SUCCEEDED});
    }
    result.test_failure_text = "2 Apex tests failed.";
    result.validated_deployment = packaging::ValidatedDeployment{"0Af1", "tgt", 2};
    result.test_counts = packaging::DeployTestCounts{4, 2};
    result.package_evaluated = true;
    return result;
  };
  const std::vector<ComparisonRow> rows = {package_step_apex("Accepted"),
                                           package_step_apex("Rejected"),
                                           package_step_apex("Same", ChangeKind::NO_CHANGE)};
  testing::SessionFixture fixture(testing::org_contents(rows));
  const std::vector<domain::PermissionSubject> unchanged = {domain::ApexClassSubject{"Same"}};
  // The package omits the NO_CHANGE row. "Same" reaches the access transfer only through the
  // unchanged subject list.
  const std::vector<ComparisonRow> package = {rows[0], rows[1]};
  const std::optional<std::vector<std::string>> tests;
  const testing::SettableProbe probe;
  const ContainerSelection containers = std::set<documents::PermissionComponentKey>{
      {domain::PermissionContainerKind::Profile, "Admin"}};
  auto result = prepare_object_field_deployment(
      harness.app_ports(), *fixture.session,
      {rows, package, unchanged, FlsMode::ADDITIVE, containers, DeployMode::BEST_EFFORT, tests},
      probe);
  // In BEST_EFFORT the package carries no access: mode NONE and no containers. Access is
  // transferred afterwards, only for Accepted and the unchanged Same, never for Rejected. The
  // validated job is dropped, and the test failure text becomes the only note.
  ASSERT_TRUE(result);
  EXPECT_EQ(harness.recording.package_calls.front().permission_mode, FlsMode::NONE);
  EXPECT_FALSE(harness.recording.package_calls.front().containers);
  EXPECT_EQ(harness.transfers, (std::vector<std::string>{"Accepted", "Same"}));
  EXPECT_FALSE(result->validated_deployment);
  EXPECT_EQ(result->test_counts, (packaging::DeployTestCounts{4, 2}));
  EXPECT_EQ(result->notes, std::vector<std::string>{"2 Apex tests failed."});
  EXPECT_TRUE(result->permission_rows.empty());

  // A failed transfer does not fail the run. It adds a note, and each subject that was to be
  // transferred gets a NOT_ATTEMPTED row for the Admin container: two rows here, Accepted first.
  harness.transfer_failure =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "Inventory failed.");
  harness.transfers.clear();
  result = prepare_object_field_deployment(
      harness.app_ports(), *fixture.session,
      {rows, package, unchanged, FlsMode::ADDITIVE, containers, DeployMode::BEST_EFFORT, tests},
      probe);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->notes, (std::vector<std::string>{"2 Apex tests failed.",
                                                     "Permission transfer failed: Inventory "
                                                     "failed."}));
  ASSERT_EQ(result->permission_rows.size(), 2U);
  for (const domain::PermissionTransferRow& row : result->permission_rows) {
    EXPECT_EQ(row.container, "Admin");
    EXPECT_EQ(row.status, domain::PermissionTransferStatus::NOT_ATTEMPTED);
    EXPECT_EQ(row.message,
              "Permission transfer was not attempted because the container inventory failed.");
  }
  EXPECT_EQ(result->permission_rows[0].subject,
            domain::PermissionSubject(domain::ApexClassSubject{"Accepted"}));
}

// A roll-back mode carries access inside the package itself, with the caller's FlsMode and the
// Apex subject in the transfer, so the synchronizer is never called. The validated job survives
// for a later quick deploy. The deploy's test failure text gives no note.
TEST(PackageStep, RollBackModesCarryAccessInThePackageAndKeepTheValidatedJob) {
  StepHarness harness;
  harness.recording.answer = [](const std::vector<ComparisonRow>& rows) {
    packaging::PackageDeployResult result;
    for (const ComparisonRow& row : rows) {
      result.outcome_rows.push_back(
          {row.name(), row.type(), "ok", row.change, DeployOutcomeStatus::SUCCEEDED});
    }
    result.test_failure_text = "not shown";
    result.validated_deployment = packaging::ValidatedDeployment{"0Af1", "target@example.com", 1};
    result.package_evaluated = true;
    return result;
  };
  const std::vector<ComparisonRow> rows = {package_step_apex("Foo")};
  testing::SessionFixture fixture(testing::org_contents(rows));
  const auto result =
      run_step(harness, *fixture.session, rows, DeployMode::VALIDATE_ONLY, FlsMode::ALL);
  ASSERT_TRUE(result);
  const testing::PackageCall& call = harness.recording.package_calls.front();
  EXPECT_EQ(call.mode, DeployMode::VALIDATE_ONLY);
  EXPECT_EQ(call.permission_mode, FlsMode::ALL);
  EXPECT_EQ(call.transfer.other_subjects,
            std::set<domain::PermissionSubject>{domain::ApexClassSubject{"Foo"}});
  EXPECT_TRUE(harness.transfers.empty());
  EXPECT_EQ(result->validated_deployment,
            (packaging::ValidatedDeployment{"0Af1", "target@example.com", 1}));
  EXPECT_TRUE(result->notes.empty());
  EXPECT_EQ(result->deploy_mode, DeployMode::VALIDATE_ONLY);
}

// The fake git deployer records each committed row with the source label and answers "Committed."
// for each. It reports the commit id abc1234, which the note must end with.
TEST(PackageStep, AGitTargetIsCommittedAndNeverRefusedForAPartialPackage) {
  StepHarness harness;
  std::vector<std::string> committed;
  harness.adjust = [&committed](app_ports::AppPorts& ports) {
    ports.git_branch_deployer =
        [&committed](const domain::GitEndpoint&, const std::vector<ComparisonRow>& rows,
                     const std::vector<app_ports::PermissionContainerDocument>&,
                     std::string_view source_label, const concurrency::CancellationProbe&)
        -> std::expected<app_ports::GitBranchDeployment, app_ports::WorkflowError> {
      app_ports::GitBranchDeployment answer{"abc1234", {}};
      for (const ComparisonRow& row : rows) {
        committed.push_back(row.name() + " from " + std::string(source_label));
        answer.outcome_rows.push_back(
            {row.name(), row.type(), "Committed.", row.change, DeployOutcomeStatus::SUCCEEDED});
      }
      return answer;
    };
  };
  // The missing Account-Gone layout would make VALIDATE_ONLY refuse an org target. A git target
  // commits anyway, and the layout element row never reaches the git deployer.
  const std::vector<ComparisonRow> rows = {package_step_apex("Foo"), element("Account-Gone", 'a')};
  comparison::ComparisonContents contents = testing::org_contents(rows);
  contents.target_side = domain::GitEndpoint{"/repo", {.name = "main"}};
  testing::SessionFixture fixture(std::move(contents));
  const auto result = run_step(harness, *fixture.session, rows, DeployMode::VALIDATE_ONLY);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  // Only Foo is committed, but the result still holds two outcome rows. The mode reads as
  // BEST_EFFORT whatever was asked, and no deployed component count is given.
  EXPECT_EQ(committed, std::vector<std::string>{"Foo from src"});
  ASSERT_EQ(result->notes.size(), 1U);
  EXPECT_TRUE(result->notes.front().starts_with("Committed to ")) << result->notes.front();
  EXPECT_TRUE(result->notes.front().ends_with(" as abc1234.")) << result->notes.front();
  EXPECT_EQ(result->outcome_rows.size(), 2U);
  EXPECT_EQ(result->deploy_mode, DeployMode::BEST_EFFORT);
  EXPECT_TRUE(result->package_evaluated);
  EXPECT_FALSE(result->deployed_component_count);
}

} // namespace
} // namespace quillmark::deploy_run
