// Product bundles and constraint models through the server's adapters, the pinned Salesforce CLI
// (QM_SF_BINARY) and the simulated orgs: the documents of both orgs written byte for byte as
// the golden files, the models that tag a selected bundle, and a model transferred into the
// target with its tags, model text and active version, each with the `sf` processes it costs.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_paths.h"
#include "cli/gateway.h"
#include "main/ports/cli_record_rest_port.h"
#include "main/ports/revenue_document_ports.h"
#include "pinned_sf.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;
using ::testing::HasSubstr;

// Reports no cancellation, so every writer, transferrer, reader and record-port call in these
// tests runs to its end.
class RevenueRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Records the detail of each progress event in arrival order, with an empty string for an event
// that has none; the mutex guards the list, so report and details may run on different threads.
class RevenueRoadProgress final : public progress::ProgressSink {
 public:
  void report(progress::ProgressEvent event) override {
    const std::lock_guard lock{mutex_};
    details_.push_back(event.detail.value_or(""));
  }
  // Returns a copy taken under the lock, so the caller's list cannot change while later events
  // arrive.
  std::vector<std::string> details() const {
    const std::lock_guard lock{mutex_};
    return details_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> details_;
};

// Every regular file below `folder`, by its path relative to it.
std::map<std::string, std::string> revenue_road_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A folder that was never created gives an empty map rather than an iterator error; the gate
  // test relies on this to prove nothing was written.
  if (!fs::exists(folder)) {
    return files;
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Binary mode keeps every byte, line endings included, so the golden comparison is exact.
      std::ifstream in(entry.path(), std::ios::binary);
      // generic_string uses forward slashes, so keys such as
      // "constraintModels/Laptop_Rules.constraintModel-meta.xml" match between the written and
      // golden folders on any platform.
      files[fs::relative(entry.path(), folder).generic_string()] = {
          std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  return files;
}

// Compares the folder's files with the golden folder, or rewrites the golden folder when
// QM_UPDATE_GOLDEN=1.
void expect_golden_folder(const fs::path& written, const fs::path& golden) {
  const char* update = std::getenv("QM_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    // Clearing the golden folder first stops files that are no longer written from lingering; the
    // update run returns without comparing anything.
    fs::remove_all(golden);
    fs::create_directories(golden);
    fs::copy(written, golden, fs::copy_options::recursive);
    return;
  }
  // A missing or empty golden folder fails here instead of letting the comparison pass with
  // nothing to check.
  ASSERT_TRUE(fs::exists(golden)) << golden << " is missing; run with QM_UPDATE_GOLDEN=1";
  const auto actual = revenue_road_files(written);
  const auto expected = revenue_road_files(golden);
  ASSERT_FALSE(expected.empty()) << golden;
  // The size check catches extra written files; the loop below only proves that each golden file
  // exists and matches byte for byte.
  EXPECT_EQ(actual.size(), expected.size());
  for (const auto& [path, text] : expected) {
    const auto found = actual.find(path);
    ASSERT_NE(found, actual.end()) << path << " was not written";
    EXPECT_EQ(found->second, text) << path;
  }
}

// The expression set documents a comparison retrieved beside the synthesis: the definition of
// each org and the version documents of the source.
void place_retrieved_expression_sets(const fs::path& source, const fs::path& target) {
  // The leading blank lets the namespace attribute be spliced directly after the element name.
  constexpr std::string_view kNs = R"( xmlns="http://soap.sforce.com/2006/04/metadata")";
  // Each org's definition names a different active version: V2 in the source, V1 in the target.
  for (const auto& [folder, active] :
       {std::pair{source, "Laptop_Rules_V2"}, std::pair{target, "Laptop_Rules_V1"}}) {
    fs::create_directories(folder / "expressionSetDefinition");
    std::ofstream(folder / "expressionSetDefinition/Laptop_Rules.expressionSetDefinition-meta.xml")
        << "<ExpressionSetDefinition" << kNs << ">\n    <label>Laptop Rules</label>\n"
        << "    <versions><fullName>" << active
        << "</fullName><status>Active</status></versions>\n</ExpressionSetDefinition>\n";
  }
  // Version documents are written only for the source side.
  fs::create_directories(source / "expressionSetVersion");
  for (const std::string_view version : {"Laptop_Rules_V1", "Laptop_Rules_V2"}) {
    std::ofstream(source / "expressionSetVersion" /
                  (std::string(version) + ".expressionSetVersion-meta.xml"))
        << "<ExpressionSetDefinitionVersion" << kNs
        << "><expressionSetDefinition>Laptop_Rules</expressionSetDefinition><fullName>" << version
        << "</fullName></ExpressionSetDefinitionVersion>\n";
  }
}

fs::path revenue_golden_root() {
  return test_support::source_root() / "tests/e2e/fixtures/revenue_documents";
}

// The simulated orgs with the bundle Laptop Pro and the model Laptop_Rules on both sides.
class RevenueDocumentsRoad : public ::testing::Test {
 protected:
  // Wipes the test's folder under HOME so a previous run leaves nothing behind, then gives both
  // orgs Revenue Cloud with the requested API version; the gate test passes 66.0.
  void start(std::string_view name, const std::string& api_version = "67.0") {
    root_ = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(root_);
    const Json config = {
        {"src", {{"revenueCloud", {{"side", "source"}, {"apiVersion", api_version}}}}},
        {"tgt", {{"revenueCloud", {{"side", "target"}, {"apiVersion", api_version}}}}}};
    auto started = SimulatedOrg::start(root_ / "sim", config);
    ASSERT_TRUE(started) << started.error();
    // The fixture keeps the simulator in sim_ for the whole test, and the runner takes its
    // environment so every `sf` process reaches it.
    sim_ = std::move(*started);
    runner_ = std::make_shared<SimulatorRunner>(sim_->environment());
    gateway_ = std::make_shared<const cli::CliGateway>(std::getenv("QM_SF_BINARY"), runner_);
    sink_ = std::make_shared<RevenueRoadProgress>();
    reporter_ = progress::new_progress_reporter(sink_);
    // The reporter gets operation id 1 before the writer or transferrer is built on it.
    reporter_->set_operation_id(1);
  }

  // Resolves an alias to its username through the simulator's description of its aliases.
  std::string username(std::string_view alias) const {
    return sim_->description().at("aliases").at(std::string(alias)).at("username");
  }

  // Both usernames come from the aliases; documents are written under root_/source and
  // root_/target.
  app_ports::BundleDocumentRequest request(std::set<std::string> bundles,
                                           std::set<std::string> models,
                                           std::string api_version = "67.0") const {
    return {.source_username = username("src"),
            .target_username = username("tgt"),
            .source_alias = "src",
            .target_alias = "tgt",
            .bundle_names = std::move(bundles),
            .model_names = std::move(models),
            .api_version = std::move(api_version),
            .source_folder = root_ / "source",
            .target_folder = root_ / "target"};
  }

  // The `sf` processes `operation` starts.
  template <typename Operation>
  int starts_of(Operation&& operation) {
    // Resetting the counter makes the returned number cover only this operation's processes.
    runner_->starts = 0;
    operation();
    return runner_->starts.load();
  }

  // The target's records of `object` as its REST record query gives them, through the CLI.
  std::vector<Json> target_records(std::string_view soql) {
    // A port is built on each call against the same gateway; each query starts its own `sf`
    // process, but these calls run outside starts_of, so the counted numbers stay unchanged.
    const auto port = server::ports::make_cli_record_rest_port("67.0", gateway_);
    auto records = port->query_records(username("tgt"), soql, probe_);
    // EXPECT rather than ASSERT lets a failed query return an empty vector, so the size assertions
    // that follow report the failure.
    EXPECT_TRUE(records.has_value());
    return records ? *records : std::vector<Json>{};
  }

  fs::path root_;
  std::unique_ptr<SimulatedOrg> sim_;
  std::shared_ptr<SimulatorRunner> runner_;
  std::shared_ptr<const cli::CliGateway> gateway_;
  std::shared_ptr<RevenueRoadProgress> sink_;
  std::shared_ptr<progress::ProgressReporter> reporter_;
  const RevenueRoadNeverCancelled probe_;
};

// One road, since every `sf` process costs seconds: the documents of both orgs, then the
// source's model document transferred into the target as a deployment would.
TEST_F(RevenueDocumentsRoad, DocumentsAreWrittenAsTheGoldenFilesAndAModelTransfers) {
  QM_REQUIRE_PINNED_SF();
  start("revenue-documents-road");
  place_retrieved_expression_sets(root_ / "source", root_ / "target");
  const auto writer = server::ports::make_bundle_document_writer(reporter_, gateway_);
  // Declared outside the lambda so the result outlives the counted call.
  std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> written;
  const int synthesis_starts =
      starts_of([&] { written = writer(request({"Laptop Pro"}, {"Laptop_Rules"}), probe_); });
  ASSERT_TRUE(written) << app_ports::workflow_error_text(written.error());
  // One progress event per document type, in this order, and nothing else.
  EXPECT_EQ(sink_->details(), (std::vector<std::string>{"ProductBundle", "ConstraintModel"}));
  EXPECT_TRUE(written->type_failures.empty());
  EXPECT_TRUE(written->component_failures.empty());
  EXPECT_EQ(written->warnings, std::vector<std::string>{}) << "no report lines for clean orgs";
  // Four folders are compared: bundles and models for each side.
  for (const std::string_view side : {"source", "target"}) {
    for (const std::string_view folder : {"productBundles", "constraintModels"}) {
      expect_golden_folder(root_ / side / folder, revenue_golden_root() / side / folder);
    }
  }
  // Any change in the number of CLI calls the writer makes changes this count.
  EXPECT_EQ(synthesis_starts, 46);

  const auto documents = revenue_road_files(root_ / "source");
  // The source's synthesized model document is fed to the transfer unchanged.
  const auto model = documents.find("constraintModels/Laptop_Rules.constraintModel-meta.xml");
  ASSERT_NE(model, documents.end());
  const auto transferrer = server::ports::make_model_transferrer(reporter_, gateway_);
  std::expected<std::vector<app_ports::ModelTransferReportEntry>, app_ports::WorkflowError> answer;
  const int transfer_starts = starts_of([&] {
    // The request holds the target username, a map from model name to document text, and the API
    // version.
    answer = transferrer({username("tgt"), {{"Laptop_Rules", model->second}}, "67.0"}, probe_);
  });
  ASSERT_TRUE(answer) << app_ports::workflow_error_text(answer.error());
  ASSERT_EQ(answer->size(), 1U);
  EXPECT_EQ((*answer)[0].model_name, "Laptop_Rules");
  EXPECT_TRUE((*answer)[0].transferred);
  // The tag count of 2 matches the two tag names checked below, and the activation wording matches
  // the version states read back afterwards.
  EXPECT_EQ((*answer)[0].message,
            "Tags: 2 created, 0 already present, 0 without addressee in the target, 0 skipped. "
            "CML: 1 written, 1 unchanged, 0 refused. Activated in the target; Laptop_Rules_V1 "
            "deactivated. REST calls in this transfer: 12.");
  EXPECT_EQ(transfer_starts, 12) << "one process per REST call the message counts";

  // The target as the CLI reads it back: the tags, the versions switched, the model text.
  const auto tags = target_records(
      "SELECT Id, ConstraintModelTag, ConstraintModelTagType FROM ExpressionSetConstraintObj");
  std::set<std::string> tag_names;
  for (const Json& tag : tags) {
    tag_names.insert(tag.at("ConstraintModelTag").get<std::string>());
  }
  // A set makes the check independent of the order the query returns tags in.
  EXPECT_EQ(tag_names, (std::set<std::string>{"Dock", "Laptop"}));
  const auto versions =
      target_records("SELECT Id, ApiName, IsActive FROM ExpressionSetVersion ORDER BY ApiName");
  ASSERT_EQ(versions.size(), 2U);
  EXPECT_EQ(versions[0].at("ApiName"), "Laptop_Rules_V1");
  EXPECT_EQ(versions[0].at("IsActive"), false);
  EXPECT_EQ(versions[1].at("ApiName"), "Laptop_Rules_V2");
  EXPECT_EQ(versions[1].at("IsActive"), true);
  const auto port = server::ports::make_cli_record_rest_port("67.0", gateway_);
  // This read addresses the org by username, not alias, and expects the transferred text, two
  // constraint lines joined by a newline with none at the end.
  const auto text = port->read_constraint_model_text(username("tgt"), "9QMT00000000002AAA", probe_);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, std::optional<std::string>{
                       "constraint Dock -> Laptop;\nconstraint Warranty -> Laptop;"});
}

// At API version 66.0 the writer still succeeds, but reports both rows as type failures without
// starting any `sf` process or writing a file.
TEST_F(RevenueDocumentsRoad, BelowTheDocumentsApiVersionTheRowsAreBlockedWithoutACommand) {
  QM_REQUIRE_PINNED_SF();
  start("revenue-documents-gate", "66.0");
  const auto writer = server::ports::make_bundle_document_writer(reporter_, gateway_);
  std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> written;
  const int starts = starts_of(
      [&] { written = writer(request({"Laptop Pro"}, {"Laptop_Rules"}, "66.0"), probe_); });
  ASSERT_TRUE(written) << app_ports::workflow_error_text(written.error());
  EXPECT_EQ(starts, 0);
  // Two failures for a request that selects one bundle and one model.
  EXPECT_EQ(written->type_failures.size(), 2U);
  EXPECT_TRUE(revenue_road_files(root_ / "source").empty());
  EXPECT_TRUE(revenue_road_files(root_ / "target").empty());
}

TEST_F(RevenueDocumentsRoad, TheModelsThatTagASelectedBundleAreFound) {
  QM_REQUIRE_PINNED_SF();
  start("revenue-relations-road");
  // The reader needs only the gateway: it takes the source username and the selected bundle names
  // and answers with model names.
  const auto reader = server::ports::make_bundle_relation_reader(gateway_);
  std::expected<std::set<std::string>, app_ports::WorkflowError> models;
  // Looking up two bundles in the source costs six `sf` processes.
  EXPECT_EQ(starts_of([&] {
              models = reader(username("src"), {"Laptop Pro", "Dock"}, probe_);
            }),
            6);
  ASSERT_TRUE(models) << app_ports::workflow_error_text(models.error());
  EXPECT_EQ(*models, std::set<std::string>{"Laptop_Rules"})
      << "the model tags the bundle; the other model tags nothing selected";
}

} // namespace
} // namespace quillmark::e2e
