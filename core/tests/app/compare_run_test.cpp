// The compare run over fake ports: the git hand-off, the refusals before anything touches the
// disk, the order of the port calls and what each is given, and that every failure once the
// workspace exists removes it and keeps the failure's own text first.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../dependency/expansion_fakes.h"
#include "../dependency/test_documents.h"
#include "app/compare_run.h"
#include "app/comparison_session_assembly.h"

namespace quillmark::app {
namespace {

namespace fs = std::filesystem;
using dependency::testing::CancelledAtQuestion;
using dependency::testing::ExpansionFakes;
using dependency::testing::key;
using dependency::testing::record;
using metadata_types::MetadataType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs run_comparison over CompareRunFakes, which adds an org list, a target object catalogue, a
// documents road and a row-building road to the dependency ExpansionFakes, all appending to one
// event list so that tests can assert the order of port calls. fail_at makes a named call fail;
// with sabotage, the fake also moves the workspace aside and recreates an empty directory at its
// path, so the run's clean-up meets a replaced path. The tests check that requests with a git side
// are handed off unchecked, that refusals come before any retrieval, what row building receives,
// and that late failures remove the workspace and keep their own message first.
domain::AuthorizedOrg org(std::string alias, std::string username, std::string org_id,
                          std::optional<std::string> api_version = std::nullopt) {
  domain::AuthorizedOrg listed;
  listed.alias = std::move(alias);
  listed.username = std::move(username);
  listed.org_id = std::move(org_id);
  listed.instance_api_version = std::move(api_version);
  return listed;
}

// An org named by alias only; the tests expect the run to find its username and org id through the
// org list.
domain::AuthorizedOrg alias_only(std::string alias) {
  return org(std::move(alias), "", "");
}

// Port failures in these tests are of Operation kind.
app_ports::WorkflowError failure(std::string_view text) {
  return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text);
}

// What row building was handed, copied out of the borrowed inputs.
struct RowBuildingCall {
  std::string source_alias;
  std::string target_alias;
  OrgPair orgs;
  domain::SelectionMap selection;
  domain::SelectionMap requested_selection;
  std::set<std::string> missing_objects;
  // Empty when the inputs carried no tooling dependency pointer, otherwise a copy of what it
  // pointed to.
  std::optional<domain::DependencyDiscovery::Found> discovery;
  domain::DependencyWarnings warnings;
  bool layout_elements = false;
  std::string api_version;
  app_ports::RevenueCloudDocumentsResult revenue_cloud;
  bool allow_best_effort_on_production = false;
  bool retry_unexpected_errors_alone = false;
};

// The expansion fakes plus the org list, the object catalogue, the documents road and row
// building, all logging into the fakes' one event list.
class CompareRunFakes {
 public:
  explicit CompareRunFakes(std::string_view name) : expansion(name) {
    // Two orgs with different versions, so the chosen API version (61.0, the lower) shows in every
    // retrieval and in row building.
    orgs = {org("src", "src@example.com", "00D000000000001AAA", "62.0"),
            org("tgt", "tgt@example.com", "00D000000000002AAA", "61.0")};
    target_objects = {"Account", "Contact", "Invoice__c"};
  }

  ExpansionFakes expansion;
  std::vector<domain::AuthorizedOrg> orgs;
  std::vector<std::string> target_objects;
  app_ports::RevenueCloudDocumentsResult documents;
  std::vector<RowBuildingCall> row_buildings;
  std::vector<std::string> catalogue_calls;

  // Starts from the expansion fakes' ports and adds the org list and the object catalogue, both
  // routed through logged so that either can be failed by name.
  app_ports::AppPorts ports() {
    app_ports::AppPorts ports = expansion.ports();
    ports.org_lister = [this](app_ports::Probe)
        -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
      return logged("list orgs", orgs);
    };
    ports.object_catalog = [this](std::string_view org, std::string_view detail, app_ports::Probe)
        -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
      // Records "username-or-alias detail" per call and lists each target object name in both
      // fields of an entry.
      catalogue_calls.push_back(std::string(org) + " " + std::string(detail));
      app_ports::ListedComponents listed;
      for (const std::string& name : target_objects) {
        listed.push_back({name, name});
      }
      return logged("list objects", listed);
    };
    return ports;
  }

  CompareRoads roads() {
    CompareRoads roads;
    roads.revenue_cloud_documents =
        [this](const decltype(app_ports::AppPorts::bundle_document_writer)&,
               const domain::SelectionMap&, const OrgPair&, std::string_view,
               const retrieval::Workspace& workspace, app_ports::Probe)
        -> std::expected<app_ports::RevenueCloudDocumentsResult, app_ports::WorkflowError> {
      // The documents road requires the target project directory to exist already when it runs.
      EXPECT_TRUE(fs::is_directory(workspace.target_project()));
      return logged("write documents", documents);
    };
    roads.org_to_org = [this](const OrgComparisonInputs& inputs,
                              app_ports::Probe) -> ComparisonResult {
      // Copies the borrowed inputs, then logs "build rows"; on success it wraps the retrieved
      // workspace in a new session, which the success test shows becomes the workspace's last
      // owner.
      row_buildings.push_back({
          std::string(inputs.source_alias),
          std::string(inputs.target_alias),
          inputs.orgs,
          inputs.selection,
          inputs.requested_selection,
          inputs.retrieved.missing_objects,
          inputs.tooling_dependencies == nullptr ? std::nullopt
                                                 : std::optional(*inputs.tooling_dependencies),
          inputs.warnings,
          inputs.layout_elements,
          std::string(inputs.api_version),
          inputs.revenue_cloud,
          inputs.allow_best_effort_on_production,
          inputs.retry_unexpected_errors_alone,
      });
      auto built = logged("build rows", 0);
      if (!built) {
        return std::unexpected(built.error());
      }
      return new_comparison_session({}, inputs.retrieved.workspace);
    };
    return roads;
  }

  // Fails the named call ("list orgs", "list objects", "write documents", "build rows") and,
  // with `sabotage_cleanup`, makes removing the workspace fail too.
  void fail_at(std::string call, app_ports::WorkflowError error, bool sabotage_cleanup = false) {
    failures_[call] = {std::move(error), sabotage_cleanup};
    // Registered on both fakes because each logs its own events; a failure is found by whichever
    // side logs that name.
    expansion.fail_at(std::move(call), failures_[call].first, sabotage_cleanup);
  }

 private:
  // Appends the event and returns the failure registered under that name, if any. With sabotage
  // and an existing workspace, the root is renamed to "<root>-moved" and an empty directory is
  // created at the root, so the run's removal finds a directory other than the one it made.
  template <typename Value>
  std::expected<Value, app_ports::WorkflowError> logged(const std::string& event, Value value) {
    expansion.events.push_back(event);
    if (const auto failed = failures_.find(event); failed != failures_.end()) {
      if (failed->second.second && !expansion.workspace_root().empty()) {
        fs::rename(expansion.workspace_root(), expansion.workspace_root().string() + "-moved");
        fs::create_directory(expansion.workspace_root());
      }
      return std::unexpected(failed->second.first);
    }
    return value;
  }

  // Keyed by event name; the bool is the sabotage flag.
  std::map<std::string, std::pair<app_ports::WorkflowError, bool>> failures_;
};

ComparisonResult compare(CompareRunFakes& fakes, const domain::Endpoint& source,
                         const domain::Endpoint& target, const domain::SelectionMap& selection,
                         const concurrency::CancellationProbe& probe = CancelledAtQuestion()) {
  const app_ports::AppPorts ports = fakes.ports();
  const CompareRoads roads = fakes.roads();
  // Row building later reports these three flags as layout_elements true,
  // allow_best_effort_on_production true and retry_unexpected_errors_alone false.
  return run_comparison(ports, roads, {source, target, selection, true, true, false}, probe);
}

const domain::SelectionMap kOneClass = {{MetadataType::ApexClass, {"InvoiceService"}}};

TEST(CompareRun, HandsARequestWithAGitSideToTheGitCompareWithoutCheckingIt) {
  domain::GitEndpoint git;
  git.path = "/repo";
  git.branch.name = "main";
  struct Case {
    domain::Endpoint source;
    domain::Endpoint target;
  };
  // Each pair has a git side, together with a blank alias or a second git side and an empty
  // selection, all of which would be refused if the request were checked.
  const Case cases[] = {{git, alias_only("")}, {alias_only(" "), git}, {git, git}};
  for (const Case& c : cases) {
    CompareRunFakes fakes("compare-git-side");
    CompareRoads roads = fakes.roads();
    std::vector<const CompareRequest*> handed;
    roads.git_side = [&handed](const CompareRequest& request,
                               app_ports::Probe) -> ComparisonResult {
      handed.push_back(&request);
      return std::unexpected(failure("the git side answered"));
    };
    const app_ports::AppPorts ports = fakes.ports();
    const domain::SelectionMap nothing;
    const CompareRequest request{c.source, c.target, nothing, true, true, true};
    // The probe would cancel at its first question, yet the git road's own answer returns, so no
    // question is asked before the hand-off.
    const auto result = run_comparison(ports, roads, request, CancelledAtQuestion(1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), failure("the git side answered"));
    // The very request object is handed on, compared by address.
    EXPECT_THAT(handed, ElementsAre(&request));
    EXPECT_THAT(fakes.expansion.events, IsEmpty());
  }
  // Until a git-side compare is configured, such a request fails with a sentence of its own.
  const app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  // With no git road configured, a request with a git side fails with a sentence of its own.
  const auto unconfigured = run_comparison(
      ports, CompareRoads{}, {git, alias_only("tgt"), kOneClass}, CancelledAtQuestion());
  ASSERT_FALSE(unconfigured);
  EXPECT_EQ(app_ports::workflow_error_text(unconfigured.error()),
            "Comparing with a git repository is not available in this configuration.");
}

TEST(CompareRun, RefusesBeforeAnyRetrievalAndLeavesNothingOnDisk) {
  const auto validation = [](std::string_view text) {
    return app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, text);
  };
  struct Case {
    std::string name;
    std::string source_alias;
    std::vector<domain::AuthorizedOrg> orgs;
    // 0 never cancels; 1 cancels at the first question, which comes before the org list.
    int cancelled_at;
    app_ports::WorkflowError error;
    std::vector<std::string> events;
  };
  const domain::AuthorizedOrg src = org("src", "src@example.com", "00Dxx0000001gPL");
  const domain::AuthorizedOrg tgt = org("tgt", "tgt@example.com", "00Dxx0000002gPL");
  // "Src" finds nothing, so alias lookup is case-sensitive; a target listed twice also counts as
  // unavailable. The last case's org id differs from src's only in letter case and is taken as the
  // same org.
  const Case cases[] = {
      {"a blank selected name comes first",
       "src",
       {src, tgt},
       0,
       validation("Selected source object API names must not be blank."),
       {}},
      {"cancelled before the org list", "src", {src, tgt}, 1, app_ports::cancelled_error(), {}},
      {"no org under the source alias",
       "Src",
       {src, tgt},
       0,
       validation("The selected source Salesforce alias is no longer available."),
       {"list orgs"}},
      {"an alias with a leading blank matches nothing",
       " src",
       {src, tgt},
       0,
       validation("The selected source Salesforce alias is no longer available."),
       {"list orgs"}},
      {"the target alias listed twice",
       "src",
       {src, tgt, tgt},
       0,
       validation("The selected target Salesforce alias is no longer available."),
       {"list orgs"}},
      {"an alias is checked before any identity",
       "src",
       {org("src", " ", "00D1"), org("other", "t@x", "00D2")},
       0,
       validation("The selected target Salesforce alias is no longer available."),
       {"list orgs"}},
      {"a blank username",
       "src",
       {src, org("tgt", "\t", "00D2")},
       0,
       validation("Could not resolve the selected Salesforce org identities."),
       {"list orgs"}},
      {"a blank org id",
       "src",
       {org("src", "s@x", ""), tgt},
       0,
       validation("Could not resolve the selected Salesforce org identities."),
       {"list orgs"}},
      {"one org under two aliases",
       "src",
       {src, org("tgt", "t@x", "00DXX0000001GPL")},
       0,
       validation("Source and target must be different Salesforce orgs."),
       {"list orgs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompareRunFakes fakes("compare-refused");
    fakes.orgs = c.orgs;
    // Only the first case selects a blank name; the others use one Apex class.
    const domain::SelectionMap selection =
        c.name.starts_with("a blank") && c.name.ends_with("first")
            ? domain::SelectionMap{{MetadataType::Flow, {"Route", ""}}}
            : kOneClass;
    const auto result = compare(fakes, alias_only(c.source_alias), alias_only("tgt"), selection,
                                CancelledAtQuestion(c.cancelled_at));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_THAT(fakes.expansion.events, ElementsAreArray(c.events));
    // No case reaches a retrieval, so nothing is written to disk.
    EXPECT_TRUE(fakes.expansion.retrievals.empty());
  }
}

TEST(CompareRun, PortFailuresBeforeTheFirstRetrievalAreReturnedUnchanged) {
  for (const std::string call : {"list orgs", "list objects", "retrieve 1"}) {
    SCOPED_TRACE(call);
    CompareRunFakes fakes("compare-early-failure");
    // The detail must survive: the error comes back equal, detail included.
    fakes.fail_at(call, app_ports::with_detail(failure("The CLI failed."), "src"));
    const auto result = compare(fakes, alias_only("src"), alias_only("tgt"), kOneClass);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), app_ports::with_detail(failure("The CLI failed."), "src"));
    EXPECT_EQ(fakes.expansion.events.back(), call);
    // An empty workspace root shows no workspace was made yet, so there is nothing to remove and
    // the port's error passes through.
    EXPECT_TRUE(fakes.expansion.workspace_root().empty());
  }
}

TEST(CompareRun, ExpandsRetrievesBothSidesAndHandsRowBuildingWhatItGathered) {
  CompareRunFakes fakes("compare-success");
  fakes.expansion.org = {
      record(MetadataType::ApexClass, "InvoiceService", "<ApexClass/>"),
      record(MetadataType::CustomField, "Invoice__c.Customer__c",
             dependency::testing::document("CustomField", "")),
  };
  fakes.expansion.graph[key("ApexClass", "InvoiceService")] = {
      key("CustomField", "Invoice__c.Customer__c")};
  fakes.expansion.resolver_warnings = {"A Tooling API warning."};
  fakes.documents.warnings = {"A bundle document warning.", "A Tooling API warning."};
  auto result = compare(fakes, alias_only("src"), alias_only("tgt"), kOneClass);
  ASSERT_TRUE(result) << app_ports::workflow_error_text(result.error());

  // Each expansion round retrieves, reads what came back and resolves; the second round reads the
  // field, its object and the class again, and a third retrieval adds the target side before
  // documents and rows.
  EXPECT_THAT(fakes.expansion.events,
              ElementsAre("list orgs", "list objects", "retrieve 1", "read ApexClass 1",
                          "resolve 1", "retrieve 2", "read CustomField 1", "read CustomObject 1",
                          "read ApexClass 2", "resolve 2", "retrieve 3", "write documents",
                          "build rows"));
  // The target's objects are listed by username, with the alias shown in the progress.
  EXPECT_THAT(fakes.catalogue_calls, ElementsAre("tgt@example.com tgt"));
  // The custom field is selected through its object's name, Invoice__c.
  const domain::SelectionMap expanded = {
      {MetadataType::CustomField, {"Invoice__c"}},
      {MetadataType::CustomObject, {"Invoice__c"}},
      {MetadataType::ApexClass, {"InvoiceService"}},
  };
  // The final retrieval adds the target side into the same workspace and says that the source
  // side holds everything selected already.
  const dependency::testing::RetrievalCall& last = fakes.expansion.retrievals.at(2);
  EXPECT_TRUE(last.target_side);
  EXPECT_TRUE(last.had_workspace);
  EXPECT_EQ(last.selection, expanded);
  EXPECT_EQ(last.fetched, expanded);
  // Of the catalogue's three objects, only Invoice__c, the one the expanded selection names, is
  // passed.
  EXPECT_EQ(last.target_objects, std::set<std::string>{"Invoice__c"});
  for (const auto& retrieval : fakes.expansion.retrievals) {
    EXPECT_EQ(retrieval.source, "src@example.com");
    EXPECT_EQ(retrieval.target, "tgt@example.com");
    // The lower of the two orgs' versions.
    EXPECT_EQ(retrieval.api_version, "61.0");
  }

  ASSERT_EQ(fakes.row_buildings.size(), 1u);
  const RowBuildingCall& rows = fakes.row_buildings[0];
  EXPECT_EQ(rows.source_alias, "src");
  EXPECT_EQ(rows.target_alias, "tgt");
  EXPECT_EQ(rows.orgs.source, fakes.orgs[0]);
  EXPECT_EQ(rows.orgs.target, fakes.orgs[1]);
  EXPECT_EQ(rows.selection, expanded);
  EXPECT_EQ(rows.requested_selection, kOneClass);
  EXPECT_THAT(rows.missing_objects, ElementsAre("InvoiceService"));
  ASSERT_TRUE(rows.discovery);
  EXPECT_EQ(rows.discovery->dependencies, fakes.expansion.graph);
  // The resolver's warning comes first; the documents road's repeat of it is dropped, leaving the
  // bundle warning second.
  EXPECT_THAT(rows.warnings, ElementsAre("A Tooling API warning.", "A bundle document warning."));
  EXPECT_TRUE(rows.layout_elements);
  EXPECT_EQ(rows.api_version, "61.0");
  EXPECT_EQ(rows.revenue_cloud, fakes.documents);
  EXPECT_TRUE(rows.allow_best_effort_on_production);
  EXPECT_FALSE(rows.retry_unexpected_errors_alone);

  // The session is the one reference left to the workspace.
  const fs::path root = fakes.expansion.workspace_root();
  EXPECT_TRUE(fs::is_directory(root));
  std::shared_ptr<comparison::ComparisonSession> session = std::move(*result);
  // Dropping the last session reference removes the workspace directory.
  session.reset();
  EXPECT_FALSE(fs::exists(root));
}

TEST(CompareRun, EveryFailureOnceTheWorkspaceExistsRemovesItFirst) {
  struct Case {
    std::string call;
    int cancelled_at;
  };
  // Questions: 1 before the org list, 2 at the start of the only iteration, 3 after it.
  const Case cases[] = {
      {"read ApexClass 1", 0}, {"resolve 1", 0},  {"retrieve 2", 0},
      {"write documents", 0},  {"build rows", 0}, {"", 3},
  };
  for (const Case& c : cases) {
    for (const bool sabotage : {false, true}) {
      SCOPED_TRACE(c.call + (sabotage ? " with a failing clean-up" : ""));
      CompareRunFakes fakes("compare-late-failure");
      fakes.expansion.org = {record(MetadataType::ApexClass, "InvoiceService", "<ApexClass/>")};
      const app_ports::WorkflowError own =
          c.call.empty() ? app_ports::cancelled_error()
                         : app_ports::with_detail(failure("The step failed."), "tgt");
      if (!c.call.empty()) {
        fakes.fail_at(c.call, own, sabotage);
      }
      const auto result = compare(fakes, alias_only("src"), alias_only("tgt"), kOneClass,
                                  CancelledAtQuestion(c.cancelled_at));
      ASSERT_FALSE(result);
      // Row building runs only in the case that fails at it.
      EXPECT_THAT(fakes.row_buildings.size(), c.call == "build rows" ? 1u : 0u);
      if (sabotage && !c.call.empty()) {
        // When clean-up meets the replaced directory, the step's own message stays first, its
        // detail is kept, and the refusal to use the replaced path follows as a second message;
        // the test then removes the directory itself.
        ASSERT_EQ(result.error().messages.size(), 2u);
        EXPECT_EQ(result.error().messages[0], own.messages[0]);
        EXPECT_EQ(result.error().detail, own.detail);
        EXPECT_THAT(result.error().messages[1],
                    ::testing::StartsWith("Refusing to use replaced workspace path"));
        fs::remove_all(fakes.expansion.workspace_root());
      } else {
        // Without sabotage the error is unchanged and the workspace has been removed.
        EXPECT_EQ(result.error(), own);
        EXPECT_FALSE(fs::exists(fakes.expansion.workspace_root()));
      }
    }
  }
}

} // namespace
} // namespace quillmark::app
