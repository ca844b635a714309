// An org-to-org compare over two small retrieved projects, read by the server's local source
// reader and compared by its component comparer, checked row by row against a reviewed golden
// file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/org_comparison.h"
#include "json/json.h"
#include "main/ports/local_source_ports.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/workspace.h"

namespace quillmark::server {
namespace {

namespace fs = std::filesystem;
using domain::ComparisonRow;
using json::Json;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// QM_SOURCE_DIR points at the source tree; without it the fixtures are looked up from the working
// directory.
fs::path fixtures() {
  const char* root = std::getenv("QM_SOURCE_DIR");
  return fs::path(root == nullptr ? "." : root) / "server/tests/fixtures/org_comparison";
}

// Read in binary so the golden text, line endings included, compares byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The enum's integer value indexes this array, so the names must stay in ChangeKind's declaration
// order.
const char* change_name(domain::ChangeKind change) {
  static constexpr const char* kNames[] = {"ADD", "UPDATE", "NO_CHANGE"};
  return kNames[static_cast<int>(change)];
}

// The enum's integer value indexes this array, so the names must stay in DeployScope's declaration
// order.
const char* scope_name(domain::DeployScope scope) {
  static constexpr const char* kNames[] = {"FULL", "TRACKING_ONLY", "PERMISSIONS_ONLY", "RECORDS"};
  return kNames[static_cast<int>(scope)];
}

Json key_json(const ComponentKey& key) {
  return Json{{"metadataType", metadata_types::metadata_type_name(key.type)}, {"name", key.name}};
}

// An absent value is written as JSON null so the golden file always shows the field.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Everything of a session that a review shows, in a stable order.
Json session_json(const comparison::ComparisonContents& contents) {
  Json rows = Json::array();
  for (const ComparisonRow& row : contents.rows) {
    Json differences = Json::array();
    for (const auto& difference : row.attribute_differences) {
      differences.push_back({{"name", difference.display_name},
                             {"source", optional_text(difference.source_value)},
                             {"target", optional_text(difference.target_value)}});
    }
    Json dependencies = Json::array();
    // A row with no dependency entry gets an empty array rather than a missing member.
    if (const auto found = contents.dependencies.find(row.key());
        found != contents.dependencies.end()) {
      for (const ComponentKey& dependency : found->second) {
        dependencies.push_back(key_json(dependency));
      }
    }
    rows.push_back({{"key", key_json(row.key())},
                    {"change", change_name(row.change)},
                    {"scope", scope_name(row.scope)},
                    {"deployable", row.deployable},
                    {"blockReason", optional_text(row.block_reason)},
                    {"requiredBy", optional_text(row.required_by)},
                    {"bodyChanged", row.body_changed},
                    {"definitionChanged", row.definition_changed},
                    {"attributeDifferences", std::move(differences)},
                    {"dependencies", std::move(dependencies)}});
  }
  Json cascades = Json::array();
  // Cascades are written in the container's own iteration order, each source key with the keys it
  // selects.
  for (const auto& [from, selected] : contents.cascade_selections) {
    Json keys = Json::array();
    for (const ComponentKey& key : selected) {
      keys.push_back(key_json(key));
    }
    cascades.push_back({{"key", key_json(from)}, {"selects", std::move(keys)}});
  }
  return Json{{"rows", std::move(rows)},
              {"dependencyWarnings", contents.dependency_warnings},
              {"cascadeSelections", std::move(cascades)}};
}

// A probe that never cancels, so the compare always runs to the end.
struct NeverCancelled : concurrency::CancellationProbe {
  bool is_cancelled() const override { return false; }
};

// The org id is "00D" plus the alias, e.g. "dev" gives "00Ddev", so the two orgs differ.
domain::AuthorizedOrg org_comparison_golden_org(std::string alias, std::string username) {
  domain::AuthorizedOrg resolved;
  resolved.alias = std::move(alias);
  resolved.username = std::move(username);
  resolved.org_id = "00D" + resolved.alias;
  return resolved;
}

class TempRoot {
 public:
  // mkdtemp replaces the XXXXXX in place; on failure the path stays empty, which the test asserts
  // against.
  TempRoot() {
    std::string pattern = (fs::temp_directory_path() / "qm-golden-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  // Errors are ignored so the destructor cannot throw while the test unwinds.
  ~TempRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(OrgComparisonGolden, RowsOfTwoFixtureProjectsMatchTheReviewedFile) {
  TempRoot anchor;
  ASSERT_FALSE(anchor.path().empty());
  // The workspace lives in the temporary root with a "tideloom" folder under it, for API version
  // 64.0.
  auto workspace =
      retrieval::prepare_workspace({anchor.path(), anchor.path() / "tideloom"}, "64.0");
  ASSERT_TRUE(workspace);
  const fs::path metadata = fs::path("force-app") / "main" / "default";
  // Each fixture tree is copied into force-app/main/default of its project, where the local source
  // reader looks.
  fs::copy(fixtures() / "source", (*workspace)->source_project() / metadata,
           fs::copy_options::recursive);
  fs::copy(fixtures() / "target", (*workspace)->target_project() / metadata,
           fs::copy_options::recursive);

  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  ports.local_source_reader = ports::make_local_source_reader();
  ports.field_comparer = ports::make_field_comparer();
  // The organization reader always answers a non-sandbox Developer Edition.
  ports.organization_reader = [](std::string_view, app_ports::Probe)
      -> std::expected<cli::catalogs::OrganizationKind, app_ports::WorkflowError> {
    return cli::catalogs::OrganizationKind{.organization_type = "Developer Edition",
                                           .is_sandbox = false};
  };
  // Invoice__c is reported as missing from the retrieved side.
  const app_ports::RetrievedSide retrieved{.workspace = *workspace,
                                           .missing_objects = {"Invoice__c"}};
  const domain::SelectionMap requested = {
      {MetadataType::CustomField, {"Account", "Invoice__c"}},
      {MetadataType::CustomObject, {"Invoice__c"}},
      {MetadataType::ApexClass, {"Ghost", "Invoicing"}},
      {MetadataType::Layout, {"Account-Account Layout"}},
      {MetadataType::Flow, {"Route"}},
  };
  // The expanded selection adds a ListView the request did not name, so the compare sees more than
  // was requested.
  domain::SelectionMap expanded = requested;
  expanded[*metadata_types::metadata_type_from_name("ListView")] = {"Invoice__c.All"};
  domain::DependencyWarnings warnings;
  const app_ports::RevenueCloudDocumentsResult documents;
  const NeverCancelled probe;
  const app::OrgPair orgs{org_comparison_golden_org("dev", "dev@example.com"),
                          org_comparison_golden_org("qa", "qa@example.com")};
  // Every optional behaviour is off and no tooling dependencies are given, so the rows come only
  // from the fixtures and these selections.
  const auto session = app::compare_org_to_org({.ports = ports,
                                                .source_alias = "dev",
                                                .target_alias = "qa",
                                                .orgs = orgs,
                                                .selection = expanded,
                                                .requested_selection = requested,
                                                .retrieved = retrieved,
                                                .tooling_dependencies = nullptr,
                                                .warnings = warnings,
                                                .layout_elements = false,
                                                .api_version = "64.0",
                                                .revenue_cloud = documents,
                                                .allow_best_effort_on_production = false,
                                                .retry_unexpected_errors_alone = false},
                                               probe);
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());

  // A trailing newline is added so the golden file ends with one.
  const std::string actual = json::write_indented(session_json((*session)->contents())) + "\n";
  const fs::path golden = fixtures() / "rows.golden.json";
  // After a deliberate change of the rows: QM_UPDATE_GOLDEN=1, review the diff, commit.
  if (std::getenv("QM_UPDATE_GOLDEN") != nullptr) {
    // The golden file is rewritten before the comparison, so the check passes on an updating run.
    std::ofstream(golden, std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, read_file(golden));
}

} // namespace
} // namespace quillmark::server
