// The Revenue Cloud document adapters: the checks that refuse before any command, the commands
// they run, the progress they report, how failures reach the engine, and how synthesized
// documents are read from and written into a project folder.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "main/ports/revenue_document_ports.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;
using testing::scripted_cli;
using testing::success;
using RevenueStrings = std::vector<std::string>;

// A token that never cancels, shared by the tests here.
const testing::NotCancelled kRevenuePortsNotCancelled;

// An empty folder per test under the system temp directory, wiped first so earlier runs leave
// nothing.
fs::path revenue_ports_folder(std::string_view name) {
  const fs::path folder = fs::temp_directory_path() / "quillmark-revenue-ports" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Reads the whole file unchanged, in binary mode.
std::string revenue_ports_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SynthesizedDocuments, ReadsOnlyTheTypesDocumentsAndSkipsWhatItCannotRead) {
  const fs::path root = revenue_ports_folder("read");
  // Before the folder exists the read answers an empty map, not an error.
  EXPECT_TRUE(read_synthesized_documents(root, "expressionSetDefinition", "expressionSetDefinition")
                  .empty())
      << "a missing folder is no failure";
  const fs::path folder = root / "expressionSetDefinition";
  fs::create_directories(folder);
  // Only Bike matches: a .bak suffix, a flow document, a name holding a 0xff byte and a directory
  // with a matching name are all skipped.
  std::ofstream(folder / "Bike.expressionSetDefinition-meta.xml") << "<bike/>";
  std::ofstream(folder / "Car.expressionSetDefinition-meta.xml.bak") << "<old/>";
  std::ofstream(folder / "Car.flow-meta.xml") << "<flow/>";
  std::ofstream(folder / "Bad\xff.expressionSetDefinition-meta.xml") << "<bad/>";
  fs::create_directories(folder / "Dir.expressionSetDefinition-meta.xml");
  EXPECT_EQ(read_synthesized_documents(root, "expressionSetDefinition", "expressionSetDefinition"),
            (std::map<std::string, std::string>{{"Bike", "<bike/>"}}));
}

TEST(SynthesizedDocuments, WritesEverySafeDocumentAndNamesEachOneItCouldNot) {
  const fs::path root = revenue_ports_folder("write");
  // A plain file named blocked stands where a document's folder has to be created, so that write
  // must fail.
  std::ofstream(root / "blocked") << "a file where a folder would go";
  fs::create_directories(root / "productBundles");
  // The old text is longer than "<new/>", so a write that overwrote in place without truncating
  // would leave its tail behind.
  std::ofstream(root / "productBundles/Old.productBundle-meta.xml") << "a much longer old text";
  const std::vector<std::string> failures = write_synthesized_documents(
      root, {{"../escape.xml", "<x/>"},
             {"blocked/Kit.productBundle-meta.xml", "<kit/>"},
             {"constraintModels/Rules.constraintModel-meta.xml", "<rules/>"},
             {"productBundles/Old.productBundle-meta.xml", "<new/>"}});
  // Only the two failures are named, in input order: the path climbing out of root is refused
  // before writing, and the blocked one fails at the write. The other two documents are written.
  EXPECT_EQ(failures,
            (RevenueStrings{"Could not prepare the document for '../escape.xml'; the name is not "
                            "a safe file path on this platform.",
                            "Could not write the synthesized document for "
                            "'blocked/Kit.productBundle-meta.xml'."}));
  // The path climbing out of root wrote nothing beside it.
  EXPECT_FALSE(fs::exists(root.parent_path() / "escape.xml"));
  EXPECT_EQ(revenue_ports_read(root / "constraintModels/Rules.constraintModel-meta.xml"),
            "<rules/>");
  EXPECT_EQ(revenue_ports_read(root / "productBundles/Old.productBundle-meta.xml"), "<new/>")
      << "an earlier document is replaced, not overwritten in part";
}

TEST(ExpressionSetVersionPorts, MalformedNamesAndIdsAreRefusedBeforeAnyCommand) {
  auto cli = scripted_cli({});
  const auto lister = make_expression_set_version_lister(cli.gateway);
  const auto activator = make_expression_set_version_activator(cli.gateway);
  // Rejected names: empty, starting with a digit, or holding a space, hyphen or quote. Names such
  // as Pricing_Rules2 pass in the tests below.
  for (const std::string_view name : {"", "1Pricing", "Pricing Rules", "Pricing-Rules", "P'x"}) {
    SCOPED_TRACE(name);
    const auto listed = lister("dev", name, kRevenuePortsNotCancelled);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(),
              app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                            "The expression set definition name is not a valid "
                                            "API name."));
  }
  // The rejected ids are 14 characters, 18 with a hyphen, and 19; the tests below accept ids of 15
  // and 18 letters and digits.
  for (const std::string_view id :
       {"9QL0000000001A", "9QL000000000-01AAA", "9QL000000000001AAAA"}) {
    SCOPED_TRACE(id);
    const auto switched = activator("dev", "67.0", id, true, kRevenuePortsNotCancelled);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(),
              app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                            "The ExpressionSetVersion record id is not valid."));
  }
  // None of the refusals reached the CLI.
  EXPECT_TRUE(cli.runner->commands().empty());
}

TEST(ExpressionSetVersionPorts, TheListerQueriesTheDefinitionsVersionsAndNamesTheOrgOnFailure) {
  // The query answer holds two records, one active, which map in order to id, API name and active
  // flag.
  auto cli = scripted_cli(
      {{{"data", "query"},
        success(R"({"totalSize":2,"done":true,"records":[)"
                R"({"Id":"9QL000000000001AAA","ApiName":"Pricing_V1","IsActive":true},)"
                R"({"Id":"9QL000000000002AAA","ApiName":"Pricing_V2","IsActive":false}]})")}});
  const auto listed = make_expression_set_version_lister(cli.gateway)("dev", "Pricing_Rules2",
                                                                      kRevenuePortsNotCancelled);
  ASSERT_TRUE(listed) << app_ports::workflow_error_text(listed.error());
  EXPECT_EQ(*listed, (std::vector<app_ports::ExpressionSetVersionRecord>{
                         {"9QL000000000001AAA", "Pricing_V1", true},
                         {"9QL000000000002AAA", "Pricing_V2", false}}));
  ASSERT_EQ(cli.runner->commands().size(), 1U);
  const RevenueStrings command = cli.runner->commands()[0];
  // The whole query, with the definition name quoted inline, is a single command argument.
  EXPECT_NE(std::find(command.begin(), command.end(),
                      "SELECT Id, ApiName, IsActive FROM ExpressionSetVersion WHERE "
                      "ExpressionSet.ApiName = 'Pricing_Rules2'"),
            command.end());

  // An empty script makes the query fail; the error's detail is the org alias "prod".
  auto failing = scripted_cli({});
  const auto failed = make_expression_set_version_lister(failing.gateway)(
      "prod", "Pricing", kRevenuePortsNotCancelled);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail, "prod");
  EXPECT_EQ(failed.error().kind, app_ports::WorkflowErrorKind::Operation);
}

TEST(ExpressionSetVersionPorts, TheActivatorPatchesIsActiveAtTheVersionedPath) {
  auto cli = scripted_cli(
      {{{"api", "request", "rest"}, process::ProcessOutput{"HTTP/1.1 204\n", "", 0, false}}});
  const auto switched = make_expression_set_version_activator(cli.gateway)(
      "prod", "67.0", "9QL000000000001", false, kRevenuePortsNotCancelled);
  ASSERT_TRUE(switched) << app_ports::workflow_error_text(switched.error());
  ASSERT_EQ(cli.runner->commands().size(), 1U);
  const RevenueStrings command = cli.runner->commands()[0];
  // The versioned REST path with the record id, the PATCH method and the alias each appear as a
  // command argument.
  for (const std::string_view word :
       {"/services/data/v67.0/sobjects/ExpressionSetVersion/9QL000000000001", "PATCH", "prod"}) {
    EXPECT_NE(std::find(command.begin(), command.end(), word), command.end()) << word;
  }
}

TEST(BundleDocumentWriter, ReportsEachSelectedKindThenSynthesizes) {
  struct Case {
    const char* name;
    std::set<std::string> bundles;
    std::set<std::string> models;
    RevenueStrings reports;
  };
  // Nothing selected reports nothing and answers an empty result; otherwise one retrieval report
  // per selected kind, bundles before models.
  const std::vector<Case> cases = {
      {"nothing selected", {}, {}, {}},
      {"bundles only", {"Kit"}, {}, {"retrievingMetadata:ProductBundle"}},
      {"both",
       {"Kit"},
       {"Rules"},
       {"retrievingMetadata:ProductBundle", "retrievingMetadata:ConstraintModel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = scripted_cli({});
    const fs::path root = revenue_ports_folder("writer");
    // Only the bundle and model names differ between cases.
    app_ports::BundleDocumentRequest request{
        .source_username = "dev@x.com",
        .target_username = "prod@x.com",
        .source_alias = "dev",
        .target_alias = "prod",
        .bundle_names = c.bundles,
        .model_names = c.models,
        .api_version = "67.0",
        .source_folder = root / "source",
        .target_folder = root / "target",
    };
    const auto written =
        make_bundle_document_writer(cli.reporter, cli.gateway)(request, kRevenuePortsNotCancelled);
    EXPECT_EQ(cli.sink->reports(), c.reports);
    if (c.bundles.empty() && c.models.empty()) {
      ASSERT_TRUE(written) << app_ports::workflow_error_text(written.error());
      EXPECT_EQ(*written, app_ports::RevenueCloudDocumentsResult{});
    } else {
      // The first describe fails in this scripted CLI, and the synthesis stops with it.
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind, app_ports::WorkflowErrorKind::Operation);
      EXPECT_FALSE(cli.runner->commands().empty());
    }
  }
}

TEST(BundleDocumentWriter, ACancelledSynthesisIsTheGenericCancellation) {
  auto cli = scripted_cli({});
  const testing::AlwaysCancelled cancelled;
  // The AlwaysCancelled token gives the generic cancellation error rather than an Operation
  // failure.
  const auto written =
      make_bundle_document_writer(cli.reporter, cli.gateway)({.source_alias = "dev",
                                                              .target_alias = "prod",
                                                              .bundle_names = {"Kit"},
                                                              .api_version = "67.0"},
                                                             cancelled);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), app_ports::cancelled_error());
}

// The CLI layer takes a blank org for a fault of its caller, so each adapter refuses one first.
TEST(RevenueDocumentPorts, ARequestThatNamesNoOrgIsRefusedBeforeAnyCommand) {
  auto cli = scripted_cli({});
  // A Validation error, unlike the Operation errors that failing commands give.
  const app_ports::WorkflowError refused =
      app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                    "This operation requires a Salesforce org endpoint.");
  // Reduces any result type to its error or nothing, so the five adapters' answers compare with
  // the one expected refusal.
  const auto drop = [](auto result) -> std::optional<app_ports::WorkflowError> {
    return result ? std::nullopt : std::optional(result.error());
  };
  // Both empty and whitespace-only aliases count as naming no org; here the target alias is a
  // single space.
  EXPECT_EQ(drop(make_bundle_document_writer(cli.reporter, cli.gateway)(
                {.source_alias = "dev", .target_alias = " ", .model_names = {"Rules"}},
                kRevenuePortsNotCancelled)),
            refused);
  EXPECT_EQ(drop(make_bundle_relation_reader(cli.gateway)("", {"Kit"}, kRevenuePortsNotCancelled)),
            refused);
  EXPECT_EQ(drop(make_model_transferrer(cli.reporter, cli.gateway)(
                {" ", {{"Rules", "<r/>"}}, "67.0"}, kRevenuePortsNotCancelled)),
            refused);
  EXPECT_EQ(
      drop(make_expression_set_version_lister(cli.gateway)("", "Rules", kRevenuePortsNotCancelled)),
      refused);
  EXPECT_EQ(drop(make_expression_set_version_activator(cli.gateway)(
                "", "67.0", "9QL000000000001AAA", true, kRevenuePortsNotCancelled)),
            refused);
  EXPECT_TRUE(cli.runner->commands().empty());
}

// Cancelled before anything is sent, the transfer still answers one entry per model, in input
// order, each untransferred with the same message.
TEST(ModelTransferrer, ACancelledTransferAnswersEveryModelAndSendsNothing) {
  auto cli = scripted_cli({});
  const testing::AlwaysCancelled cancelled;
  const auto answered = make_model_transferrer(cli.reporter, cli.gateway)(
      {"prod@x.com", {{"A_Rules", "<a/>"}, {"B_Rules", "<b/>"}}, "67.0"}, cancelled);
  ASSERT_TRUE(answered);
  ASSERT_EQ(answered->size(), 2U);
  EXPECT_EQ((*answered)[0].model_name, "A_Rules");
  EXPECT_EQ((*answered)[1].model_name, "B_Rules");
  for (const app_ports::ModelTransferReportEntry& entry : *answered) {
    EXPECT_FALSE(entry.transferred);
    EXPECT_EQ(entry.message,
              "The transfer was cancelled before this model's tags, CML and activation.");
  }
  EXPECT_TRUE(cli.runner->commands().empty());
}

} // namespace
} // namespace quillmark::server::ports
