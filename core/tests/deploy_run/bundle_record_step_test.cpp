// The deploy run's product-bundle record step: one transfer for every claimed name, each row's
// own document sent and its own outcome read back, even among rows of one name or names that
// differ only in case; failures of the transfer as rows, a cancellation as the run's end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deploy_run/bundle_record_step.h"
#include "deploy_run/deploy_run.h"
#include "run_test_support.h"

namespace quillmark::deploy_run {
namespace {

using bundle_transfer::BundleTransferReport;
using bundle_transfer::BundleTransferRequest;
using bundle_transfer::BundleTransferRow;
using domain::ChangeKind;
using domain::ComparisonRow;
using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// Builds a Product Bundle comparison row carrying the given document as its metadata, with ADD as
// the default change, and marks it as a RECORDS-scope row, as every bundle row in these tests is.
ComparisonRow bundle_step_row(std::string name, std::string document,
                              ChangeKind change = ChangeKind::ADD) {
  ComparisonRow built =
      testing::row(MetadataType::ProductBundle, std::move(name), change, std::move(document));
  built.scope = domain::DeployScope::RECORDS;
  return built;
}

// The transferrer answers each bundle with the document it was sent, last name first, so an
// outcome read by position instead of by name shows at once.
struct BundleStepPorts {
  // Every request the transferrer port received, in call order; the tests expect exactly one per
  // step, however many rows share a name.
  std::vector<BundleTransferRequest> requests;
  // Replaceable per test; the transferrer reads it only when called, so a test may replace it even
  // after calling ports().
  std::function<std::expected<BundleTransferReport, app_ports::WorkflowError>(
      const BundleTransferRequest&)>
      answer = [](const BundleTransferRequest& request) {
        // Each name in the request gets a row marked succeeded whose message is "sent " plus that
        // name's document, e.g. Alpha with <a/> yields "sent <a/>".
        BundleTransferReport report;
        for (const auto& [name, document] : request.documents) {
          // Inserting at the front reverses the request's order, so for documents Alpha, Kit, kit
          // the report lists kit, Kit, Alpha.
          report.insert(report.begin(), BundleTransferRow{name, "sent " + document, true});
        }
        return std::expected<BundleTransferReport, app_ports::WorkflowError>(report);
      };

  // Answers the org listing and the package deploy; owned here, as its ports refer to it.
  testing::RecordingPorts recording;

  // Starts from the recording ports and overrides only the bundle transferrer and the text
  // sanitizer; the transferrer captures this fixture, which must therefore outlive every copy of
  // the returned ports.
  app_ports::AppPorts ports() {
    app_ports::AppPorts ports = recording.ports();
    ports.bundle_record_transferrer = [this](const BundleTransferRequest& request,
                                             const concurrency::CancellationProbe&) {
      // Recorded before answering, so a request counts even when the answer is a failure.
      requests.push_back(request);
      return answer(request);
    };
    // Replaces only the first "token", its five characters, with "<redacted>": "The describe
    // failed: token abc." becomes "The describe failed: <redacted> abc.".
    ports.text_sanitizer = [](std::string_view text) {
      std::string cleaned(text);
      if (const auto at = cleaned.find("token"); at != std::string::npos) {
        cleaned.replace(at, 5, "<redacted>");
      }
      return cleaned;
    };
    return ports;
  }
};

// Runs the step against a session built from the same rows and expects it to succeed; on failure
// it logs the workflow error text and returns no rows, so later size checks fail instead of
// reading a missing value.
std::vector<DeployOutcomeRow>
run_bundle_step(BundleStepPorts& fixture, const std::vector<ComparisonRow>& rows,
                const concurrency::CancellationProbe& probe = testing::SettableProbe{}) {
  testing::SessionFixture session(testing::org_contents(rows));
  auto outcomes = transfer_bundle_records(fixture.ports(), *session.session, rows, probe);
  // The error text is built only when the step failed, since error() is read only then.
  EXPECT_TRUE(outcomes) << (outcomes ? "" : app_ports::workflow_error_text(outcomes.error()));
  return outcomes ? *outcomes : std::vector<DeployOutcomeRow>{};
}

// The exact failure message a row gets when an earlier selected row already claimed its name.
const std::string kClaimText = "Another selected row already claims the name \"Kit\"; only one "
                               "record row per name can be transferred.";

// "kit" and "Kit" are two bundles; the second "Kit" in session order claims nothing and sends
// nothing; every row's outcome is the one of its own document.
TEST(BundleRecordStep, EachRowSendsAndReadsBackOnlyItsOwnRecords) {
  BundleStepPorts fixture;
  const std::vector<ComparisonRow> rows = {
      bundle_step_row("kit", "<lower/>"), bundle_step_row("Kit", "<kit-1/>", ChangeKind::UPDATE),
      bundle_step_row("Alpha", "<a/>"), bundle_step_row("Kit", "<kit-2/>")};
  const std::vector<DeployOutcomeRow> outcomes = run_bundle_step(fixture, rows);
  // One transfer carries every claimed name.
  ASSERT_EQ(fixture.requests.size(), 1U);
  const BundleTransferRequest& request = fixture.requests[0];
  // The first "Kit" in session order claims the name, so its <kit-1/> is sent and the second's
  // <kit-2/> is not; "kit" differs only in case and travels as its own entry.
  EXPECT_EQ(request.documents, (bundle_transfer::BundleDocuments{
                                   {"Alpha", "<a/>"}, {"Kit", "<kit-1/>"}, {"kit", "<lower/>"}}));
  // The request also carries both orgs' usernames as aliases and the labels "src" and "tgt".
  EXPECT_EQ(request.source_alias, testing::kSourceOrg.username);
  EXPECT_EQ(request.target_alias, testing::kTargetOrg.username);
  EXPECT_EQ(request.source_label, "src");
  EXPECT_EQ(request.target_label, "tgt");
  // Outcomes keep the input rows' order and each row's own change kind; the unclaimed second "Kit"
  // fails with the claim text and takes no answer from the report.
  const std::vector<DeployOutcomeRow> expected = {
      {"kit", MetadataType::ProductBundle, "sent <lower/>", ChangeKind::ADD,
       DeployOutcomeStatus::SUCCEEDED},
      {"Kit", MetadataType::ProductBundle, "sent <kit-1/>", ChangeKind::UPDATE,
       DeployOutcomeStatus::SUCCEEDED},
      {"Alpha", MetadataType::ProductBundle, "sent <a/>", ChangeKind::ADD,
       DeployOutcomeStatus::SUCCEEDED},
      {"Kit", MetadataType::ProductBundle, kClaimText, ChangeKind::ADD,
       DeployOutcomeStatus::FAILED},
  };
  EXPECT_EQ(outcomes, expected);
}

// A report row marked true yields SUCCEEDED and one marked false yields FAILED, each with its own
// message; a name the report leaves out, here Alpha, yields NOT_ATTEMPTED with
// kBundleNotReportedText.
TEST(BundleRecordStep, AnswersMapToStatusesByName) {
  BundleStepPorts fixture;
  fixture.answer = [](const BundleTransferRequest&) {
    return std::expected<BundleTransferReport, app_ports::WorkflowError>(BundleTransferReport{
        {"Beta", "2 records failed.", false}, {"Gamma", "Created 3 records.", true}});
  };
  const std::vector<DeployOutcomeRow> outcomes =
      run_bundle_step(fixture, {bundle_step_row("Alpha", "<a/>"), bundle_step_row("Beta", "<b/>"),
                                bundle_step_row("Gamma", "<g/>")});
  ASSERT_EQ(outcomes.size(), 3U);
  EXPECT_EQ(outcomes[0].status, DeployOutcomeStatus::NOT_ATTEMPTED);
  EXPECT_EQ(outcomes[0].message, kBundleNotReportedText);
  EXPECT_EQ(outcomes[1].status, DeployOutcomeStatus::FAILED);
  EXPECT_EQ(outcomes[1].message, "2 records failed.");
  EXPECT_EQ(outcomes[2].status, DeployOutcomeStatus::SUCCEEDED);
  EXPECT_EQ(outcomes[2].message, "Created 3 records.");
}

// A failed transfer fails every row with its first message, redacted; a cancelled one ends the
// step with the transfer's own cancellation.
TEST(BundleRecordStep, AFailedTransferFailsEveryRowACancelledOneEndsTheStep) {
  struct Case {
    const char* name;
    app_ports::WorkflowError error;
    std::string message;
  };
  // The first case's error holds two messages and only the first reaches the rows, redacted by the
  // sanitizer; the second holds none, so the rows carry an empty message.
  const std::vector<Case> cases = {
      {"with messages",
       {{"The describe failed: token abc.", "second"},
        std::nullopt,
        app_ports::WorkflowErrorKind::Operation},
       "The describe failed: <redacted> abc."},
      {"without a message", {{}, std::nullopt, app_ports::WorkflowErrorKind::Operation}, ""},
  };
  // Two rows of one name: even the second, which claims nothing, fails with the transfer's message
  // rather than the claim text.
  const std::vector<ComparisonRow> rows = {bundle_step_row("Kit", "<k/>"),
                                           bundle_step_row("Kit", "<k2/>")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BundleStepPorts fixture;
    // Captures the case by reference; c lives for the whole iteration in which the step runs.
    fixture.answer = [&](const BundleTransferRequest&) {
      return std::expected<BundleTransferReport, app_ports::WorkflowError>(
          std::unexpected(c.error));
    };
    const std::vector<DeployOutcomeRow> outcomes = run_bundle_step(fixture, rows);
    ASSERT_EQ(outcomes.size(), 2U);
    for (const DeployOutcomeRow& outcome : outcomes) {
      EXPECT_EQ(outcome.status, DeployOutcomeStatus::FAILED);
      EXPECT_EQ(outcome.message, c.message);
    }
  }
  // Called directly rather than through run_bundle_step, which expects the step to succeed.
  BundleStepPorts fixture;
  const app_ports::WorkflowError cancelled = app_ports::new_workflow_error(
      app_ports::WorkflowErrorKind::Cancelled,
      "The transfer was cancelled; a request already sent is still applied by the target.");
  fixture.answer = [&](const BundleTransferRequest&) {
    return std::expected<BundleTransferReport, app_ports::WorkflowError>(
        std::unexpected(cancelled));
  };
  testing::SessionFixture session(testing::org_contents(rows));
  const auto result =
      transfer_bundle_records(fixture.ports(), *session.session, rows, testing::SettableProbe{});
  // The step fails with the cancellation error itself, unchanged, and returns no rows.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), cancelled);
}

// In the run the bundle rows come before the package's rows; a package that fails afterwards
// says which bundle rows were already processed.
TEST(BundleRecordStep, TheRunPutsBundleRowsFirstAndNamesThemWhenThePackageFails) {
  BundleStepPorts fixture;
  // Taken before answer is replaced below; the transferrer still calls the replacement, since it
  // reads the fixture's answer at call time.
  app_ports::AppPorts ports = fixture.ports();
  const std::vector<ComparisonRow> rows = {testing::row(MetadataType::ApexClass, "Foo"),
                                           bundle_step_row("Kit", "<k/>"),
                                           bundle_step_row("Lost", "<l/>")};
  // Kit is reported succeeded and Lost is not reported at all, so Lost ends NotAttempted.
  fixture.answer = [](const BundleTransferRequest&) {
    return std::expected<BundleTransferReport, app_ports::WorkflowError>(
        BundleTransferReport{{"Kit", "Created 2 records.", true}});
  };
  testing::SessionFixture session(testing::org_contents(rows));
  const comparison::RowSelection selection = {
      {MetadataType::ApexClass, "Foo"}, rows[1].key(), rows[2].key()};
  const auto result = run_deployment(ports, *session.session,
                                     {selection, domain::FlsMode::NONE, std::nullopt,
                                      domain::DeployMode::BEST_EFFORT, std::nullopt},
                                     testing::SettableProbe{});
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());
  // Foo comes first in the input, yet both bundle rows lead the outcome rows, in input order.
  ASSERT_EQ(result->outcome_rows.size(), 3U);
  EXPECT_EQ(result->outcome_rows[0].name, "Kit");
  EXPECT_EQ(result->outcome_rows[1].name, "Lost");
  EXPECT_EQ(result->outcome_rows[2].name, "Foo");

  // Put into the same ports copy, so the second run transfers the bundles as before and then fails
  // at the package.
  ports.package_deployer =
      [](const std::vector<domain::ComparisonRow>&, const domain::FlsSelection&, domain::FlsMode,
         const std::optional<std::set<documents::PermissionComponentKey>>&, domain::DeployMode,
         const std::optional<std::vector<std::string>>&, const domain::Endpoint&, std::string_view,
         std::string_view, const concurrency::CancellationProbe&)
      -> std::expected<packaging::PackageDeployResult, app_ports::WorkflowError> {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "The package was refused."));
  };
  // A new session built from the same rows serves the second run.
  testing::SessionFixture again(testing::org_contents(rows));
  const auto failed = run_deployment(ports, *again.session,
                                     {selection, domain::FlsMode::NONE, std::nullopt,
                                      domain::DeployMode::BEST_EFFORT, std::nullopt},
                                     testing::SettableProbe{});
  ASSERT_FALSE(failed);
  // The package's own message comes first; a second message lists each processed bundle row as
  // "name: status — message", one per line.
  EXPECT_EQ(failed.error().messages,
            (std::vector<std::string>{
                "The package was refused.",
                "Product bundle rows processed before the package failed:\nKit: Succeeded \u2014 "
                "Created 2 records.\nLost: NotAttempted \u2014 The record transfer did not "
                "report this bundle."}));
}

} // namespace
} // namespace quillmark::deploy_run
