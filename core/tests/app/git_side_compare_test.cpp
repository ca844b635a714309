// The compare road with a repository branch on either side, over fake ports: the refusals before
// anything runs, which side is retrieved from an org and how, which side is copied from the
// repository and with which selection, the warnings and side records of the session, and that
// every failure once the workspace exists removes it.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../comparison/session_test_support.h"
#include "../dependency/expansion_fakes.h"
#include "../dependency/test_documents.h"
#include "../domain/temp_dir.h"
#include "app/git_side_compare.h"
#include "comparison/field_comparison.h"

namespace quillmark::app {
namespace {

namespace fs = std::filesystem;
using app_ports::ComparisonSide;
using app_ports::WorkflowErrorKind;
using comparison::testing::SettableProbe;
using dependency::testing::ExpansionFakes;
using dependency::testing::key;
using domain::ComponentSnapshot;
using domain::SelectionMap;
using metadata_types::MetadataType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an Apex class snapshot whose body sits at classes/<name>.cls; two snapshots with the same
// name but different bodies come out as UPDATE, and equal bodies as NO_CHANGE. The name is copied,
// not moved, because the key and the path both use it.
ComponentSnapshot git_compare_class(std::string name, std::string body) {
  return {.key = {MetadataType::ApexClass, name},
          .metadata = "<ApexClass/>",
          .body = domain::SourceBody{"classes/" + name + ".cls", std::move(body)}};
}

// The org id is derived from the alias, so alias "tgt" gives "00Dtgt". The optional API version
// lets a test tell which org's version the compare picked up.
domain::AuthorizedOrg git_compare_org(std::string alias, std::string username,
                                      std::optional<std::string> api_version = std::nullopt) {
  domain::AuthorizedOrg org;
  org.alias = std::move(alias);
  org.username = std::move(username);
  org.org_id = "00D" + org.alias;
  org.instance_api_version = std::move(api_version);
  return org;
}

// Every branch endpoint points at the same path "/repo", so two endpoints differ only by branch
// name, as "main" and "feature" do below.
domain::GitEndpoint git_compare_branch(std::string name) {
  domain::GitEndpoint git;
  git.path = "/repo";
  git.branch.name = std::move(name);
  return git;
}

// Renders each row as "<type> <name> <change>", for example "ApexClass Invoice UPDATE". The array
// is indexed by the numeric value of row.change, so it only names kinds whose values are 0, 1 and
// 2 in that order.
std::vector<std::string> git_compare_rows(const comparison::ComparisonSession& session) {
  static constexpr const char* kChangeNames[] = {"ADD", "UPDATE", "NO_CHANGE"};
  std::vector<std::string> rows;
  for (const domain::ComparisonRow& row : session.contents().rows) {
    rows.push_back(std::string(metadata_types::metadata_type_name(row.type())) + " " + row.name() +
                   " " + kChangeNames[static_cast<int>(row.change)]);
  }
  return rows;
}

// One git_file_writer call.
struct GitCopy {
  // The endpoint whose branch was copied; tests compare it with the endpoint passed to compare.
  domain::GitEndpoint side;
  // The selection the copy was asked for; for an org source this is the expanded selection, not
  // the requested one.
  SelectionMap selection;
  // The folder written to; local_source_reader later matches folders against it to tell repository
  // reads from org reads.
  fs::path folder;
  ComparisonSide which;
};

// The org side is served from `org_side_`, a side copied from the repository from
// `repository_side_`; every port call is logged in `expansion_.events`.
class GitSideCompare : public ::testing::Test {
 protected:
  // Starts from the ports of expansion_, which supply retrieval and dependency resolution and log
  // events such as "retrieve 1" and "resolve 1", then replaces the ports the git road needs with
  // fakes that log into the same event list.
  app_ports::AppPorts ports() {
    app_ports::AppPorts ports = expansion_.ports();
    // Lists orgs_ whatever the probe says; endpoints that carry only an alias are matched to these
    // entries.
    ports.org_lister = [this](app_ports::Probe)
        -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
      expansion_.events.push_back("list orgs");
      return orgs_;
    };
    // Reports each name in catalogue_ as a listed component. A selected object that is absent
    // here, such as "Missing__c", counts as missing from the target.
    ports.object_catalog = [this](std::string_view username, std::string_view alias,
                                  app_ports::Probe)
        -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
      expansion_.events.push_back("list objects " + std::string(username) + " " +
                                  std::string(alias));
      app_ports::ListedComponents listed;
      for (const std::string& name : catalogue_) {
        listed.push_back({name, name});
      }
      return listed;
    };
    // Makes a real workspace under the temporary anchor with API version "65.0". It is reached
    // when no org is involved, and the root is kept so the tests can check that a failure removed
    // it.
    ports.workspace_preparer =
        [this]() -> std::expected<std::shared_ptr<retrieval::Workspace>, app_ports::WorkflowError> {
      expansion_.events.push_back("prepare workspace");
      auto made =
          retrieval::prepare_workspace({anchor_.path(), anchor_.path() / "tideloom"}, "65.0");
      // ASSERT_* cannot be used in a lambda that returns a value, so EXPECT_TRUE records the
      // failure instead.
      EXPECT_TRUE(made);
      prepared_root_ = (*made)->root();
      return std::move(*made);
    };
    // Logs which side asked for the copy and records the call before on_copy_ runs, so a copy that
    // fails or cancels still counts in copies_.
    ports.git_file_writer =
        [this](const domain::GitEndpoint& side, const SelectionMap& selection,
               const fs::path& folder, ComparisonSide which,
               app_ports::Probe) -> std::expected<void, app_ports::WorkflowError> {
      expansion_.events.push_back(which == ComparisonSide::Source ? "copy source" : "copy target");
      copies_.push_back({side, selection, folder, which});
      if (on_copy_) {
        return on_copy_();
      }
      return {};
    };
    // A folder that some recorded copy wrote to is read as the repository side; any other folder
    // is read as the org side. Indexing the map with [] yields an empty list for a type nobody
    // seeded, so that side simply holds no components.
    ports.local_source_reader = [this](MetadataType type, const fs::path& folder)
        -> std::expected<std::vector<ComponentSnapshot>, app_ports::WorkflowError> {
      bool copied = false;
      for (const GitCopy& copy : copies_) {
        copied = copied || copy.folder == folder;
      }
      expansion_.events.push_back("read " + std::string(metadata_types::metadata_type_name(type)) +
                                  (copied ? " repository" : " org"));
      return (copied ? repository_side_ : org_side_)[type];
    };
    // Records the missing-object set of every call, then either fails with compare_failure_ or
    // runs the real field comparison.
    ports.field_comparer = [this](const metadata_types::TypeDescriptor& descriptor,
                                  std::vector<ComponentSnapshot> source,
                                  const std::vector<ComponentSnapshot>& target,
                                  const std::set<std::string>& missing)
        -> std::expected<std::vector<domain::ComparisonRow>, app_ports::WorkflowError> {
      compared_missing_.push_back(missing);
      if (compare_failure_) {
        return std::unexpected(*compare_failure_);
      }
      return comparison::compare_field_components(descriptor, std::move(source), target, missing);
    };
    // Always reports a sandbox Enterprise Edition org; the branch-against-org test expects this to
    // become TargetOrgClass::NonProduction.
    ports.organization_reader = [this](std::string_view username, app_ports::Probe)
        -> std::expected<cli::catalogs::OrganizationKind, app_ports::WorkflowError> {
      expansion_.events.push_back("read organization " + std::string(username));
      return cli::catalogs::OrganizationKind{.organization_type = "Enterprise Edition",
                                             .is_sandbox = true};
    };
    return ports;
  }

  // The ports are rebuilt on every call, so their lambdas see the state a case has just set.
  // probe_ is passed along so a fake can cancel the run partway through.
  ComparisonResult compare(const domain::Endpoint& source, const domain::Endpoint& target,
                           const SelectionMap& selection) {
    const app_ports::AppPorts filled = ports();
    return compare_git_side(filled, {source, target, selection, false, true, false}, probe_);
  }

  // Supplies the dependency graph, the retrieval log and the event log shared by all the fake
  // ports.
  ExpansionFakes expansion_{"git-side-compare"};
  domain::testing_support::TempDir anchor_;
  // The two orgs carry different API versions, so a session at "61.0" shows the target org was
  // used, and "62.0" shows the source org was.
  std::vector<domain::AuthorizedOrg> orgs_{git_compare_org("src", "src@example.com", "62.0"),
                                           git_compare_org("tgt", "tgt@example.com", "61.0")};
  std::vector<std::string> catalogue_{"Account", "Invoice__c"};
  std::map<MetadataType, std::vector<ComponentSnapshot>> org_side_;
  std::map<MetadataType, std::vector<ComponentSnapshot>> repository_side_;
  std::vector<GitCopy> copies_;
  // When empty, every copy succeeds; the failure cases set it to fail or to cancel.
  std::function<std::expected<void, app_ports::WorkflowError>()> on_copy_;
  std::optional<app_ports::WorkflowError> compare_failure_;
  // One entry per field_comparer call, in call order.
  std::vector<std::set<std::string>> compared_missing_;
  // Set only when workspace_preparer runs; runs that retrieve from an org leave it empty.
  fs::path prepared_root_;
  SettableProbe probe_;
};

const domain::Endpoint kGitCompareSourceOrg = git_compare_org("src", "");
const domain::Endpoint kGitCompareTargetOrg = git_compare_org("tgt", "");

// Every refusal must come before the first port call: an empty map and a map of empty lists both
// fail validation, a constraint-model entry refuses even with an empty list, and a blank object
// name "  " is refused.
TEST_F(GitSideCompare, RefusesABadSelectionBeforeAnyPortRuns) {
  struct Case {
    SelectionMap selection;
    WorkflowErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {{}, WorkflowErrorKind::Validation, "Select at least one component to compare."},
      {{{MetadataType::ApexClass, {}}, {MetadataType::Layout, {}}},
       WorkflowErrorKind::Validation,
       "Select at least one component to compare."},
      // A record type refuses the run even with nothing of it ticked.
      {{{MetadataType::ApexClass, {"Invoice"}}, {MetadataType::ConstraintModel, {}}},
       WorkflowErrorKind::Operation,
       "Product bundles and constraint models are compared between two orgs only."},
      {{{MetadataType::ProductBundle, {"Bundle"}}},
       WorkflowErrorKind::Operation,
       "Product bundles and constraint models are compared between two orgs only."},
      {{{MetadataType::CustomField, {"  "}}},
       WorkflowErrorKind::Validation,
       "Selected source object API names must not be blank."},
  };
  for (const Case& c : cases) {
    // expansion_.events is not cleared between cases, so an empty log after the last case proves
    // no case reached any port.
    const auto result = compare(git_compare_branch("main"), kGitCompareTargetOrg, c.selection);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), app_ports::new_workflow_error(c.kind, c.text));
    EXPECT_THAT(expansion_.events, IsEmpty()) << c.text;
  }
}

// The branch is the source, so only the target org is retrieved. Fresh has no org counterpart and
// becomes ADD; Invoice v2 against v1 becomes UPDATE; Unselected is in the repository but not in
// the selection, so it gets no row. The retrieval precedes the copy because the copy writes into
// the workspace the retrieval made.
TEST_F(GitSideCompare, ABranchAgainstAnOrgRetrievesTheTargetAndCopiesTheBranchAsSource) {
  repository_side_[MetadataType::ApexClass] = {git_compare_class("Invoice", "v2"),
                                               git_compare_class("Fresh", "new"),
                                               git_compare_class("Unselected", "x")};
  org_side_[MetadataType::ApexClass] = {git_compare_class("Invoice", "v1")};
  const SelectionMap selection = {{MetadataType::ApexClass, {"Invoice", "Fresh"}}};
  const domain::GitEndpoint branch = git_compare_branch("main");

  const auto session = compare(branch, kGitCompareTargetOrg, selection);
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());

  // Classes name no object, so the org is not asked for its catalogue.
  EXPECT_THAT(expansion_.events,
              ElementsAre("list orgs", "retrieve 1", "copy source", "read ApexClass repository",
                          "read ApexClass org", "read organization tgt@example.com"));
  ASSERT_EQ(expansion_.retrievals.size(), 1U);
  const dependency::testing::RetrievalCall& retrieval = expansion_.retrievals[0];
  // The target retrieval names the target org on both sides of the call.
  EXPECT_EQ(retrieval.source, "tgt@example.com");
  EXPECT_EQ(retrieval.target, "tgt@example.com");
  EXPECT_TRUE(retrieval.target_side);
  // No workspace existed before this first retrieval; the copy then goes into the workspace it
  // produced.
  EXPECT_FALSE(retrieval.had_workspace);
  EXPECT_EQ(retrieval.selection, selection);
  EXPECT_EQ(retrieval.api_version, "61.0");
  ASSERT_EQ(copies_.size(), 1U);
  EXPECT_EQ(copies_[0].side, branch);
  EXPECT_EQ(copies_[0].selection, selection);
  EXPECT_EQ(copies_[0].which, ComparisonSide::Source);
  // The branch is copied into the source project's force-app/main/default, the folder the reader
  // later treats as the repository side.
  EXPECT_EQ(copies_[0].folder,
            (*session)->workspace()->source_project() / "force-app" / "main" / "default");

  const comparison::ComparisonContents& contents = (*session)->contents();
  EXPECT_THAT(git_compare_rows(**session),
              ElementsAre("ApexClass Fresh ADD", "ApexClass Invoice UPDATE"));
  // A branch source adds this warning; the org-source test below ends with no warnings.
  EXPECT_THAT(contents.dependency_warnings, ElementsAre(std::string(kGitSourceDiscoveryText)));
  EXPECT_EQ(contents.source_side, domain::Endpoint(branch));
  ASSERT_TRUE(std::holds_alternative<domain::AuthorizedOrg>(contents.target_side));
  EXPECT_EQ(std::get<domain::AuthorizedOrg>(contents.target_side).username, "tgt@example.com");
  EXPECT_EQ(contents.target_org_class, comparison::TargetOrgClass::NonProduction);
  // The version comes from the target org, "61.0", not from the workspace default.
  EXPECT_EQ(contents.api_version, "61.0");
}

// The selection names objects whose fields are compared. Of "Invoice__c" and "Missing__c", only
// "Invoice__c" is in the catalogue, so only it is retrieved from the target.
TEST_F(GitSideCompare, ObjectsOfTheSelectionAreLookedUpInTheTargetCatalogue) {
  const SelectionMap selection = {{MetadataType::CustomField, {"Invoice__c", "Missing__c"}}};
  const auto session = compare(git_compare_branch("main"), kGitCompareTargetOrg, selection);
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());
  // Index 1 is the first event after "list orgs": the catalogue is read before anything is
  // retrieved.
  EXPECT_EQ(expansion_.events[1], "list objects tgt@example.com tgt");
  ASSERT_EQ(expansion_.retrievals.size(), 1U);
  EXPECT_EQ(expansion_.retrievals[0].target_objects, std::set<std::string>{"Invoice__c"});
  // The object the target lacks reaches the comparison of its fields.
  EXPECT_THAT(compared_missing_, ElementsAre(std::set<std::string>{"Missing__c"}));
}

// Service depends on Helper in the graph, so expansion adds Helper. The branch, copied last, gets
// the expanded selection, sorted as {"Helper", "Service"}. Helper is absent from the repository
// and becomes ADD; Service has equal bodies and becomes NO_CHANGE.
TEST_F(GitSideCompare, AnOrgAgainstABranchExpandsTheSourceAndCopiesTheExpandedSelection) {
  org_side_[MetadataType::ApexClass] = {git_compare_class("Service", "s"),
                                        git_compare_class("Helper", "h")};
  repository_side_[MetadataType::ApexClass] = {git_compare_class("Service", "s")};
  expansion_.graph[key("ApexClass", "Service")] = {key("ApexClass", "Helper")};
  const SelectionMap selection = {{MetadataType::ApexClass, {"Service"}}};
  const domain::GitEndpoint branch = git_compare_branch("feature");

  const auto session = compare(kGitCompareSourceOrg, branch, selection);
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());

  // Two iterations: the second retrieves what the first found; no catalogue, no org class.
  EXPECT_THAT(expansion_.events,
              ElementsAre("list orgs", "retrieve 1", "read ApexClass org", "resolve 1",
                          "retrieve 2", "read ApexClass org", "resolve 2", "copy target",
                          "read ApexClass org", "read ApexClass repository"));
  ASSERT_EQ(expansion_.retrievals.size(), 2U);
  EXPECT_EQ(expansion_.retrievals[0].source, "src@example.com");
  // Only the source org is retrieved, and only that org's dependencies are resolved.
  EXPECT_FALSE(expansion_.retrievals[0].target_side);
  EXPECT_EQ(expansion_.resolved_orgs, std::set<std::string>{"src@example.com"});
  const SelectionMap expanded = {{MetadataType::ApexClass, {"Helper", "Service"}}};
  ASSERT_EQ(copies_.size(), 1U);
  EXPECT_EQ(copies_[0].side, branch);
  EXPECT_EQ(copies_[0].selection, expanded);
  EXPECT_EQ(copies_[0].which, ComparisonSide::Target);
  EXPECT_EQ(copies_[0].folder,
            (*session)->workspace()->target_project() / "force-app" / "main" / "default");

  const comparison::ComparisonContents& contents = (*session)->contents();
  EXPECT_THAT(git_compare_rows(**session),
              ElementsAre("ApexClass Helper ADD", "ApexClass Service NO_CHANGE"));
  EXPECT_THAT(contents.dependency_warnings, IsEmpty());
  EXPECT_EQ(contents.target_side, domain::Endpoint(branch));
  // The target is a branch and no organization is read, so the class stays Unconfirmed.
  EXPECT_EQ(contents.target_org_class, comparison::TargetOrgClass::Unconfirmed);
  // The source org's version, "62.0", is used when the org is the source.
  EXPECT_EQ(contents.api_version, "62.0");
}

// Neither side is an org, so the workspace comes from workspace_preparer. The source is copied
// before the target, and both reads hit copied folders, so both are repository reads.
TEST_F(GitSideCompare, TwoBranchesNeedNoOrg) {
  repository_side_[MetadataType::ApexClass] = {git_compare_class("Invoice", "v1")};
  const SelectionMap selection = {{MetadataType::ApexClass, {"Invoice"}}};
  const auto session =
      compare(git_compare_branch("main"), git_compare_branch("feature"), selection);
  ASSERT_TRUE(session) << app_ports::workflow_error_text(session.error());
  EXPECT_THAT(expansion_.events,
              ElementsAre("prepare workspace", "copy source", "copy target",
                          "read ApexClass repository", "read ApexClass repository"));
  ASSERT_EQ(copies_.size(), 2U);
  EXPECT_EQ(copies_[0].side.branch.name, "main");
  EXPECT_EQ(copies_[1].side.branch.name, "feature");
  const comparison::ComparisonContents& contents = (*session)->contents();
  EXPECT_THAT(git_compare_rows(**session), ElementsAre("ApexClass Invoice NO_CHANGE"));
  EXPECT_THAT(contents.dependency_warnings, ElementsAre(std::string(kGitSourceDiscoveryText)));
  EXPECT_EQ(contents.target_org_class, comparison::TargetOrgClass::Unconfirmed);
  // With no org version, the workspace's "65.0" stands.
  EXPECT_EQ(contents.api_version, "65.0");
}

// Each case must leave the workspace removed. With an org target the workspace comes from the
// expansion fake's retrieval; with a branch target it comes from workspace_preparer. Each case
// expects exactly one copy: the source copy.
TEST_F(GitSideCompare, AFailureOnceTheWorkspaceExistsRemovesIt) {
  const SelectionMap selection = {{MetadataType::ApexClass, {"Invoice"}}};
  const app_ports::WorkflowError copy_failed =
      app_ports::new_workflow_error(WorkflowErrorKind::Operation, "the copy failed");
  const app_ports::WorkflowError compare_failed =
      app_ports::new_workflow_error(WorkflowErrorKind::Operation, "the comparison failed");
  struct Case {
    std::string name;
    bool git_target;
    std::function<void()> arrange;
    app_ports::WorkflowError expected;
  };
  const std::vector<Case> cases = {
      {"copy fails", false,
       [&] {
         // The stored lambda captures copy_failed by reference; it only runs inside compare in the
         // loop below, while copy_failed is still alive.
         on_copy_ = [&]() -> std::expected<void, app_ports::WorkflowError> {
           return std::unexpected(copy_failed);
         };
       },
       copy_failed},
      {"comparison fails", false, [&] { compare_failure_ = compare_failed; }, compare_failed},
      // Cancelled while the source was copied: the target is never copied.
      {"cancelled between the copies", true,
       [&] {
         on_copy_ = [&]() -> std::expected<void, app_ports::WorkflowError> {
           // The copy reports success after flagging cancellation, so the compare must notice the
           // cancel on its own before it starts the target copy.
           probe_.cancelled = true;
           return {};
         };
       },
       app_ports::cancelled_error()},
  };
  // The fixture persists across the loop, so every piece of state a case may set is reset first.
  for (const Case& c : cases) {
    copies_.clear();
    on_copy_ = nullptr;
    compare_failure_.reset();
    probe_.cancelled = false;
    c.arrange();
    const domain::Endpoint target =
        c.git_target ? domain::Endpoint(git_compare_branch("feature")) : kGitCompareTargetOrg;
    const auto result = compare(git_compare_branch("main"), target, selection);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    // A branch target never retrieves from an org, so its workspace root is the one recorded by
    // workspace_preparer.
    const fs::path root = c.git_target ? prepared_root_ : expansion_.workspace_root();
    // A non-empty root shows the workspace was made, so the exists check below means it was
    // removed, not that it was never created.
    ASSERT_FALSE(root.empty()) << c.name;
    EXPECT_FALSE(fs::exists(root)) << c.name;
    EXPECT_EQ(copies_.size(), 1U) << c.name;
  }
}

} // namespace
} // namespace quillmark::app
