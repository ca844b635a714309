// The expression set and constraint-model steps inside the whole deploy run: what the package
// carries, which notes reach which outcome rows, and the order of the target calls around the
// package deploy.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/deploy_run.h"
#include "revenue_documents/constraint_model_document.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using app_ports::ExpressionSetVersionRecord;
using app_ports::ModelTransferReportEntry;
using app_ports::ModelTransferRequest;
using app_ports::WorkflowError;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployMode;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// The attribute begins with a space, so it can be spliced straight after an element name.
constexpr std::string_view kEsRunNs = R"( xmlns="http://soap.sforce.com/2006/04/metadata")";

// Builds an Expression Set Definition with label L and one versions element per name and status
// pair, in order.
std::string es_run_definition(const std::vector<std::pair<std::string, std::string>>& versions) {
  std::string body;
  for (const auto& [name, status] : versions) {
    body += "\n    <versions><fullName>" + name + "</fullName><status>" + status +
            "</status></versions>";
  }
  return "<ExpressionSetDefinition" + std::string(kEsRunNs) + ">\n    <label>L</label>" + body +
         "\n</ExpressionSetDefinition>\n";
}

// Builds a version document on one line that names its definition and status. The package's text
// is compared against it exactly.
std::string es_run_version(std::string_view definition, std::string_view status) {
  return "<ExpressionSetDefinitionVersion" + std::string(kEsRunNs) + "><expressionSetDefinition>" +
         std::string(definition) + "</expressionSetDefinition><status>" + std::string(status) +
         "</status></ExpressionSetDefinitionVersion>";
}

// Builds a ConstraintModel row from a document whose definition field is the given text. The row
// gets RECORDS scope and a fixed path.
ComparisonRow es_run_model_row(std::string name, std::string definition) {
  revenue_documents::ConstraintModelDocument document;
  document.definition = std::move(definition);
  ComparisonRow model =
      testing::row(MetadataType::ConstraintModel, std::move(name), ChangeKind::UPDATE,
                   revenue_documents::write_constraint_model_document(document));
  model.scope = domain::DeployScope::RECORDS;
  model.snapshot.path =
      "force-app/main/default/constraintModels/Bike_Rules.constraintModel-meta.xml";
  return model;
}

// Every target call in order, as one line each.
struct EsRunTarget {
  std::map<std::string, std::vector<ExpressionSetVersionRecord>> listings;
  std::vector<ModelTransferReportEntry> transfer_answer;
  // One line per call, in call order, so a single comparison covers both which target calls happen
  // and their sequence.
  std::vector<std::string> calls;
  std::vector<ModelTransferRequest> transfers;

  // The sanitizer is made the identity so messages can be compared literally. Each fake records
  // its call and then answers from the fields above.
  app_ports::AppPorts install(app_ports::AppPorts ports) {
    ports.text_sanitizer = [](std::string_view text) { return std::string(text); };
    ports.expression_set_version_lister = [this](std::string_view org, std::string_view definition,
                                                 app_ports::Probe)
        -> std::expected<std::vector<ExpressionSetVersionRecord>, WorkflowError> {
      calls.push_back("list " + std::string(org) + " " + std::string(definition));
      return listings[std::string(definition)];
    };
    ports.expression_set_version_activator =
        [this](std::string_view org, std::string_view api_version, std::string_view id, bool active,
               app_ports::Probe) -> std::expected<void, WorkflowError> {
      calls.push_back("set " + std::string(org) + " v" + std::string(api_version) + " " +
                      std::string(id) + (active ? " active" : " inactive"));
      return {};
    };
    ports.model_transferrer = [this](const ModelTransferRequest& request, app_ports::Probe)
        -> std::expected<std::vector<ModelTransferReportEntry>, WorkflowError> {
      calls.push_back("transfer " + request.target_org);
      transfers.push_back(request);
      return transfer_answer;
    };
    return ports;
  }
};

// Returns the first outcome row with the key's type and name, or nullptr when the run reported
// none for it.
const DeployOutcomeRow* es_run_outcome(const DeployRunResult& result, const ComponentKey& key) {
  for (const DeployOutcomeRow& outcome : result.outcome_rows) {
    if (outcome.type == key.type && outcome.name == key.name) {
      return &outcome;
    }
  }
  return nullptr;
}

// The target runs Pricing_V1 active, so Pricing_V2 travels Inactive and is switched only after the
// package. The model's definition names Bike_Rules_V1 and V2, both Active. V1 is active in the
// target, so it is left out of the package, and V2 travels Inactive.
TEST(DeployRunExpressionSets, ModelsAndVersionsTravelInactiveAndAreSwitchedAfterThePackage) {
  testing::RecordingPorts recording;
  EsRunTarget target;
  target.listings["Pricing"] = {{"9QL000000000001AAA", "Pricing_V1", true},
                                {"9QL000000000002AAA", "Pricing_V2", false}};
  target.listings["Bike_Rules"] = {{"9QL000000000003AAA", "Bike_Rules_V1", true}};
  // The transfer reports a single entry for Bike_Rules. Its message is appended to the model's
  // outcome.
  target.transfer_answer = {{"Bike_Rules", "Model text written; version switched.", true}};
  const MetadataType version_type = testing::type_named("ExpressionSetDefinitionVersion");
  const MetadataType definition_type = testing::type_named("ExpressionSetDefinition");
  const ComparisonRow version = testing::row(version_type, "Pricing_V2", ChangeKind::UPDATE,
                                             es_run_version("Pricing", "Active"));
  const ComparisonRow model = es_run_model_row(
      "Bike_Rules", es_run_definition({{"Bike_Rules_V1", "Active"}, {"Bike_Rules_V2", "Active"}}));
  testing::SessionFixture fixture(
      testing::org_contents({testing::row(MetadataType::ApexClass, "Foo"), version, model}));
  const testing::SettableProbe probe;

  const auto result =
      run_deployment(target.install(recording.ports()), *fixture.session,
                     {{{MetadataType::ApexClass, "Foo"}, version.key(), model.key()},
                      domain::FlsMode::NONE,
                      std::nullopt,
                      DeployMode::BEST_EFFORT,
                      std::nullopt},
                     probe);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());

  // The package: the metadata rows, then the model's definition; every version Inactive and
  // the one the target runs left out.
  ASSERT_EQ(recording.package_calls.size(), 1U);
  const testing::PackageCall& package = recording.package_calls.front();
  // The model is packaged as its definition, keyed by the Expression Set Definition type and the
  // model's name, after the metadata rows.
  EXPECT_EQ(package.keys,
            (std::vector<ComponentKey>{
                {MetadataType::ApexClass, "Foo"}, version.key(), {definition_type, "Bike_Rules"}}));
  EXPECT_EQ(package.documents[1], es_run_version("Pricing", "Inactive"));
  EXPECT_EQ(package.documents[2], es_run_definition({{"Bike_Rules_V2", "Inactive"}}));

  // Both definitions are listed before the package. Pricing is listed again afterwards, V1 is
  // deactivated before V2 is activated at API version 65.0, and the model transfer comes last.
  EXPECT_EQ(target.calls, (std::vector<std::string>{
                              "list tgt Pricing",
                              "list tgt Bike_Rules",
                              "list tgt Pricing",
                              "set tgt v65.0 9QL000000000001AAA inactive",
                              "set tgt v65.0 9QL000000000002AAA active",
                              "transfer target@example.com",
                          }));
  ASSERT_EQ(target.transfers.size(), 1U);
  // The transfer carries the model's whole metadata document, keyed by the model's name, not the
  // definition text that was packaged.
  EXPECT_EQ(target.transfers[0].models,
            (std::map<std::string, std::string>{{"Bike_Rules", model.snapshot.metadata}}));
  EXPECT_EQ(target.transfers[0].api_version, "65.0");

  const DeployOutcomeRow* version_outcome = es_run_outcome(*result, version.key());
  ASSERT_NE(version_outcome, nullptr);
  // The preparation note and the post-deploy note join into a single message on the version's row.
  EXPECT_EQ(version_outcome->message,
            "Deployed. Status Active rewritten to Inactive: the target runs Pricing_V1 as active. "
            "Activated in the target; Pricing_V1 deactivated.");
  EXPECT_EQ(version_outcome->status, DeployOutcomeStatus::SUCCEEDED);
  const DeployOutcomeRow* model_outcome = es_run_outcome(*result, model.key());
  ASSERT_NE(model_outcome, nullptr);
  EXPECT_EQ(model_outcome->message,
            "1 version travels Inactive; 1 active in the target was left out of the package: "
            "Bike_Rules_V1. Definition Bike_Rules deployed. Model text written; version switched.");
  EXPECT_EQ(model_outcome->status, DeployOutcomeStatus::SUCCEEDED);
  // No separate outcome row is reported for the definition, only the model's row.
  EXPECT_EQ(es_run_outcome(*result, {definition_type, "Bike_Rules"}), nullptr)
      << "the definition shows as its model";
}

// A definition made only of whitespace cannot be packaged. The model fails on its own, the
// ApexClass still deploys, and no target call is made, not even a listing.
TEST(DeployRunExpressionSets, AModelThatCannotBePackagedFailsAloneAndIsNotTransferred) {
  testing::RecordingPorts recording;
  EsRunTarget target;
  const ComparisonRow model = es_run_model_row("Bike_Rules", "  \n");
  testing::SessionFixture fixture(
      testing::org_contents({testing::row(MetadataType::ApexClass, "Foo"), model}));
  const testing::SettableProbe probe;
  const auto result = run_deployment(target.install(recording.ports()), *fixture.session,
                                     {{{MetadataType::ApexClass, "Foo"}, model.key()},
                                      domain::FlsMode::NONE,
                                      std::nullopt,
                                      DeployMode::BEST_EFFORT,
                                      std::nullopt},
                                     probe);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  EXPECT_EQ(recording.package_calls.front().keys,
            (std::vector<ComponentKey>{{MetadataType::ApexClass, "Foo"}}));
  const DeployOutcomeRow* model_outcome = es_run_outcome(*result, model.key());
  ASSERT_NE(model_outcome, nullptr);
  EXPECT_EQ(model_outcome->message,
            "The comparison carries no definition document for Bike_Rules; nothing was deployed.");
  EXPECT_EQ(model_outcome->status, DeployOutcomeStatus::FAILED);
  EXPECT_TRUE(target.calls.empty());
}

// The definition document is cut off after an opening versions tag. Under VALIDATE_ONLY the
// unreadable document ends the whole run with an error before any package call.
TEST(DeployRunExpressionSets, AnUnreadableDefinitionShellStopsARollBackDeploymentBeforeThePackage) {
  testing::RecordingPorts recording;
  EsRunTarget target;
  const MetadataType definition_type = testing::type_named("ExpressionSetDefinition");
  const ComparisonRow definition =
      testing::row(definition_type, "P", ChangeKind::ADD,
                   "<ExpressionSetDefinition" + std::string(kEsRunNs) + "><versions>");
  const ComparisonRow version = testing::row(testing::type_named("ExpressionSetDefinitionVersion"),
                                             "P_V1", ChangeKind::ADD, es_run_version("P", "Draft"));
  testing::SessionFixture fixture(testing::org_contents({definition, version}));
  const testing::SettableProbe probe;
  const auto result = run_deployment(target.install(recording.ports()), *fixture.session,
                                     {{definition.key(), version.key()},
                                      domain::FlsMode::NONE,
                                      std::nullopt,
                                      DeployMode::VALIDATE_ONLY,
                                      std::nullopt},
                                     probe);
  ASSERT_FALSE(result);
  ASSERT_FALSE(result.error().messages.empty());
  EXPECT_TRUE(result.error().messages[0].starts_with(
      "The package was not deployed: The Expression Set Definition document of P could not be "
      "read: "))
      << result.error().messages[0];
  // No package reaches the target, so the failure happens entirely during preparation.
  EXPECT_TRUE(recording.package_calls.empty());
}

} // namespace
} // namespace quillmark::deploy_run
