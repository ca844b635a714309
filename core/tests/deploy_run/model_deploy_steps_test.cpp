// The expression set and constraint-model steps of the deploy run: status rewrites, model
// packaging with its versions notes, version activation and the model transfer report.
#include <gtest/gtest.h>

#include "deploy_run/expression_set_packaging.h"
#include "deploy_run/model_follow_ups.h"
#include "revenue_documents/constraint_model_document.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using namespace testing;
using app_ports::ExpressionSetVersionRecord;
using app_ports::ModelTransferReportEntry;
using app_ports::ModelTransferRequest;
using app_ports::WorkflowError;
using app_ports::WorkflowErrorKind;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// Namespace attribute with a leading space, spliced directly after the root element name of each
// built document.
constexpr std::string_view kMetadataNs = R"( xmlns="http://soap.sforce.com/2006/04/metadata")";

std::string esd_document(const std::vector<std::pair<std::string, std::string>>& versions) {
  std::string body;
  for (const auto& [name, status] : versions) {
    body += "\n    <versions><fullName>" + name + "</fullName><status>" + status +
            "</status></versions>";
  }
  return "<ExpressionSetDefinition" + std::string(kMetadataNs) + ">\n    <label>L</label>" + body +
         "\n</ExpressionSetDefinition>\n";
}

// Builds a version document naming its definition and status; the status rewrite works on this
// text.
std::string esdv_document(std::string_view definition, std::string_view status) {
  return "<ExpressionSetDefinitionVersion" + std::string(kMetadataNs) +
         "><expressionSetDefinition>" + std::string(definition) +
         "</expressionSetDefinition><status>" + std::string(status) +
         "</status></ExpressionSetDefinitionVersion>";
}

// Serialises a constraint model with the given definition text and versions through the real
// writer, so the packaging step reads a well-formed model document.
std::string model_document(std::string definition,
                           std::vector<revenue_documents::ConstraintModelVersion> versions = {}) {
  revenue_documents::ConstraintModelDocument document;
  document.definition = std::move(definition);
  document.versions = std::move(versions);
  return revenue_documents::write_constraint_model_document(document);
}

// The target lists these versions per definition; a failure text fails the listing.
struct ListerScript {
  // Per-definition listings as records in the order id, name, active flag, matching how the
  // expectations use them (id "1" becomes target_active_id).
  std::map<std::string, std::vector<ExpressionSetVersionRecord>> listings;
  // Checked before `listings`, so a definition listed here always yields the error.
  std::map<std::string, WorkflowError> failures;
  // Shared so the copy captured by the lister lambda still appends to the vector the test reads
  // after the call.
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

  // Returns a copy of the ports with an identity sanitiser, so port error texts such as "Denied."
  // reach the notes verbatim, and with a version lister driven by this script.
  app_ports::AppPorts install(app_ports::AppPorts ports) const {
    ports.text_sanitizer = [](std::string_view text) { return std::string(text); };
    // The script is captured by value. Only the shared `asked` vector links the lambda back to the
    // test.
    ports.expression_set_version_lister =
        [script = *this](std::string_view, std::string_view definition, app_ports::Probe)
        -> std::expected<std::vector<ExpressionSetVersionRecord>, WorkflowError> {
      script.asked->emplace_back(definition);
      if (const auto failure = script.failures.find(std::string(definition));
          failure != script.failures.end()) {
        return std::unexpected(failure->second);
      }
      // A definition with neither a failure nor a listing yields an empty listing, not an error.
      const auto found = script.listings.find(std::string(definition));
      return found == script.listings.end() ? std::vector<ExpressionSetVersionRecord>{}
                                            : found->second;
    };
    return ports;
  }
};

// An UPDATE row of type ExpressionSetDefinitionVersion carrying the given version document.
domain::ComparisonRow version_row(std::string name, std::string document) {
  return row(type_named("ExpressionSetDefinitionVersion"), std::move(name),
             domain::ChangeKind::UPDATE, std::move(document));
}

// Contents with no components. With its default org class and flags, the rewrite and activation
// steps run, as the first test of each group shows.
comparison::ComparisonContents best_effort_contents() {
  return org_contents({});
}

TEST(VersionStatusRewrite, NotesAndRewrites) {
  ListerScript script;
  // Pricing has V1 active, Twice has two active versions, Idle has none, and Broken's listing
  // fails.
  script.listings["Pricing"] = {{"1", "Pricing_V1", true}, {"2", "Pricing_V2", false}};
  script.listings["Twice"] = {{"3", "Twice_V1", true}, {"4", "Twice_V2", true}};
  script.listings["Idle"] = {{"5", "Idle_V1", false}};
  script.failures["Broken"] =
      app_ports::new_workflow_error(WorkflowErrorKind::Operation, "Denied.");
  // Every row claims Active except Draft_V1. Bad_V1 names a definition containing a hyphen, and
  // Unreadable is a truncated document.
  std::vector<domain::ComparisonRow> batch{
      version_row("Pricing_V2", esdv_document("Pricing", "Active")),
      version_row("Pricing_V1", esdv_document("Pricing", "Active")),
      version_row("Twice_V3", esdv_document("Twice", "Active")),
      version_row("Idle_V1", esdv_document("Idle", "Active")),
      version_row("Broken_V1", esdv_document("Broken", "Active")),
      version_row("Broken_V2", esdv_document("Broken", "Active")),
      version_row("Bad_V1", esdv_document("Bad-Name", "Active")),
      version_row("Draft_V1", esdv_document("Pricing", "Draft")),
      version_row("Unreadable", "<ExpressionSetDefinitionVersion"),
  };
  const app_ports::AppPorts ports = script.install(app_ports::unfilled_app_ports());
  SettableProbe probe;
  auto result = rewrite_version_status(ports, best_effort_contents(), batch,
                                       domain::DeployMode::BEST_EFFORT, probe);
  ASSERT_TRUE(result.has_value());
  const auto note = [&](std::string_view name) {
    const auto found =
        result->notes.find({type_named("ExpressionSetDefinitionVersion"), std::string(name)});
    return found == result->notes.end() ? std::string() : found->second;
  };
  // The incoming Active version differs from the single active target version, so its document is
  // rewritten to Inactive and an activation is queued for after the deploy.
  EXPECT_EQ(note("Pricing_V2"),
            "Status Active rewritten to Inactive: the target runs Pricing_V1 as active.");
  // Pricing_V1 is already the target's active version, so nothing is noted or rewritten.
  EXPECT_EQ(note("Pricing_V1"), "");
  // With more than one active target version, no single one can be chosen to swap out, so the
  // status is kept.
  EXPECT_EQ(note("Twice_V3"), "Status left as it is: the target lists 2 active versions of Twice.");
  // Idle has no active target version, so the row keeps its status with no note and no pending
  // activation.
  EXPECT_EQ(note("Idle_V1"), "");
  // Both Broken rows share one failed listing; only the second row's note is checked here.
  EXPECT_EQ(note("Broken_V2"),
            "Status left as it is: the target's active version could not be read (Denied.).");
  // The invalid definition name is rejected before any listing, which is why "Bad-Name" never
  // appears in `asked`.
  EXPECT_EQ(note("Bad_V1"), "Status left as it is: the definition name is not a valid API name.");
  // Each definition is listed once per call, in order of first appearance. The two Pricing rows
  // and the two Broken rows each cause a single call, and Draft_V1 adds no call.
  EXPECT_EQ(*script.asked, (std::vector<std::string>{"Pricing", "Twice", "Idle", "Broken"}));
  // The batch is edited in place: only the Status element of the first row's document changes.
  EXPECT_EQ(batch[0].snapshot.metadata, esdv_document("Pricing", "Inactive"));
  ASSERT_EQ(result->pending_activations.size(), 1u);
  EXPECT_EQ(result->pending_activations[0].target_active_id, "1");
  // The unreadable row becomes a failure row and is removed from the batch, which shrinks from 9
  // to 8 rows.
  ASSERT_EQ(result->failure_rows.size(), 1u);
  EXPECT_EQ(result->failure_rows[0].name, "Unreadable");
  EXPECT_EQ(batch.size(), 8u);
}

TEST(VersionStatusRewrite, OnlyBestEffortTowardAKnownNonProductionOrg) {
  struct Case {
    domain::DeployMode mode;
    comparison::TargetOrgClass org_class;
    bool allowed_on_production;
    bool rewritten;
  };
  // Rewriting happens only in BEST_EFFORT mode. The target must be NonProduction, or Production
  // with the allow flag set; Unconfirmed is refused even with the flag.
  const Case cases[] = {
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::NonProduction, false, true},
      {domain::DeployMode::VALIDATE_ONLY, comparison::TargetOrgClass::NonProduction, false, false},
      {domain::DeployMode::ALL_OR_NOTHING, comparison::TargetOrgClass::NonProduction, false, false},
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::Production, false, false},
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::Production, true, true},
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::Unconfirmed, true, false},
  };
  for (const Case& c : cases) {
    ListerScript script;
    script.listings["Pricing"] = {{"1", "Pricing_V1", true}};
    comparison::ComparisonContents contents = best_effort_contents();
    contents.target_org_class = c.org_class;
    contents.allow_best_effort_on_production = c.allowed_on_production;
    std::vector<domain::ComparisonRow> batch{
        version_row("Pricing_V2", esdv_document("Pricing", "Active"))};
    SettableProbe probe;
    auto result = rewrite_version_status(script.install(app_ports::unfilled_app_ports()), contents,
                                         batch, c.mode, probe);
    ASSERT_TRUE(result.has_value());
    // A pending activation exists only when the status was rewritten, so its count stands in for
    // "rewritten".
    EXPECT_EQ(result->pending_activations.size(), c.rewritten ? 1u : 0u);
  }
}

TEST(ModelPackaging, VersionsNotes) {
  struct Case {
    std::size_t kept;
    std::vector<std::string> left_out;
    std::string_view note;
  };
  // `kept` counts versions travelling Inactive, and `left_out` names versions active in the
  // target. "All N" is used only when N is at least 2 and the other group is empty. Singular and
  // plural forms follow each count, and two non-empty groups are joined with a semicolon.
  const Case cases[] = {
      {0, {}, "No versions travel in the package."},
      {1, {}, "1 version travels Inactive."},
      {3, {}, "All 3 versions travel Inactive."},
      {0, {"A"}, "1 version is active in the target and was left out of the package: A."},
      {0,
       {"A", "B", "C"},
       "All 3 versions are active in the target and were left out of the package: A, B, C."},
      {1,
       {"A", "B"},
       "1 version travels Inactive; 2 active in the target were left out of the package: A, B."},
      {2,
       {"A"},
       "2 versions travel Inactive; 1 active in the target was left out of the package: A."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(versions_note(c.kept, c.left_out), c.note);
  }
}

TEST(ModelPackaging, ModelsBecomeInactiveDefinitionRows) {
  ListerScript script;
  // The target already runs Laptop_Rules_V2 as active.
  script.listings["Laptop_Rules"] = {{"1", "Laptop_Rules_V2", true}};
  // The model's definition carries V1 as Draft and V2 as Active.
  const std::string definition =
      esd_document({{"Laptop_Rules_V1", "Draft"}, {"Laptop_Rules_V2", "Active"}});
  domain::ComparisonRow model = row(metadata_types::MetadataType::ConstraintModel, "Laptop_Rules",
                                    domain::ChangeKind::ADD, model_document(definition));
  model.snapshot.path =
      "force-app/main/default/constraintModels/Laptop_Rules.constraintModel-meta.xml";
  // The RECORDS scope is set on the input; the expected definition row below is a plain ADD with a
  // changed definition.
  model.scope = domain::DeployScope::RECORDS;
  // Empty has a whitespace-only definition, "Bad Name" contains a space, and Garbled's root
  // element is not a constraint model document.
  const std::vector<domain::ComparisonRow> models{
      model,
      row(metadata_types::MetadataType::ConstraintModel, "Empty", domain::ChangeKind::ADD,
          model_document(" \n ")),
      row(metadata_types::MetadataType::ConstraintModel, "Bad Name", domain::ChangeKind::ADD,
          model_document(definition)),
      row(metadata_types::MetadataType::ConstraintModel, "Garbled", domain::ChangeKind::ADD,
          "<ConstraintModel/>")};
  SettableProbe probe;
  auto result = package_versions_and_models(script.install(app_ports::unfilled_app_ports()),
                                            best_effort_contents(), models, probe);
  ASSERT_TRUE(result.has_value());
  // Only the valid model yields a definition row; the other three become failure rows.
  ASSERT_EQ(result->definition_rows.size(), 1u);
  const domain::ComparisonRow& added = result->definition_rows[0];
  EXPECT_EQ(added.key(),
            (metadata_types::ComponentKey{type_named("ExpressionSetDefinition"), "Laptop_Rules"}));
  // The path is rebuilt under the expressionSetDefinition folder from the model name, not derived
  // from the model's constraintModels path.
  EXPECT_EQ(added.snapshot.path, "force-app/main/default/expressionSetDefinition/"
                                 "Laptop_Rules.expressionSetDefinition-meta.xml");
  // V2, active in the target, is dropped from the package, and V1's Draft status travels as
  // Inactive.
  EXPECT_EQ(added.snapshot.metadata, esd_document({{"Laptop_Rules_V1", "Inactive"}}));
  EXPECT_EQ(added.change, domain::ChangeKind::ADD);
  EXPECT_TRUE(added.definition_changed);
  // The packaged model is found under the definition row's key. Its note combines 1 kept and 1
  // left out: "1 version travels Inactive; 1 active in the target…".
  EXPECT_EQ(result->models.at(added.key()).versions_note,
            "1 version travels Inactive; 1 active in the target was left out of the package: "
            "Laptop_Rules_V2.");
  std::vector<std::string> failures;
  for (const DeployOutcomeRow& failure : result->failure_rows) {
    failures.push_back(failure.message);
  }
  // Failure messages follow the input order of the models.
  EXPECT_EQ(failures,
            (std::vector<std::string>{
                "The comparison carries no definition document for Empty; nothing was deployed.",
                "The Constraint Model name Bad Name is not a valid API name; nothing was deployed.",
                "The Constraint Model document could not be read: root element must be "
                "ConstraintModel in the constraint model namespace."}));
}

TEST(ModelPackaging, GitTargetsAndCancellation) {
  comparison::ComparisonContents git = best_effort_contents();
  // A Git endpoint as the target side makes packaging refuse all models with one failure row
  // instead of an error.
  git.target_side = domain::GitEndpoint{};
  const std::vector<domain::ComparisonRow> models{row(metadata_types::MetadataType::ConstraintModel,
                                                      "M", domain::ChangeKind::ADD,
                                                      model_document(esd_document({})))};
  SettableProbe probe;
  ListerScript script;
  auto refused = package_versions_and_models(script.install(app_ports::unfilled_app_ports()), git,
                                             models, probe);
  ASSERT_TRUE(refused.has_value());
  ASSERT_EQ(refused->failure_rows.size(), 1u);
  EXPECT_EQ(refused->failure_rows[0].message,
            "Constraint models are transferred to an org target only.");
  // A probe already cancelled makes packaging return a Cancelled error rather than a result.
  probe.cancelled = true;
  auto cancelled = package_versions_and_models(script.install(app_ports::unfilled_app_ports()),
                                               best_effort_contents(), models, probe);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, WorkflowErrorKind::Cancelled);
}

// Scripts the activator: each (id, active) pair in `failing` returns "Locked.", or a cancelled
// error when `cancel_on_failure` is set. Every other call is recorded in order in the shared
// `switched` vector.
struct ActivatorScript {
  std::set<std::pair<std::string, bool>> failing;
  bool cancel_on_failure = false;
  std::shared_ptr<std::vector<std::pair<std::string, bool>>> switched =
      std::make_shared<std::vector<std::pair<std::string, bool>>>();

  VersionActivator activator() const {
    return [script = *this](std::string_view, std::string_view, std::string_view id, bool active,
                            app_ports::Probe) -> std::expected<void, WorkflowError> {
      if (script.failing.contains({std::string(id), active})) {
        return std::unexpected(
            script.cancel_on_failure
                ? app_ports::cancelled_error()
                : app_ports::new_workflow_error(WorkflowErrorKind::Operation, "Locked."));
      }
      script.switched->emplace_back(id, active);
      return {};
    };
  }
};

TEST(VersionActivation, NotesPerOutcome) {
  const metadata_types::MetadataType version = type_named("ExpressionSetDefinitionVersion");
  struct Case {
    std::string_view name;
    std::vector<ExpressionSetVersionRecord> listing;
    std::set<std::pair<std::string, bool>> failing;
    bool cancel_on_failure;
    std::string_view note;
  };
  // Each listing is the target state after the deploy. A switch deactivates id 1 and then
  // activates id 2. Failing deactivation leaves P_V1 active, while failing activation after a
  // deactivation leaves no version active. The cancelled-deactivation case expects a note saying
  // P_V1 was deactivated and none is active.
  const Case cases[] = {
      {"switch",
       {{"1", "P_V1", true}, {"2", "P_V2", false}},
       {},
       false,
       "Activated in the target; P_V1 deactivated."},
      {"none active", {{"2", "P_V2", false}}, {}, false, "Activated in the target."},
      {"already", {{"2", "P_V2", true}}, {}, false, "Already active in the target."},
      {"missing",
       {{"1", "P_V1", true}},
       {},
       false,
       "Activation skipped: the target lists no P_V2 after the deploy; P_V1 is still active."},
      {"deactivation fails",
       {{"1", "P_V1", true}, {"2", "P_V2", false}},
       {{"1", false}},
       false,
       "Activation failed: P_V1 could not be deactivated (Locked.); P_V1 is still active."},
      {"activation fails",
       {{"1", "P_V1", true}, {"2", "P_V2", false}},
       {{"2", true}},
       false,
       "Activation failed: P_V2 could not be activated (Locked.); no version of P is active now "
       "\u2014 activate one in Setup."},
      {"deactivation cancelled",
       {{"1", "P_V1", true}, {"2", "P_V2", false}},
       {{"1", false}},
       true,
       "Activation cancelled after P_V1 was deactivated; no version of P is active now \u2014 "
       "activate one in Setup."},
  };
  for (const Case& c : cases) {
    ListerScript script;
    script.listings["P"] = c.listing;
    ActivatorScript activator{c.failing, c.cancel_on_failure};
    // One succeeded P_V2 row. The activation note is appended after "Deployed." with a single
    // space.
    std::vector<DeployOutcomeRow> rows{
        {"P_V2", version, "Deployed.", domain::ChangeKind::UPDATE, DeployOutcomeStatus::SUCCEEDED}};
    SettableProbe probe;
    // The pending activation holds the version key, definition "P", version "P_V2", and the
    // target's active id "1" and name "P_V1" recorded at rewrite time.
    activate_versions(script.install(app_ports::unfilled_app_ports()), activator.activator(),
                      best_effort_contents(), {{{version, "P_V2"}, "P", "P_V2", "1", "P_V1"}}, rows,
                      domain::DeployMode::BEST_EFFORT, probe);
    EXPECT_EQ(rows[0].message, "Deployed. " + std::string(c.note)) << c.name;
  }
}

// A validation deploys nothing, so nothing may be activated after it; nor in a deploy that is not
// Best Effort, or toward a production org that does not allow it.
TEST(VersionActivation, OnlyBestEffortTowardAnOrgThatAllowsIt) {
  const metadata_types::MetadataType version = type_named("ExpressionSetDefinitionVersion");
  struct Case {
    domain::DeployMode mode;
    comparison::TargetOrgClass org_class;
    bool allowed_on_production;
    bool activated;
  };
  // Same gate as the rewrite, and VALIDATE_ONLY is refused even toward a production org that
  // allows best effort.
  const Case cases[] = {
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::NonProduction, false, true},
      {domain::DeployMode::VALIDATE_ONLY, comparison::TargetOrgClass::NonProduction, false, false},
      {domain::DeployMode::VALIDATE_ONLY, comparison::TargetOrgClass::Production, true, false},
      {domain::DeployMode::ALL_OR_NOTHING, comparison::TargetOrgClass::NonProduction, false, false},
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::Production, false, false},
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::Production, true, true},
      {domain::DeployMode::BEST_EFFORT, comparison::TargetOrgClass::Unconfirmed, true, false},
  };
  for (const Case& c : cases) {
    // Prints the enums as integers so a failing table row can be identified.
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.mode) << " " << static_cast<int>(c.org_class) << " "
                 << c.allowed_on_production);
    ListerScript script;
    script.listings["P"] = {{"1", "P_V1", true}, {"2", "P_V2", false}};
    ActivatorScript activator;
    comparison::ComparisonContents contents = best_effort_contents();
    contents.target_org_class = c.org_class;
    contents.allow_best_effort_on_production = c.allowed_on_production;
    std::vector<DeployOutcomeRow> rows{
        {"P_V2", version, "Deployed.", domain::ChangeKind::UPDATE, DeployOutcomeStatus::SUCCEEDED}};
    SettableProbe probe;
    activate_versions(script.install(app_ports::unfilled_app_ports()), activator.activator(),
                      contents, {{{version, "P_V2"}, "P", "P_V2", "1", "P_V1"}}, rows, c.mode,
                      probe);
    if (c.activated) {
      EXPECT_EQ(*activator.switched,
                (std::vector<std::pair<std::string, bool>>{{"1", false}, {"2", true}}));
      EXPECT_EQ(rows[0].message, "Deployed. Activated in the target; P_V1 deactivated.");
    } else {
      // When refused, neither the lister nor the activator is called and the message stays as
      // deployed.
      EXPECT_TRUE(activator.switched->empty());
      EXPECT_TRUE(script.asked->empty());
      EXPECT_EQ(rows[0].message, "Deployed.");
    }
  }
}

TEST(VersionActivation, FailedRowsAndCancellationLeaveLaterRowsAlone) {
  const metadata_types::MetadataType version = type_named("ExpressionSetDefinitionVersion");
  ListerScript script;
  script.listings["P"] = {{"1", "P_V1", true}, {"2", "P_V2", false}, {"3", "P_V3", false}};
  ActivatorScript activator;
  // P_V2's deploy failed. P_V3 succeeded with an empty message, so its note stands alone.
  std::vector<DeployOutcomeRow> rows{
      {"P_V2", version, "Failed.", domain::ChangeKind::UPDATE, DeployOutcomeStatus::FAILED},
      {"P_V3", version, "", domain::ChangeKind::UPDATE, DeployOutcomeStatus::SUCCEEDED}};
  SettableProbe probe;
  probe.cancelled = true;
  // Three pending activations, the last two both for P_V3.
  activate_versions(script.install(app_ports::unfilled_app_ports()), activator.activator(),
                    best_effort_contents(),
                    {{{version, "P_V2"}, "P", "P_V2", "1", "P_V1"},
                     {{version, "P_V3"}, "P", "P_V3", "1", "P_V1"},
                     {{version, "P_V3"}, "P", "P_V3", "1", "P_V1"}},
                    rows, domain::DeployMode::BEST_EFFORT, probe);
  // A failed row is skipped and its message is kept.
  EXPECT_EQ(rows[0].message, "Failed.");
  // The cancellation note appears once although P_V3 has two pending activations, and no activator
  // call is made.
  EXPECT_EQ(rows[1].message, "Activation cancelled: P_V1 is still active.");
  EXPECT_TRUE(activator.switched->empty());
}

TEST(ModelTransferReport, DefinitionOutcomesShowAsTheirModels) {
  const metadata_types::MetadataType definition = type_named("ExpressionSetDefinition");
  // Packaged models keyed by their definition row key. Each holds the model key, versions note,
  // document and the model's change kind.
  PackagedModels models;
  models.insert_or_assign({definition, "M"},
                          PackagedModel{{metadata_types::MetadataType::ConstraintModel, "M"},
                                        "1 version travels Inactive.",
                                        "doc",
                                        domain::ChangeKind::ADD});
  models.insert_or_assign({definition, "N"},
                          PackagedModel{{metadata_types::MetadataType::ConstraintModel, "N"},
                                        "No versions travel in the package.",
                                        "doc",
                                        domain::ChangeKind::UPDATE});
  std::vector<DeployOutcomeRow> rows{
      {"M", definition, "Created.", domain::ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED},
      {"N", definition, "Invalid label.", domain::ChangeKind::ADD, DeployOutcomeStatus::FAILED},
      {"Other", definition, "Created.", domain::ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED}};
  // The third argument's rows are appended after the mapped rows.
  map_definition_outcomes(rows, models,
                          {{"Bad", metadata_types::MetadataType::ConstraintModel, "Unreadable.",
                            domain::ChangeKind::ADD, DeployOutcomeStatus::FAILED}});
  // M and N are relabelled as constraint models and take the model's change kind. On success, the
  // definition's message is replaced with "Definition M deployed." after the versions note. On
  // failure, the deploy message is kept after the note. Other has no packaged model and is
  // unchanged.
  EXPECT_EQ(rows, (std::vector<DeployOutcomeRow>{
                      {"M", metadata_types::MetadataType::ConstraintModel,
                       "1 version travels Inactive. Definition M deployed.",
                       domain::ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED},
                      {"N", metadata_types::MetadataType::ConstraintModel,
                       "No versions travel in the package. Invalid label.",
                       domain::ChangeKind::UPDATE, DeployOutcomeStatus::FAILED},
                      {"Other", definition, "Created.", domain::ChangeKind::ADD,
                       DeployOutcomeStatus::SUCCEEDED},
                      {"Bad", metadata_types::MetadataType::ConstraintModel, "Unreadable.",
                       domain::ChangeKind::ADD, DeployOutcomeStatus::FAILED}}));
}

TEST(ModelTransferReport, AnswersTurnRows) {
  const metadata_types::MetadataType definition = type_named("ExpressionSetDefinition");
  PackagedModels models;
  // Four packaged models, each with document "doc " plus its name.
  for (const std::string name : {"A", "B", "C", "D"}) {
    models.insert_or_assign({definition, name},
                            PackagedModel{{metadata_types::MetadataType::ConstraintModel, name},
                                          "",
                                          "doc " + name,
                                          domain::ChangeKind::ADD});
  }
  // Builds fresh rows for each run: A to C succeeded and D failed.
  const auto rows_now = [] {
    std::vector<DeployOutcomeRow> rows;
    for (const std::string name : {"A", "B", "C"}) {
      rows.push_back({name, metadata_types::MetadataType::ConstraintModel, "Deployed.",
                      domain::ChangeKind::ADD, DeployOutcomeStatus::SUCCEEDED});
    }
    rows.push_back({"D", metadata_types::MetadataType::ConstraintModel, "Rejected.",
                    domain::ChangeKind::ADD, DeployOutcomeStatus::FAILED});
    return rows;
  };
  ListerScript script;
  const app_ports::AppPorts ports = script.install(app_ports::unfilled_app_ports());
  SettableProbe probe;
  ModelTransferRequest seen;
  // Captures the request it receives and answers for A (ok) and B (not ok), with nothing for C.
  ModelTransferrer transferrer =
      [&](const ModelTransferRequest& request,
          app_ports::Probe) -> std::expected<std::vector<ModelTransferReportEntry>, WorkflowError> {
    seen = request;
    return std::vector<ModelTransferReportEntry>{{"A", "Tags: fine.", true},
                                                 {"B", "Tags: none.", false}};
  };
  std::vector<DeployOutcomeRow> rows = rows_now();
  report_model_transfer(ports, transferrer, best_effort_contents(), models, rows, probe);
  // The request carries the target username and (name, document) pairs for succeeded rows only, so
  // D is left out. It also carries the string "65.0".
  EXPECT_EQ(seen,
            (ModelTransferRequest{
                "target@example.com", {{"A", "doc A"}, {"B", "doc B"}, {"C", "doc C"}}, "65.0"}));
  // The reported text is appended to the existing message, and an ok entry keeps the row
  // succeeded.
  EXPECT_EQ(rows[0].message, "Deployed. Tags: fine.");
  EXPECT_EQ(rows[0].status, DeployOutcomeStatus::SUCCEEDED);
  // A not-ok entry turns the succeeded row into a failure.
  EXPECT_EQ(rows[1].status, DeployOutcomeStatus::FAILED);
  // A succeeded model missing from the report also fails, with a sentence saying so.
  EXPECT_EQ(rows[2].message, "Deployed. The model transfer did not report this model.");
  EXPECT_EQ(rows[2].status, DeployOutcomeStatus::FAILED);
  // Rows that had already failed are not sent and not changed.
  EXPECT_EQ(rows[3].message, "Rejected.");

  rows = rows_now();
  // A transfer error is appended to every succeeded row, and all of them become failures.
  transferrer =
      [](const ModelTransferRequest&,
         app_ports::Probe) -> std::expected<std::vector<ModelTransferReportEntry>, WorkflowError> {
    return std::unexpected(app_ports::new_workflow_error(
        WorkflowErrorKind::Cancelled,
        "The transfer was cancelled; a request already sent is still applied by the target."));
  };
  report_model_transfer(ports, transferrer, best_effort_contents(), models, rows, probe);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].message, "Deployed. The transfer was cancelled; a request already sent is "
                               "still applied by the target.");
    EXPECT_EQ(rows[i].status, DeployOutcomeStatus::FAILED);
  }
}

} // namespace
} // namespace quillmark::deploy_run
