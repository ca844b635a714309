// The permission ports of a deployment into a branch: the source's documents read from a
// repository revision or retrieved from an org, and the source's grants merged into the
// branch's documents.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/domain/temp_dir.h"
#include "../../core/tests/git/git_test_support.h"
#include "main/ports/branch_permission_ports.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

using app_ports::PermissionContainerDocument;
using domain::PermissionContainerKind;
using git::testing_support::git_step;
using git::testing_support::TestRepository;

// A probe that never reports cancellation, so every port call in these tests runs to its end
// instead of stopping early.
class BranchPermissionNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Builds a minimal metadata document: the root element is Profile or PermissionSet by kind, and
// the children are inserted verbatim. For example, Profile with "" gives an empty Profile element.
// Equal arguments give equal text, which lets the tests compare what a port returns with what was
// committed, byte for byte.
std::string branch_permission_document(PermissionContainerKind kind, std::string_view children) {
  const std::string_view root =
      kind == PermissionContainerKind::Profile ? "Profile" : "PermissionSet";
  return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<{} "
                     "xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n{}</{}>\n",
                     root, children, root);
}

// One fieldPermissions entry for Invoice__c.Amount__c that is always readable and editable as
// given. The comparer test uses true against false so that the two documents differ in this single
// grant.
std::string branch_permission_field(bool editable) {
  return fmt::format("    <fieldPermissions>\n        <editable>{}</editable>\n"
                     "        <field>Invoice__c.Amount__c</field>\n"
                     "        <readable>true</readable>\n    </fieldPermissions>\n",
                     editable ? "true" : "false");
}

// Keys shared by the tests below. Their names match the file names written into the repositories:
// Billing.permissionset-meta.xml and Admin.profile-meta.xml.
const documents::PermissionComponentKey kBranchBilling{PermissionContainerKind::PermissionSet,
                                                       "Billing"};
const documents::PermissionComponentKey kBranchAdmin{PermissionContainerKind::Profile, "Admin"};

// A retriever whose CLI answers every command with a failure and records it.
struct BranchPermissionRetriever {
  // The directory handed to the retriever as its workspace root; the org test checks that nothing
  // is left in it after a failed retrieve.
  domain::testing_support::TempDir workspace_root;
  // Built with an empty answer list, so every command the port runs fails; commands() then shows
  // whether the CLI was touched at all.
  std::shared_ptr<testing::ScriptedRunner> runner =
      std::make_shared<testing::ScriptedRunner>(std::vector<testing::ScriptedRunner::Answer>{});
  // Declared after workspace_root and runner because members initialise in declaration order, and
  // this initialiser reads both of them.
  decltype(app_ports::AppPorts::permission_container_retriever) port =
      make_permission_container_retriever(
          workspace_root.path(), std::make_shared<const cli::CliGateway>("sf", runner),
          std::make_shared<const git::GitClient>(git::testing_support::test_git_client()));
};

TEST(BranchPermissionPorts, ARepositorySourceIsReadFromItsRevisionWithoutTheCli) {
  const std::string billing = branch_permission_document(PermissionContainerKind::PermissionSet,
                                                         branch_permission_field(true));
  const std::string admin = branch_permission_document(PermissionContainerKind::Profile, "");
  // The repository holds the project file and both documents; the feature branch is cut from this
  // state.
  TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}},
       {"force-app/main/default/permissionsets/Billing.permissionset-meta.xml", billing},
       {"force-app/main/default/profiles/Admin.profile-meta.xml", admin}}};
  // The feature branch drops the profile; the work tree on main is what main holds.
  git_step(repository.path(), {"checkout", "--quiet", "-b", "feature"});
  git_step(repository.path(),
           {"rm", "--quiet", "force-app/main/default/profiles/Admin.profile-meta.xml"});
  git_step(repository.path(), {"commit", "--quiet", "-m", "no profile"});
  // Back on main, the work tree holds the profile again, yet the feature read below must still
  // miss it: the port reads the branch's revision, not the files on disk.
  git_step(repository.path(), {"checkout", "--quiet", "main"});
  BranchPermissionRetriever retriever;
  const BranchPermissionNeverCancelled never;
  // The set also names a permission set that no branch contains; it is simply absent from each
  // result rather than reported as an error.
  const std::set<documents::PermissionComponentKey> requested{
      kBranchBilling, kBranchAdmin, {PermissionContainerKind::PermissionSet, "Missing"}};
  const std::string root = repository.path().string();

  // Main returns both documents with their committed text unchanged; the unknown Missing key
  // contributes nothing.
  const auto main = retriever.port(domain::GitEndpoint{root, {.name = "main", .is_current = true}},
                                   requested, {}, never);
  ASSERT_TRUE(main) << app_ports::workflow_error_text(main.error());
  EXPECT_EQ(*main, (std::vector<PermissionContainerDocument>{{kBranchBilling, billing},
                                                             {kBranchAdmin, admin}}));
  // Feature dropped the profile, so only Billing comes back even though Admin was requested.
  const auto feature =
      retriever.port(domain::GitEndpoint{root, {.name = "feature"}}, requested, {}, never);
  ASSERT_TRUE(feature) << app_ports::workflow_error_text(feature.error());
  EXPECT_EQ(*feature, (std::vector<PermissionContainerDocument>{{kBranchBilling, billing}}));
  // Neither read ran any CLI command; a git source never needs the CLI.
  EXPECT_TRUE(retriever.runner->commands().empty());
}

TEST(BranchPermissionPorts, ARepositorySourceMustBeAProjectAndNameNoOption) {
  // Without sfdx-project.json the project check fails, which is the first case below.
  TestRepository repository{{{"README", "no project"}}};
  BranchPermissionRetriever retriever;
  const BranchPermissionNeverCancelled never;
  const std::string root = repository.path().string();
  struct Case {
    domain::GitBranch branch;
    std::string text;
  };
  // The second branch name starts with "-" and embeds a path inside the repository; the port must
  // refuse it by its name before git is run with it.
  const Case cases[] = {
      {{.name = "main", .is_current = true},
       "The source repository is not an SFDX project (missing sfdx-project.json)."},
      {{.name = "--output=" + root + "/leak"}, "A branch name must not begin with \"-\"."},
  };
  for (const Case& c : cases) {
    const auto read =
        retriever.port(domain::GitEndpoint{root, c.branch}, {kBranchBilling}, {}, never);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(app_ports::workflow_error_text(read.error()), c.text);
  }
  // No leak file exists, so the option-shaped name never reached git as an argument.
  EXPECT_FALSE(std::filesystem::exists(repository.path() / "leak"));
}

TEST(BranchPermissionPorts, AnOrgSourceIsRetrievedOnlyWhenThereIsSomethingToRetrieve) {
  BranchPermissionRetriever retriever;
  const BranchPermissionNeverCancelled never;
  // An alias of blanks counts as no org endpoint, and the refusal is a Validation error with
  // exactly this text.
  domain::AuthorizedOrg blank;
  blank.alias = "  ";
  const auto refused = retriever.port(blank, {kBranchBilling}, {}, never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation,
                                          "This operation requires a Salesforce org endpoint."));
  domain::AuthorizedOrg org;
  org.alias = "dev";
  // An empty request set yields an empty list without running any command, which the check after
  // it confirms.
  const auto nothing = retriever.port(org, {}, {}, never);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(retriever.runner->commands().empty());

  // The CLI refuses the retrieve: its failure comes back, and the private workspace is gone.
  const auto failed = retriever.port(org, {kBranchBilling}, {}, never);
  // The runner fails every command, and the port turns that into an Operation error, not a
  // Validation one, with non-empty text.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, app_ports::WorkflowErrorKind::Operation);
  EXPECT_FALSE(app_ports::workflow_error_text(failed.error()).empty());
  // At least one command was tried before the failure came back.
  EXPECT_FALSE(retriever.runner->commands().empty());
  // The port's private workspace sits under "tideloom" in the workspace root; after the failure
  // that folder is either absent or empty.
  const std::filesystem::path temp_parent = retriever.workspace_root.path() / "tideloom";
  EXPECT_TRUE(!std::filesystem::exists(temp_parent) || std::filesystem::is_empty(temp_parent));
}

TEST(BranchPermissionPorts, TheComparerMergesTheSourceGrantsIntoTheBranchDocuments) {
  // The comparer needs neither git nor the CLI: it takes source documents, branch documents, the
  // field selection and a mode.
  const auto comparer = make_permission_model_comparer();
  domain::FlsSelection amount;
  // Selects the single field the test documents grant, so the merge concerns exactly that grant.
  amount.other_subjects.insert(domain::FieldSubject{"Invoice__c", "Amount__c"});
  const std::string editable = branch_permission_document(PermissionContainerKind::PermissionSet,
                                                          branch_permission_field(true));
  const std::string read_only = branch_permission_document(PermissionContainerKind::PermissionSet,
                                                           branch_permission_field(false));
  // The source grants edit and the branch grants read only. In ALL mode the merged branch document
  // equals the source's editable text, so the source grant wins.
  const auto merged = comparer({{kBranchBilling, editable}}, {{kBranchBilling, read_only}}, amount,
                               domain::FlsMode::ALL);
  ASSERT_TRUE(merged) << app_ports::workflow_error_text(merged.error());
  EXPECT_EQ(*merged, (std::vector<PermissionContainerDocument>{{kBranchBilling, editable}}));
  // Nothing changes: nothing to write.
  const auto same = comparer({{kBranchBilling, editable}}, {{kBranchBilling, editable}}, amount,
                             domain::FlsMode::ALL);
  // Identical inputs give an empty vector: only documents whose merged text differs from the
  // branch are returned.
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());

  // The branch document has an editable value that is not a boolean, so it cannot be merged; the
  // comparer returns an Operation error with text instead of a document.
  const auto broken = comparer({{kBranchBilling, editable}},
                               {{kBranchBilling, "<PermissionSet><fieldPermissions><editable>maybe"
                                                 "</editable></fieldPermissions></PermissionSet>"}},
                               amount, domain::FlsMode::ADDITIVE);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, app_ports::WorkflowErrorKind::Operation);
  EXPECT_FALSE(app_ports::workflow_error_text(broken.error()).empty());
}

// Each choice as the container screen shows it: name, new or existing, blocked or not.
std::vector<std::string>
shown_choices(const std::vector<permission_sync::PermissionContainerChoice>& choices) {
  std::vector<std::string> shown;
  for (const permission_sync::PermissionContainerChoice& choice : choices) {
    // For example, a selectable new Billing shows as "Billing new", and a blocked existing Admin
    // would show as "Admin existing blocked".
    shown.push_back(
        choice.api_name +
        (choice.presence == permission_sync::ContainerPresence::NEW ? " new" : " existing") +
        (choice.selectable ? "" : " blocked"));
  }
  return shown;
}

TEST(BranchPermissionPorts, TheContainerScreenOfABranchMatchesWhatTheBranchHolds) {
  const std::string billing =
      branch_permission_document(PermissionContainerKind::PermissionSet, "");
  const std::string admin = branch_permission_document(PermissionContainerKind::Profile, "");
  TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}},
       {"force-app/main/default/permissionsets/Billing.permissionset-meta.xml", billing},
       {"force-app/main/default/profiles/Admin.profile-meta.xml", admin}}};
  // The target branch holds the profile only.
  git_step(repository.path(), {"checkout", "--quiet", "-b", "target"});
  // The target branch drops the whole permissionsets folder, so Billing exists only on main.
  git_step(repository.path(), {"rm", "--quiet", "-r", "force-app/main/default/permissionsets"});
  git_step(repository.path(), {"commit", "--quiet", "-m", "no permission sets"});
  git_step(repository.path(), {"checkout", "--quiet", "main"});
  const std::string root = repository.path().string();

  // Counts calls to the org matcher; a pair of branches must never reach it.
  int org_matches = 0;
  const auto org_matcher = [&org_matches](const domain::Endpoint&, const domain::Endpoint&,
                                          app_ports::Probe)
      -> std::expected<std::vector<permission_sync::PermissionContainerChoice>,
                       app_ports::WorkflowError> {
    ++org_matches;
    return std::vector<permission_sync::PermissionContainerChoice>{};
  };
  // A scripted CLI with no answers: its sink records progress reports and its runner records
  // commands.
  const testing::ScriptedCli cli = testing::scripted_cli({});
  // The org matcher is passed in as the path for org endpoints; branches are matched here with the
  // git client.
  const auto matcher = make_branch_permission_container_matcher(
      org_matcher, cli.reporter, cli.gateway,
      std::make_shared<const git::GitClient>(git::testing_support::test_git_client()));
  const BranchPermissionNeverCancelled never;

  // Admin is on both branches, so it is "existing"; Billing is only on the source, so it is "new";
  // neither is blocked.
  const auto choices = matcher(domain::GitEndpoint{root, {.name = "main", .is_current = true}},
                               domain::GitEndpoint{root, {.name = "target"}}, never);
  ASSERT_TRUE(choices) << app_ports::workflow_error_text(choices.error());
  EXPECT_EQ(shown_choices(*choices), (std::vector<std::string>{"Admin existing", "Billing new"}));
  // A single matchingFlsContainers report per match, no CLI command and no org-matcher call for a
  // branch pair.
  EXPECT_EQ(cli.sink->reports(), std::vector<std::string>{"matchingFlsContainers"});
  EXPECT_TRUE(cli.runner->commands().empty());
  EXPECT_EQ(org_matches, 0);

  // A source branch named like an option is refused; two orgs go to the org matcher.
  const auto no_project = matcher(domain::GitEndpoint{root, {.name = "--output=x"}},
                                  domain::GitEndpoint{root, {.name = "target"}}, never);
  ASSERT_FALSE(no_project);
  EXPECT_EQ(app_ports::workflow_error_text(no_project.error()),
            "A branch name must not begin with \"-\".");
  // Two org endpoints go to the org matcher, and its empty success passes through as success.
  domain::AuthorizedOrg org;
  org.alias = "qa";
  EXPECT_TRUE(matcher(org, org, never));
  EXPECT_EQ(org_matches, 1);
}

// Permission names are file names here, and a file "profiles/ .profile-meta.xml" names a blank
// profile: the screen, on either side, and the documents of such a branch are refused in words.
TEST(BranchPermissionPorts, ABranchHoldingABlankPermissionNameIsRefusedInWords) {
  const testing::ScriptedCli cli = testing::scripted_cli({});
  const auto client =
      std::make_shared<const git::GitClient>(git::testing_support::test_git_client());
  // This org matcher fails the test if it is called, since both sides of every call here are
  // branches.
  const auto matcher = make_branch_permission_container_matcher(
      [](const domain::Endpoint&, const domain::Endpoint&,
         app_ports::Probe) -> std::expected<std::vector<permission_sync::PermissionContainerChoice>,
                                            app_ports::WorkflowError> {
        ADD_FAILURE() << "branches are matched here";
        return std::vector<permission_sync::PermissionContainerChoice>{};
      },
      cli.reporter, cli.gateway, client);
  const BranchPermissionNeverCancelled never;
  const std::string blank_text =
      "A permission set or profile has a blank name, so it cannot be read or transferred.";
  // An ASCII space and the Unicode ideographic space both count as blank names.
  for (const std::string blank : {" ", "\u3000"}) {
    SCOPED_TRACE(blank);
    TestRepository repository{
        {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}},
         {"force-app/main/default/permissionsets/Billing.permissionset-meta.xml",
          branch_permission_document(PermissionContainerKind::PermissionSet, "")}}};
    git_step(repository.path(), {"checkout", "--quiet", "-b", "blank"});
    // Writes a profile file whose base name is only the blank, on branch "blank", then commits it.
    git::testing_support::write_file(
        repository.path() / ("force-app/main/default/profiles/" + blank + ".profile-meta.xml"),
        branch_permission_document(PermissionContainerKind::Profile, ""));
    repository.commit_all("a blank profile");
    const std::string root = repository.path().string();
    const domain::GitEndpoint with_blank{root, {.name = "blank", .is_current = true}};
    const domain::GitEndpoint clean{root, {.name = "main"}};

    // Both directions fail with the same text: a blank name is refused whether the branch holding
    // it is the source or the target.
    for (const auto& [source, target] :
         {std::pair{with_blank, clean}, std::pair{clean, with_blank}}) {
      const auto choices = matcher(source, target, never);
      ASSERT_FALSE(choices) << source.branch.name << " into " << target.branch.name;
      EXPECT_EQ(app_ports::workflow_error_text(choices.error()), blank_text);
    }
    // The free function that reads a branch's documents refuses the same branch with the same
    // wording.
    const auto documents = branch_permission_documents(*client, with_blank);
    ASSERT_FALSE(documents);
    EXPECT_EQ(app_ports::workflow_error_text(documents.error()), blank_text);
  }
  // Across all cases no CLI command ran; the refusals came from the git reads alone.
  EXPECT_TRUE(cli.runner->commands().empty());
}

using BranchMatcherJson = nlohmann::ordered_json;

// The answers of the org "tgt" to the container screen's queries: the permission set Ops, the
// profile Admin, and its licences.
std::vector<testing::ScriptedRunner::Answer> branch_matcher_target_answers() {
  // Each answer pairs a full command with its output, so this query text is written out exactly as
  // the command carries it.
  const std::string container_query =
      "SELECT Id, Name, NamespacePrefix, IsOwnedByProfile, ProfileId, Label, Profile.Name, TYPEOF "
      "License WHEN PermissionSetLicense THEN DeveloperName WHEN UserLicense THEN Name END FROM "
      "PermissionSet WHERE Type != 'Group'";
  // Two rows: Ops is a plain permission set; the second is owned by a profile and is listed on the
  // screen below as Admin, taken from Profile.Name, not from its own Name.
  const BranchMatcherJson records =
      BranchMatcherJson::array({{{"Id", "0PS000000000011"},
                                 {"Name", "Ops"},
                                 {"NamespacePrefix", nullptr},
                                 {"IsOwnedByProfile", false},
                                 {"ProfileId", nullptr},
                                 {"Label", "Ops Label"},
                                 {"License", nullptr}},
                                {{"Id", "0PS000000000012"},
                                 {"Name", "X00e"},
                                 {"NamespacePrefix", nullptr},
                                 {"IsOwnedByProfile", true},
                                 {"ProfileId", "00e000000000012"},
                                 {"Profile", {{"Name", "Admin"}}},
                                 {"License", {{"Name", "Salesforce"}}}}});
  // Wraps the rows in a query result whose totalSize equals the row count and whose done flag is
  // true, answered as a successful data query against tgt.
  const auto query = [](std::string soql, const BranchMatcherJson& rows) {
    const BranchMatcherJson result{{"records", rows}, {"totalSize", rows.size()}, {"done", true}};
    return testing::ScriptedRunner::Answer{
        {"data", "query", "--query", std::move(soql), "--target-org", "tgt"},
        testing::success(result.dump())};
  };
  // An org metadata listing that returns one component of the given type, with status 0 and exit
  // code 0.
  const auto inventory = [](std::string type, std::string name, std::string id) {
    const BranchMatcherJson envelope{
        {"status", 0},
        {"result", BranchMatcherJson::array(
                       {{{"type", type}, {"fullName", std::move(name)}, {"id", std::move(id)}}})},
        {"warnings", BranchMatcherJson::array()}};
    return testing::ScriptedRunner::Answer{
        {"org", "list", "metadata", "--metadata-type", type, "--target-org", "tgt"},
        process::ProcessOutput{envelope.dump(), "", 0, false}};
  };
  // The container query, the permission set and profile listings, then the permission set licence
  // and user licence queries.
  return {
      query(container_query, records), inventory("PermissionSet", "Ops", "0PS000000000011"),
      inventory("Profile", "Admin", "00e000000000012"),
      query("SELECT DeveloperName FROM PermissionSetLicense",
            BranchMatcherJson::array({{{"DeveloperName", "OtherPsl"}}})),
      query("SELECT Name FROM UserLicense", BranchMatcherJson::array({{{"Name", "Salesforce"}}}))};
}

TEST(BranchPermissionPorts, TheContainerScreenOfABranchSourceMatchesTheTargetOrg) {
  TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}},
       {"force-app/main/default/permissionsets/Billing.permissionset-meta.xml",
        branch_permission_document(PermissionContainerKind::PermissionSet, "")},
       {"force-app/main/default/profiles/Admin.profile-meta.xml",
        branch_permission_document(PermissionContainerKind::Profile, "")}}};
  // The CLI answers as the org tgt would to the container screen's queries.
  const testing::ScriptedCli cli = testing::scripted_cli(branch_matcher_target_answers());
  const auto refuse_orgs =
      [](const domain::Endpoint&, const domain::Endpoint&,
         app_ports::Probe) -> std::expected<std::vector<permission_sync::PermissionContainerChoice>,
                                            app_ports::WorkflowError> {
    ADD_FAILURE() << "a branch source is matched here";
    return std::vector<permission_sync::PermissionContainerChoice>{};
  };
  const auto matcher = make_branch_permission_container_matcher(
      refuse_orgs, cli.reporter, cli.gateway,
      std::make_shared<const git::GitClient>(git::testing_support::test_git_client()));
  domain::AuthorizedOrg target;
  target.alias = "tgt";
  const BranchPermissionNeverCancelled never;

  // From branch main into org tgt: Admin matches the org's profile row, so it is "existing";
  // Billing is not among the org's permission sets (only Ops is), so it is "new".
  const auto choices =
      matcher(domain::GitEndpoint{repository.path().string(), {.name = "main", .is_current = true}},
              target, never);
  ASSERT_TRUE(choices) << app_ports::workflow_error_text(choices.error());
  EXPECT_EQ(shown_choices(*choices), (std::vector<std::string>{"Admin existing", "Billing new"}));
  EXPECT_EQ(cli.sink->reports(), std::vector<std::string>{"matchingFlsContainers"});

  // A target with a blank alias is refused with the org-endpoint text, even with a valid branch
  // source.
  domain::AuthorizedOrg blank;
  blank.alias = " ";
  const auto refused =
      matcher(domain::GitEndpoint{repository.path().string(), {.name = "main", .is_current = true}},
              blank, never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_ports::workflow_error_text(refused.error()),
            "This operation requires a Salesforce org endpoint.");
}

TEST(BranchPermissionPorts, TheSynchronizationFromABranchIsCheckedBeforeAnyCliRun) {
  // A project holding only a profile, next to a repository without a project file.
  TestRepository project{{{"sfdx-project.json", std::string{git::testing_support::kProjectFile}},
                          {"force-app/main/default/profiles/Admin.profile-meta.xml",
                           branch_permission_document(PermissionContainerKind::Profile, "")}}};
  TestRepository no_project{{{"README", "no project"}}};
  const testing::ScriptedCli cli = testing::scripted_cli({});
  domain::testing_support::TempDir workspace_root;
  // Counts calls to the org synchronizer, which only org-to-org runs may reach.
  int org_runs = 0;
  const auto org_synchronizer =
      [&org_runs](const domain::Endpoint&, const domain::Endpoint&, const domain::FlsSelection&,
                  domain::FlsMode,
                  const std::optional<std::set<documents::PermissionComponentKey>>&,
                  app_ports::Probe)
      -> std::expected<std::vector<domain::PermissionTransferRow>, app_ports::WorkflowError> {
    ++org_runs;
    return std::vector<domain::PermissionTransferRow>{};
  };
  const auto synchronizer = make_branch_permission_synchronizer(
      org_synchronizer, workspace_root.path(), cli.reporter, cli.gateway,
      std::make_shared<const git::GitClient>(git::testing_support::test_git_client()));
  const BranchPermissionNeverCancelled never;
  domain::AuthorizedOrg target;
  target.alias = "tgt";
  const domain::GitBranch main{.name = "main", .is_current = true};
  struct Case {
    domain::Endpoint source;
    domain::Endpoint target;
    std::string text;
  };
  // First, a branch into a branch is refused because the target must be an org. Second, an org
  // target with a source that is not a project is refused by the project check.
  const Case cases[] = {
      {domain::GitEndpoint{project.path().string(), main},
       domain::GitEndpoint{project.path().string(), main},
       "This operation requires a Salesforce org endpoint."},
      {domain::GitEndpoint{no_project.path().string(), main}, target,
       "The source repository is not an SFDX project (missing sfdx-project.json)."},
  };
  for (const Case& c : cases) {
    const auto synchronized =
        synchronizer(c.source, c.target, {}, domain::FlsMode::ADDITIVE, std::nullopt, never);
    ASSERT_FALSE(synchronized) << c.text;
    EXPECT_EQ(app_ports::workflow_error_text(synchronized.error()), c.text);
  }
  // Each refused call still sent one synchronizingFls report, so reporting comes before the
  // checks; still, no command ran and the org synchronizer was never called.
  EXPECT_EQ(cli.sink->reports(),
            (std::vector<std::string>{"synchronizingFls", "synchronizingFls"}));
  EXPECT_TRUE(cli.runner->commands().empty());
  EXPECT_EQ(org_runs, 0);
  // Org into org is handed to the org synchronizer unchanged.
  EXPECT_TRUE(synchronizer(target, target, {}, domain::FlsMode::ADDITIVE, std::nullopt, never));
  EXPECT_EQ(org_runs, 1);
}

} // namespace
} // namespace quillmark::server::ports
