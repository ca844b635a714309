// The repository road through the real binary, real git, the pinned Salesforce CLI
// (QM_SF_BINARY) and the simulated orgs: a branch compared with an org, an org compared with a
// new branch (the org side retrieved with its references followed), and the chosen rows of the
// latter committed into that branch; and two branches compared, a layout element and a standard
// field's tracking merged into the target branch's own documents. Each commit is read back file
// by file, and the `sf` and `git` processes of every step are counted: `sf` from the session
// log, `git` by a wrapper the server finds first on its PATH.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git_road.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr std::string_view kGitRoadClassMeta = R"(<?xml version="1.0" encoding="UTF-8"?>
<ApexClass xmlns="http://soap.sforce.com/2006/04/metadata">
    <apiVersion>62.0</apiVersion>
    <status>Active</status>
</ApexClass>
)";

// A repository whose main branch holds an SFDX project with two classes: Constants as both orgs
// hold it, and an AccountService of its own.
void make_git_road_repository(const fs::path& repository) {
  fs::create_directories(repository);
  git_road_git(repository, {"init", "--quiet", "--initial-branch=main"});
  git_road_write(repository / "sfdx-project.json",
                 R"({"packageDirectories":[{"path":"force-app","default":true}],)"
                 R"("sourceApiVersion":"62.0"})"
                 "\n");
  git_road_write(repository / "README.md", "The team's project.\n");
  const fs::path classes = repository / "force-app/main/default/classes";
  git_road_write(classes / "Constants.cls",
                 read_road_file(review_org_fixtures() / "src/metadata/classes/Constants.cls"));
  git_road_write(classes / "Constants.cls-meta.xml", std::string(kGitRoadClassMeta));
  git_road_write(classes / "AccountService.cls",
                 "public with sharing class AccountService {\n    // from the repository\n}\n");
  git_road_write(classes / "AccountService.cls-meta.xml", std::string(kGitRoadClassMeta));
  git_road_git(repository, {"add", "-A"});
  git_road_git(repository, {"commit", "--quiet", "-m", "The project"});
}

// Each difference as "type name change".
std::vector<std::string> git_road_rows(const Json& review) {
  std::vector<std::string> rows;
  for (const Json& row : review["differences"]) {
    rows.push_back(row["metadataType"].get<std::string>() + " " + row["name"].get<std::string>() +
                   " " + row["change"].get<std::string>());
  }
  return rows;
}

// The files of `revision`, each path with its text.
std::map<std::string, std::string> git_road_tree(const fs::path& repository,
                                                 const std::string& revision) {
  std::map<std::string, std::string> files;
  const std::string listing =
      git_road_git(repository, {"ls-tree", "-r", "-z", "--name-only", revision});
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = listing.find('\0', start);
    const std::string path = listing.substr(start, end - start);
    files[path] = git_road_git(repository, {"show", revision + ":" + path});
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  return files;
}

// A comparison's review with the `sf` and `git` commands its operation ran.
struct GitRoadCompare {
  Json review;
  std::map<std::string, int> sf_runs;
  std::vector<std::string> git_runs;
};

class GitCompareDeployRoad : public GitCountingRoad {
 protected:
  // How often the session log shows each `sf` command for operation `id` (the commands of one
  // operation run side by side, so their order is not kept). A listing for the side chosen
  // before, which the operation's start cancels when it still runs, is left out.
  std::map<std::string, int> sf_runs_of(const Json& id) const {
    std::map<std::string, int> runs;
    for (const Json& record : log_records()) {
      if (record["event"] == "cli" && record["op"] == id &&
          record.value("error", "").find("cancelled") == std::string::npos) {
        const std::string command = record["command"].get<std::string>();
        if (!command.starts_with("git")) {
          ++runs[command];
        }
      }
    }
    return runs;
  }

  Json git_side(const Json& branch) const {
    return {{"kind", "git"}, {"path", repository().string()}, {"branch", branch}};
  }

  fs::path repository() const { return root_ / "repo"; }

  // Sets both sides, ticks `choices` type by type and compares the last type's names, layouts
  // as a whole unless `layout_mode` says otherwise.
  GitRoadCompare compare_sides(const Json& source, const Json& target,
                               const std::vector<std::pair<std::string, Json>>& choices,
                               const Json& layout_mode = nullptr) {
    server_->request("workflow/selectSource", {{"endpoint", source}});
    state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["source"] != nullptr;
    });
    server_->request("workflow/selectTarget", {{"endpoint", target}});
    state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["target"] != nullptr;
    });
    // The type on screen is whichever the last comparison ended on; it is cleared first.
    for (std::size_t i = 0; i < choices.size(); ++i) {
      const std::string& next = choices[i].first;
      const Json shown = i == 0 ? Json::array() : choices[i - 1].second;
      server_->request("workflow/selectMetadataType",
                       {{"metadataType", next}, {"currentSelection", shown}});
      state_where([&](const Json& s) {
        return is_idle_state(s, "selecting") && s["state"]["currentType"] == next;
      });
    }
    take_git_runs();
    Json compare = {{"currentSelection", choices.back().second}};
    if (!layout_mode.is_null()) {
      compare["layoutMode"] = layout_mode;
    }
    const Json begun = server_->request("workflow/compare", compare);
    EXPECT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
    GitRoadCompare compared;
    compared.review = state_where([](const Json& s) { return is_idle_state(s, "reviewing"); });
    compared.sf_runs = sf_runs_of(operation_id(begun));
    compared.git_runs = take_git_runs();
    return compared;
  }
};

Json git_road_key(std::string_view type, std::string_view name) {
  return {{"metadataType", type}, {"name", name}};
}

TEST_F(GitCompareDeployRoad, ComparesBothWaysAndCommitsTheChosenRowsIntoANewBranch) {
  fresh_root("git-compare-deploy-road");
  make_git_road_repository(repository());
  const std::string main_tip = git_road_git(repository(), {"rev-parse", "main"});
  ASSERT_NO_FATAL_FAILURE(install_git_counter());
  extra_environment_ = git_road_environment();
  ASSERT_NO_FATAL_FAILURE(start_server(review_org_fixtures()));
  ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
  state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
  take_git_runs();

  // The branch against the target org: the org side retrieved, the branch read from the work
  // tree (main is checked out), no dependency discovery from a repository.
  const Json main_branch = {{"name", "main"}, {"kind", "local"}, {"isCurrent", true}};
  const GitRoadCompare to_org = compare_sides(
      git_side(main_branch), {{"kind", "org"}, {"alias", "tgt"}},
      {{"CustomField", Json::array()}, {"ApexClass", {"AccountService", "Constants"}}});
  EXPECT_EQ(to_org.review["sourceAlias"], "repo@main");
  EXPECT_EQ(git_road_rows(to_org.review),
            (std::vector<std::string>{"ApexClass AccountService UPDATE",
                                      "ApexClass Constants NO_CHANGE"}))
      << to_org.review.dump(1);
  EXPECT_EQ(to_org.review["dependencyWarnings"],
            Json::array({"Dependency discovery is unavailable for a git source."}));
  // The version check, the org list and the target's retrieve: classes need no object
  // catalogue.
  EXPECT_EQ(to_org.sf_runs, (std::map<std::string, int>{
                                {"version", 1}, {"org list", 1}, {"project retrieve start", 1}}))
      << "the sf starts of a branch-to-org compare";
  // Opening the side (folder check, bare check, root, current branch), then one listing of the
  // work tree for every file the export looks for.
  EXPECT_EQ(to_org.git_runs, (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse",
                                                       "symbolic-ref", "ls-files"}))
      << "the git runs of a branch-to-org compare";

  // The source org against a branch still to be made from main: the org side is retrieved with
  // what the test class refers to, and main supplies the branch's side.
  server_->request("workflow/newComparison");
  state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
  const Json new_branch = {
      {"name", "from-org"}, {"kind", "local"}, {"create", true}, {"base", "main"}};
  const GitRoadCompare from_org =
      compare_sides({{"kind", "org"}, {"alias", "src"}}, git_side(new_branch),
                    {{"CustomField", {"Account"}}, {"ApexClass", {"AccountServiceTest"}}});
  EXPECT_EQ(from_org.review["targetAlias"], "repo@from-org");
  // AccountRouter came in through the expansion; AccountService, which the test class needs
  // too, is on main already.
  EXPECT_EQ(git_road_rows(from_org.review),
            (std::vector<std::string>{
                "CustomField Account.Region__c ADD", "CustomField Account.Segment__c ADD",
                "CustomField Account.Tier__c ADD", "CustomObject Account NO_CHANGE",
                "ApexClass AccountRouter ADD", "ApexClass AccountServiceTest ADD"}))
      << from_org.review.dump(1);
  EXPECT_EQ(from_org.review["dependencyWarnings"], Json::array());
  // The version check and the org list; three retrieves of the expansion iterations, the
  // ApexClass listing once, and the Tooling queries for what each iteration found new.
  EXPECT_EQ(from_org.sf_runs, (std::map<std::string, int>{{"version", 1},
                                                          {"org list", 1},
                                                          {"project retrieve start", 3},
                                                          {"org list metadata", 1},
                                                          {"data query", 9}}))
      << "the sf starts of an org-to-branch compare";
  // Opening the side at main (folder check, bare check, root), then one batch reader for the
  // project file, every place a selected component can live and every file found there.
  EXPECT_EQ(from_org.git_runs,
            (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse", "cat-file"}))
      << "the git runs of an org-to-branch compare";

  const Json begun =
      server_->request("workflow/deploy", {{"selected",
                                            {git_road_key("ApexClass", "AccountServiceTest"),
                                             git_road_key("ApexClass", "AccountRouter"),
                                             git_road_key("CustomField", "Account.Region__c")}},
                                           {"flsMode", "NONE"}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const Json results = state_where([](const Json& s) { return is_idle_state(s, "results"); });
  const std::string commit = git_road_git(repository(), {"rev-parse", "from-org"});
  ASSERT_EQ(commit.size(), 41U);
  EXPECT_EQ(results["summary"]["sanitizedDetails"],
            "Committed to repo@from-org as " + commit.substr(0, 40) +
                ".\nCustom Field Account.Region__c [SUCCEEDED]: \nApex Class AccountRouter "
                "[SUCCEEDED]: \nApex Class AccountServiceTest [SUCCEEDED]: ");
  EXPECT_EQ(results["summary"]["fieldResults"].size(), 3U) << results.dump(1);
  // The reviewed source org is checked (a version check and the org list) before the records
  // and again before the package; the branch itself needs no `sf`.
  EXPECT_EQ(sf_runs_of(operation_id(begun)),
            (std::map<std::string, int>{{"version", 2}, {"org list", 2}}))
      << "the sf starts of a deployment into a branch";
  // The root rule, the checks of the deployment, the branch lookup, the worktree of the new
  // branch, the commit and the clean-up; no dead temporary worktree is left to remove.
  EXPECT_EQ(take_git_runs(), (std::vector<std::string>{
                                 "rev-parse", "rev-parse", "rev-parse", "rev-parse", "rev-parse",
                                 "check-ref-format", "rev-parse", "rev-parse", "worktree add",
                                 "add", "commit", "rev-parse", "worktree remove"}))
      << "the git runs of a deployment into a branch";

  // main and the working tree are untouched; the new branch is one commit on top of main and
  // holds main's files and the three components, each in its own source file.
  EXPECT_EQ(git_road_git(repository(), {"rev-parse", "main"}), main_tip);
  EXPECT_EQ(git_road_git(repository(), {"rev-parse", "from-org^"}), main_tip);
  EXPECT_EQ(git_road_git(repository(), {"log", "-1", "--format=%s", "from-org"}),
            "Tideloom: 3 component(s) from src\n");
  std::map<std::string, std::string> expected = git_road_tree(repository(), "main");
  const fs::path src = review_org_fixtures() / "src/metadata/classes";
  for (const std::string name : {"AccountRouter", "AccountServiceTest"}) {
    const std::string classes = "force-app/main/default/classes/";
    expected[classes + name + ".cls"] = read_road_file(src / (name + ".cls"));
    expected[classes + name + ".cls-meta.xml"] = read_road_file(src / (name + ".cls-meta.xml"));
  }
  expected["force-app/main/default/objects/Account/fields/Region__c.field-meta.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
      "    <fullName>Region__c</fullName>\n"
      "    <label>Region</label>\n"
      "    <length>40</length>\n"
      "    <type>Text</type>\n"
      "</CustomField>\n";
  EXPECT_EQ(git_road_tree(repository(), "from-org"), expected);
  EXPECT_EQ(git_road_git(repository(), {"status", "--porcelain"}), "");
  EXPECT_EQ(git_road_git(repository(), {"worktree", "list", "--porcelain"}).find("git-worktree"),
            std::string::npos);
  EXPECT_EQ(server_->shut_down(), 0);
}

// The standard field Industry; the source's copy also carries help text of its own, which only
// its tracking may take along.
std::string git_road_industry(bool tracked, bool help) {
  return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                     "    <fullName>Industry</fullName>\n{}"
                     "    <trackFeedHistory>false</trackFeedHistory>\n"
                     "    <trackHistory>{}</trackHistory>\n"
                     "    <type>Picklist</type>\n"
                     "</CustomField>\n",
                     help ? "    <inlineHelpText>From feature</inlineHelpText>\n" : "", tracked);
}

// The account layout with a field in each of its two columns. The source adds Region__c to the
// second and drops the highlights panel, which only the element may take along.
std::string git_road_account_layout(bool region, bool highlights) {
  return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<Layout xmlns="http://soap.sforce.com/2006/04/metadata">
    <layoutSections>
        <customLabel>false</customLabel>
        <label>Information</label>
        <layoutColumns>
            <layoutItems>
                <behavior>Required</behavior>
                <field>Name</field>
            </layoutItems>
        </layoutColumns>
        <layoutColumns>
            <layoutItems>
                <behavior>Readonly</behavior>
                <field>Tier__c</field>
            </layoutItems>
{}        </layoutColumns>
        <style>TwoColumnsTopToBottom</style>
    </layoutSections>
{}</Layout>
)",
                     region ? "            <layoutItems>\n"
                              "                <behavior>Edit</behavior>\n"
                              "                <field>Region__c</field>\n"
                              "            </layoutItems>\n"
                            : "",
                     highlights ? "    <showHighlightsPanel>true</showHighlightsPanel>\n" : "");
}

constexpr std::string_view kGitRoadLayoutPath =
    "force-app/main/default/layouts/Account-Account Layout.layout-meta.xml";
constexpr std::string_view kGitRoadIndustryPath =
    "force-app/main/default/objects/Account/fields/Industry.field-meta.xml";

// main and release hold the account as the team keeps it; feature adds Region__c to the layout
// and switches on Industry's history tracking.
void make_git_road_branches(const fs::path& repository) {
  make_git_road_repository(repository);
  git_road_write(repository / "force-app/main/default/objects/Account/Account.object-meta.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<CustomObject xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                 "    <enableHistory>true</enableHistory>\n"
                 "</CustomObject>\n");
  git_road_write(repository / kGitRoadIndustryPath, git_road_industry(false, false));
  git_road_write(repository / kGitRoadLayoutPath, git_road_account_layout(false, true));
  git_road_git(repository, {"add", "-A"});
  git_road_git(repository, {"commit", "--quiet", "-m", "The account"});
  git_road_git(repository, {"branch", "release"});
  git_road_git(repository, {"checkout", "--quiet", "-b", "feature"});
  git_road_write(repository / kGitRoadIndustryPath, git_road_industry(true, true));
  git_road_write(repository / kGitRoadLayoutPath, git_road_account_layout(true, false));
  git_road_git(repository, {"commit", "--quiet", "-a", "-m", "Region and tracking"});
  git_road_git(repository, {"checkout", "--quiet", "main"});
}

TEST_F(GitCompareDeployRoad, CarriesALayoutElementAndFieldTrackingIntoABranchsOwnDocuments) {
  fresh_root("git-branch-documents-road");
  make_git_road_branches(repository());
  const std::string release_tip = git_road_git(repository(), {"rev-parse", "release"});
  ASSERT_NO_FATAL_FAILURE(install_git_counter());
  extra_environment_ = git_road_environment();
  ASSERT_NO_FATAL_FAILURE(start_server(review_org_fixtures()));
  ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
  state_where([](const Json& s) { return is_idle_state(s, "selecting"); });

  const GitRoadCompare compared = compare_sides(
      git_side({{"name", "feature"}, {"kind", "local"}}),
      git_side({{"name", "release"}, {"kind", "local"}}),
      {{"CustomField", {"Account"}}, {"Layout", {"Account-Account Layout"}}}, "elements");
  EXPECT_EQ(git_road_rows(compared.review),
            (std::vector<std::string>{"CustomField Account.Industry UPDATE",
                                      "CustomObject Account NO_CHANGE",
                                      "Layout Account-Account Layout::field:Region__c ADD"}))
      << compared.review.dump(1);
  EXPECT_EQ(compared.sf_runs, (std::map<std::string, int>{}))
      << "a comparison of two branches needs no sf";
  // Each side opened (folder check, bare check, root, which branch is checked out), then one
  // batch reader for its project file, its listings and its reads.
  EXPECT_EQ(
      compared.git_runs,
      (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse", "symbolic-ref", "cat-file",
                                "rev-parse", "rev-parse", "rev-parse", "symbolic-ref", "cat-file"}))
      << "the git runs of a branch-to-branch compare";

  const Json begun = server_->request(
      "workflow/deploy", {{"selected",
                           {git_road_key("Layout", "Account-Account Layout::field:Region__c"),
                            git_road_key("CustomField", "Account.Industry")}},
                          {"flsMode", "NONE"}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const Json results = state_where([](const Json& s) { return is_idle_state(s, "results"); });
  const std::string commit = git_road_git(repository(), {"rev-parse", "release"});
  ASSERT_EQ(commit.size(), 41U);
  EXPECT_EQ(results["summary"]["sanitizedDetails"],
            "Committed to repo@release as " + commit.substr(0, 40) +
                ".\nCustom Field Account.Industry [SUCCEEDED]: \nPage Layout "
                "Account-Account Layout::field:Region__c [SUCCEEDED]: ")
      << results.dump(1);
  EXPECT_EQ(sf_runs_of(operation_id(begun)), (std::map<std::string, int>{}))
      << "a deployment between branches needs no sf";
  // The target's layout and then its field, each read through a batch reader after opening the
  // branch (folder check, bare check, root, which branch is checked out); then the root rule,
  // the checks of the deployment and which branch is checked out, the worktree of release, the
  // commit and the clean-up.
  EXPECT_EQ(take_git_runs(),
            (std::vector<std::string>{"rev-parse",    "rev-parse", "rev-parse",      "symbolic-ref",
                                      "cat-file",     "rev-parse", "rev-parse",      "rev-parse",
                                      "symbolic-ref", "cat-file",  "rev-parse",      "rev-parse",
                                      "rev-parse",    "rev-parse", "rev-parse",      "rev-parse",
                                      "symbolic-ref", "rev-parse", "worktree add",   "add",
                                      "commit",       "rev-parse", "worktree remove"}))
      << "the git runs of a deployment between branches";

  // One commit on release: the target's layout with the one element added, the target's field
  // with tracking switched on; every other file as release held it.
  EXPECT_EQ(git_road_git(repository(), {"rev-parse", "release^"}), release_tip);
  std::map<std::string, std::string> expected = git_road_tree(repository(), "release^");
  expected[std::string(kGitRoadLayoutPath)] = git_road_account_layout(true, true);
  expected[std::string(kGitRoadIndustryPath)] = git_road_industry(true, false);
  EXPECT_EQ(git_road_tree(repository(), "release"), expected);
  EXPECT_EQ(git_road_git(repository(), {"status", "--porcelain"}), "");
  EXPECT_EQ(server_->shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
