// The field-access road from a git branch into an org through the real binary, real git, the
// pinned Salesforce CLI (QM_SF_BINARY) and the simulated orgs: a branch whose permission set and
// profile grant a field the target already has is compared with the target, the field's access
// is transferred additively into the permission set chosen on the container screen, by a Best
// Effort transfer or inside an all-or-nothing package, and the target's permission documents are
// read back. The `sf` runs are counted from the session log,
// the `git` runs by a wrapper the server finds first on its PATH.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git_road.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Segment__c as the target org defines it: the comparison finds the field unchanged, so only
// its access travels.
constexpr std::string_view kFlsBranchSegmentField = R"(<?xml version="1.0" encoding="UTF-8"?>
<CustomField xmlns="http://soap.sforce.com/2006/04/metadata">
    <fullName>Segment__c</fullName>
    <label>Segment</label>
    <length>40</length>
    <type>Text</type>
</CustomField>
)";

// The branch's Billing grants read and edit on Segment__c; its class access differs from the
// target's, which an additive transfer of the field's access must leave alone.
constexpr std::string_view kFlsBranchBilling = R"(<?xml version="1.0" encoding="UTF-8"?>
<PermissionSet xmlns="http://soap.sforce.com/2006/04/metadata">
    <classAccesses>
        <apexClass>AccountService</apexClass>
        <enabled>true</enabled>
    </classAccesses>
    <fieldPermissions>
        <editable>true</editable>
        <field>Account.Segment__c</field>
        <readable>true</readable>
    </fieldPermissions>
    <label>Billing</label>
</PermissionSet>
)";

// The branch's Admin profile reads Segment__c; the road leaves it unchosen.
constexpr std::string_view kFlsBranchAdmin = R"(<?xml version="1.0" encoding="UTF-8"?>
<Profile xmlns="http://soap.sforce.com/2006/04/metadata">
    <custom>false</custom>
    <fieldPermissions>
        <editable>false</editable>
        <field>Account.Segment__c</field>
        <readable>true</readable>
    </fieldPermissions>
    <userLicense>Salesforce</userLicense>
</Profile>
)";

// A repository whose main branch holds an SFDX project with Account's Segment__c and a Billing
// without field access, and whose feature branch grants that field in Billing and in an Admin
// profile. The work tree stays on main, so what the feature branch grants can only come from its
// revision.
void make_fls_branch_repository(const fs::path& repository) {
  fs::create_directories(repository);
  git_road_git(repository, {"init", "--quiet", "--initial-branch=main"});
  git_road_write(repository / "sfdx-project.json",
                 R"({"packageDirectories":[{"path":"force-app","default":true}],)"
                 R"("sourceApiVersion":"62.0"})"
                 "\n");
  const fs::path project = repository / "force-app/main/default";
  const fs::path billing = project / "permissionsets/Billing.permissionset-meta.xml";
  git_road_write(project / "objects/Account/fields/Segment__c.field-meta.xml",
                 kFlsBranchSegmentField);
  std::string without_access(kFlsBranchBilling);
  const std::size_t grant = without_access.find("    <fieldPermissions>");
  without_access.erase(grant, without_access.find("    <label>") - grant);
  git_road_write(billing, without_access);
  git_road_git(repository, {"add", "-A"});
  git_road_git(repository, {"commit", "--quiet", "-m", "The project"});
  git_road_git(repository, {"checkout", "--quiet", "-b", "feature"});
  git_road_write(billing, kFlsBranchBilling);
  git_road_write(project / "profiles/Admin.profile-meta.xml", kFlsBranchAdmin);
  git_road_git(repository, {"add", "-A"});
  git_road_git(repository, {"commit", "--quiet", "-m", "Billing and Admin see Segment"});
  git_road_git(repository, {"checkout", "--quiet", "main"});
}

// The target org's metadata files as the simulator holds them now: {path: text}.
Json fls_branch_target_files(const SimulatedOrg& org) {
  return Json::parse(read_road_file(org.description().at("metadata").at("tgt").get<std::string>()));
}

// Billing as the target holds it after the transfer: its own class access, and the field's.
constexpr std::string_view kFlsBranchTargetBilling = R"(<?xml version="1.0" encoding="UTF-8"?>
<PermissionSet xmlns="http://soap.sforce.com/2006/04/metadata">
    <classAccesses>
        <apexClass>AccountService</apexClass>
        <enabled>false</enabled>
    </classAccesses>
    <fieldPermissions>
        <editable>true</editable>
        <field>Account.Segment__c</field>
        <readable>true</readable>
    </fieldPermissions>
    <label>Billing</label>
</PermissionSet>
)";

// A row of the results' field access for Account.Segment__c.
Json fls_branch_access(std::string_view kind, std::string_view container, std::string_view grant,
                       std::string_view status, std::string_view message) {
  return Json{{"kind", kind},
              {"container", container},
              {"containerLabel", container},
              {"permission", "FIELD"},
              {"name", "Account.Segment__c"},
              {"grant", grant},
              {"status", status},
              {"message", message}};
}

class FlsBranchRoad : public GitCountingRoad {
 protected:
  fs::path repository() const { return root_ / "repo"; }

  // Sends a request that begins an operation and waits for the screen of `kind` with nothing
  // running on it.
  Json step(std::string_view method, const Json& params, std::string_view kind) {
    const Json answer = server_->request(method, params);
    EXPECT_TRUE(operation_id(answer).is_number_unsigned()) << answer.dump();
    return state_where([&](const Json& s) { return is_idle_state(s, kind); });
  }

  // A fresh root, the repository and the server; the feature branch against the target org
  // compared and its field chosen for a deployment in `deploy_mode` with additive access. Answers
  // the review and the container screen; the git runs up to the review are dropped.
  std::pair<Json, Json> open_container_screen(std::string_view root_name,
                                              std::string_view deploy_mode) {
    fresh_root(std::string(root_name));
    make_fls_branch_repository(repository());
    install_git_counter();
    extra_environment_ = git_road_environment();
    start_server(review_org_fixtures());
    before_ = fls_branch_target_files(*org_);

    EXPECT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
    state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
    const Json feature = {{"name", "feature"}, {"kind", "local"}};
    server_->request(
        "workflow/selectSource",
        {{"endpoint", {{"kind", "git"}, {"path", repository().string()}, {"branch", feature}}}});
    state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["source"] != nullptr;
    });
    server_->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "tgt"}}}});
    state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["target"] != nullptr;
    });
    // The field is defined alike on both sides: only its access is left to transfer.
    Json reviewed = step("workflow/compare", {{"currentSelection", {"Account"}}}, "reviewing");
    EXPECT_EQ(reviewed["differences"].size(), 1U) << reviewed.dump(1);
    EXPECT_EQ(reviewed["differences"][0]["name"], "Account.Segment__c");
    EXPECT_EQ(reviewed["differences"][0]["change"], "NO_CHANGE");
    take_git_runs();

    const Json selected = {{{"metadataType", "CustomField"}, {"name", "Account.Segment__c"}}};
    Json screen =
        step("workflow/deploy",
             {{"selected", selected}, {"flsMode", "ADDITIVE"}, {"deployMode", deploy_mode}},
             "selectingFlsContainers");
    return {std::move(reviewed), std::move(screen)};
  }

  // The target's files but Billing are as they were before the road.
  void expect_only_billing_changed() const {
    Json after = fls_branch_target_files(*org_);
    EXPECT_EQ(after["permissionsets/Billing.permissionset"], kFlsBranchTargetBilling);
    after.erase("permissionsets/Billing.permissionset");
    Json others = before_;
    others.erase("permissionsets/Billing.permissionset");
    EXPECT_EQ(after, others) << "nothing else in the target changed";
  }

  Json before_;

  // How often the operations of `kind` ran each `sf` command; the log files git runs among the
  // CLI runs too, and those are counted by the wrapper instead. The commands of one operation
  // may run side by side, so their order is not kept.
  std::map<std::string, int> sf_counts(std::string_view kind) const {
    std::map<std::string, int> counts;
    for (const std::string& command : cli_runs(kind)) {
      if (!command.starts_with("git ")) {
        ++counts[command];
      }
    }
    return counts;
  }
};

TEST_F(FlsBranchRoad, TheBranchsFieldAccessReachesOnlyThePermissionSetChosen) {
  const auto [reviewed, screen] = open_container_screen("fls-branch-road", "BEST_EFFORT");
  ASSERT_FALSE(HasFailure());
  // Both containers of the branch have a counterpart in the target, and both are offered.
  EXPECT_EQ(screen["sessionId"], reviewed["sessionId"]);
  EXPECT_EQ(screen["sourceAlias"], "repo@feature");
  EXPECT_EQ(screen["flsMode"], "ADDITIVE");
  const auto offered = [](std::string_view kind, std::string_view name) {
    return Json{{"kind", kind},           {"apiName", name},    {"label", name},
                {"presence", "EXISTING"}, {"selectable", true}, {"blockReason", nullptr},
                {"preselected", true}};
  };
  EXPECT_EQ(screen["containers"],
            Json::array({offered("PROFILE", "Admin"), offered("PERMISSION_SET", "Billing")}))
      << screen.dump(1);
  // The target's container query and its two inventories; the branch is read with git alone.
  EXPECT_EQ(sf_counts("matchFls"),
            (std::map<std::string, int>{{"data query", 1}, {"org list metadata", 2}}))
      << "the sf starts of the container screen from a branch";
  // Opening the branch (folder check, bare check, root, which branch is checked out), then one
  // batch reader for its project file and the listings of permission sets and profiles.
  EXPECT_EQ(take_git_runs(), (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse",
                                                       "symbolic-ref", "cat-file"}))
      << "the git runs of the container screen from a branch";

  const Json results =
      step("workflow/confirmFlsContainers",
           {{"containers", {{{"kind", "PERMISSION_SET"}, {"apiName", "Billing"}}}}}, "results");
  ASSERT_EQ(results["kind"], "results") << results.dump(1);
  const Json& summary = results["summary"];
  EXPECT_EQ(summary["fieldResults"], Json::array());
  EXPECT_EQ(summary["flsResults"],
            Json::array({fls_branch_access("PERMISSION_SET", "Billing", "Read/Edit", "UPDATED",
                                           "Permission metadata deployed successfully."),
                         fls_branch_access("PROFILE", "Admin", "None", "SKIPPED",
                                           "Not selected for permission transfer.")}))
      << summary.dump(2);
  EXPECT_EQ(summary["deployMode"], "BEST_EFFORT");

  // Billing alone was deployed: the grant added, its class access kept as the target had it,
  // and every other file of the target, the unchosen Admin among them, as it was.
  std::vector<Json> received;
  for (const Json& deploy : org_->journal_entries("tgt", "deploy")) {
    received.push_back(deploy.at("files"));
  }
  EXPECT_EQ(received, std::vector<Json>{Json::array({"permissionsets/Billing.permissionset"})});
  expect_only_billing_changed();
  // The reviewed-org check twice (a version check and the org list each), the target's
  // containers listed again, its Billing retrieved and the merged Billing deployed.
  EXPECT_EQ(sf_counts("deploy"), (std::map<std::string, int>{{"version", 2},
                                                             {"org list", 2},
                                                             {"data query", 1},
                                                             {"org list metadata", 2},
                                                             {"project retrieve start", 1},
                                                             {"project deploy start", 1}}))
      << "the sf starts of the transfer from a branch";
  // The branch opened, then its containers listed again and both of its documents read from its
  // revision through one batch reader.
  EXPECT_EQ(take_git_runs(), (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse",
                                                       "symbolic-ref", "cat-file"}))
      << "the git runs of the transfer from a branch";
  EXPECT_EQ(git_road_git(repository(), {"status", "--porcelain"}), "");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(server_->shut_down(), 0);
}

// An all-or-nothing deployment from the branch carries the branch's field access inside its one
// package.
TEST_F(FlsBranchRoad, AnAllOrNothingPackageCarriesTheBranchsFieldAccess) {
  const auto [reviewed, screen] =
      open_container_screen("fls-branch-package-road", "ALL_OR_NOTHING");
  ASSERT_FALSE(HasFailure());
  take_git_runs();
  const Json after =
      step("workflow/confirmFlsContainers",
           {{"containers", {{{"kind", "PERMISSION_SET"}, {"apiName", "Billing"}}}}}, "results");
  ASSERT_EQ(after["kind"], "results") << after.dump(1);
  const Json& summary = after["summary"];
  EXPECT_EQ(summary["fieldResults"], Json::array());
  EXPECT_EQ(summary["flsResults"],
            Json::array({fls_branch_access("PERMISSION_SET", "Billing", "Read/Edit", "UPDATED",
                                           "Permission metadata deployed successfully."),
                         fls_branch_access("PROFILE", "Admin", "None", "SKIPPED",
                                           "Not selected for permission transfer.")}))
      << summary.dump(2);
  EXPECT_EQ(summary["deployMode"], "ALL_OR_NOTHING");
  // One package that rolls back on any error, holding the merged Billing.
  const std::vector<Json> deploys = org_->journal_entries("tgt", "deploy");
  ASSERT_EQ(deploys.size(), 1U);
  EXPECT_EQ(deploys[0]["options"]["rollbackOnError"], "true");
  EXPECT_EQ(deploys[0]["options"]["singlePackage"], "true");
  EXPECT_EQ(deploys[0]["files"], Json::array({"permissionsets/Billing.permissionset"}));
  // The same runs as the Best Effort transfer: the plan lists the target's containers, retrieves
  // its Billing and reads the branch's documents; the package is one deploy.
  EXPECT_EQ(sf_counts("deploy"), (std::map<std::string, int>{{"version", 2},
                                                             {"org list", 2},
                                                             {"data query", 1},
                                                             {"org list metadata", 2},
                                                             {"project retrieve start", 1},
                                                             {"project deploy start", 1}}))
      << "the sf starts of the package from a branch";
  EXPECT_EQ(take_git_runs(), (std::vector<std::string>{"rev-parse", "rev-parse", "rev-parse",
                                                       "symbolic-ref", "cat-file"}))
      << "the git runs of the package from a branch";
  expect_only_billing_changed();
  EXPECT_EQ(git_road_git(repository(), {"status", "--porcelain"}), "");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(server_->shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
