// Deployment into a branch against real repositories: where it writes, what it commits, and
// what it refuses.
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../domain/current_folder.h"
#include "git/branch_deployment.h"
#include "git/package_directories.h"
#include "git_test_support.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::git {
namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::testing_support::InCurrentFolder;
using metadata_types::MetadataType;
using testing_support::git_step;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TestRepository;
using testing_support::write_file;

// Class folder of the default package directory force-app. Tests build working-tree paths and git
// revisions such as feature/new:force-app/main/default/classes/Util.cls from it.
const std::string kClasses = "force-app/main/default/classes/";

// Builds a row that adds one class. Its body path classes/<name>.cls is relative, and the
// deployment places it under a package directory: Util becomes
// force-app/main/default/classes/Util.cls, with the metadata in Util.cls-meta.xml beside it.
ComparisonRow apex_class_row(const std::string& name, const std::string& body) {
  ComparisonRow row{.snapshot = {.key = {MetadataType::ApexClass, name}}};
  row.snapshot.metadata = "<ApexClass/>\n";
  row.snapshot.body = domain::SourceBody{"classes/" + name + ".cls", body};
  row.change = ChangeKind::ADD;
  return row;
}

// Builds an update row for one custom label. Every label shares the one file
// labels/CustomLabels.labels-meta.xml, so several label rows in one deployment must be merged into
// that single file.
ComparisonRow label_row(const std::string& name) {
  ComparisonRow row{
      .snapshot = {.key = {*metadata_types::metadata_type_from_name("CustomLabel"), name}}};
  row.snapshot.metadata =
      R"(<?xml version="1.0" encoding="UTF-8"?><CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata">)"
      "<labels><fullName>" +
      name + "</fullName><value>v</value></labels></CustomLabels>";
  row.snapshot.path = "labels/CustomLabels.labels-meta.xml";
  row.change = ChangeKind::UPDATE;
  return row;
}

// A probe that never reports cancellation, so each deployment here runs to its end unless git
// itself fails or is stopped.
class NotCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Each fixture starts with a fresh repository whose main holds a project file and a committed
// Old.cls, plus a separate workspace folder for temporary worktrees and wrapper scripts.
struct DeployFixture {
  TestRepository repository{{{"sfdx-project.json", std::string{testing_support::kProjectFile}},
                             {kClasses + "Old.cls", "old"}}};
  TempDir workspace;
  GitClient client = testing_support::test_git_client();

  std::expected<BranchDeployResult, RepositoryError>
  deploy(const domain::GitBranch& branch, const std::vector<ComparisonRow>& rows) {
    return deploy_with(client, branch, rows);
  }
  std::expected<BranchDeployResult, RepositoryError>
  deploy_with(const GitClient& git, const domain::GitBranch& branch,
              const std::vector<ComparisonRow>& rows) {
    const NotCancelled probe;
    // Temporary worktrees go under workspace/tideloom; tests look in that folder to see whether
    // any were left behind. "Dev" is the source named in the commit subject.
    return deploy_to_git_branch(new_worktree_context(git, workspace.path() / "tideloom"),
                                repository.path(), branch, rows, {}, "Dev", probe);
  }
  // The test's git client, but running `script`, a shell script that may hand its arguments on
  // to git.
  GitClient client_running(const std::string& script) {
    return testing_support::client_running_script(client, workspace.path() / "git-wrapper", script);
  }
  // The tip comes back with git's trailing newline, which is why tests compare it with commit_id +
  // "\n".
  std::string tip(const std::string& branch) {
    return git_step(repository.path(), {"rev-parse", "refs/heads/" + branch});
  }
  std::string worktrees() {
    return git_step(repository.path(), {"worktree", "list", "--porcelain"});
  }
  std::string show(const std::string& revision) {
    return git_step(repository.path(), {"show", revision});
  }
};

// Counts "worktree " records in git's porcelain listing. The main working tree is one record, so a
// repository with no added worktrees gives 1.
std::size_t worktree_count(const std::string& porcelain) {
  std::size_t count = 0;
  for (std::size_t at = porcelain.find("worktree "); at != std::string::npos;
       at = porcelain.find("worktree ", at + 1)) {
    ++count;
  }
  return count;
}

// Creating feature/new from main must leave main's tip and its checked-out files alone. One commit
// must hold all three rows, and the workspace folder must end empty with no extra worktree
// registered.
TEST(BranchDeployment, NewBranchGetsOneCommitThroughATemporaryWorktree) {
  DeployFixture fixture;
  const std::string main_tip = fixture.tip("main");
  const auto result = fixture.deploy(
      {.name = "feature/new", .base = "main", .create = true},
      {apex_class_row("Util", "class Util {}"), label_row("Greeting"), label_row("Farewell")});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->outcomes.size(), 3U);
  // The first outcome belongs to the first row given.
  EXPECT_EQ(result->outcomes[0].key.name, "Util");
  EXPECT_EQ(fixture.tip("main"), main_tip);
  EXPECT_EQ(fixture.tip("feature/new"), result->commit_id + "\n");
  EXPECT_EQ(git_step(fixture.repository.path(), {"log", "-1", "--format=%s", "feature/new"}),
            "Tideloom: 3 component(s) from Dev\n");
  EXPECT_EQ(fixture.show("feature/new:" + kClasses + "Util.cls"), "class Util {}");
  EXPECT_EQ(fixture.show("feature/new:" + kClasses + "Util.cls-meta.xml"), "<ApexClass/>\n");
  const std::string labels =
      fixture.show("feature/new:force-app/main/default/labels/CustomLabels.labels-meta.xml");
  // The two labels are merged into one file sorted by name, so Farewell comes before Greeting
  // although it was given after it.
  EXPECT_LT(labels.find("Farewell"), labels.find("Greeting"));
  EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);
  EXPECT_TRUE(std::filesystem::is_empty(fixture.workspace.path() / "tideloom"));
  EXPECT_FALSE(std::filesystem::exists(fixture.repository.path() / kClasses / "Util.cls"));
}

// A repository with no commits at all: the deployment must write a default project file naming
// force-app as the default package directory, and make the first commit of develop.
TEST(BranchDeployment, UnbornRepositoryGetsAProjectFileAndItsFirstCommit) {
  TestRepository empty;
  TempDir workspace;
  const GitClient client = testing_support::test_git_client();
  const NotCancelled probe;
  const auto result = deploy_to_git_branch(new_worktree_context(client, workspace.path()),
                                           empty.path(), {.name = "develop", .is_current = true},
                                           {apex_class_row("Util", "x")}, {}, "Dev", probe);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(git_step(empty.path(), {"ls-tree", "-r", "--name-only", "develop"}),
            "force-app/main/default/classes/Util.cls\n"
            "force-app/main/default/classes/Util.cls-meta.xml\nsfdx-project.json\n");
  // develop is flagged current here, so the project file also appears in the working tree, not
  // only in the commit.
  EXPECT_EQ(read_file(empty.path() / "sfdx-project.json"),
            "{\n  \"packageDirectories\": [\n    { \"path\": \"force-app\", \"default\": true }\n"
            "  ],\n  \"sourceApiVersion\": \"65.0\"\n}\n");
}

// The client's current-branch claim can be stale: the user switched branches in a terminal.
TEST(BranchDeployment, StaleCurrentBranchClaimDoesNotCommitOnTheCheckedOutBranch) {
  DeployFixture fixture;
  // feature is created and then main is checked out again, so the client's claim that feature is
  // current is false.
  git_step(fixture.repository.path(), {"checkout", "--quiet", "-b", "feature"});
  git_step(fixture.repository.path(), {"checkout", "--quiet", "main"});
  const std::string main_tip = fixture.tip("main");
  const auto result =
      fixture.deploy({.name = "feature", .is_current = true}, {apex_class_row("Util", "u")});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(fixture.tip("main"), main_tip);
  EXPECT_EQ(fixture.tip("feature"), result->commit_id + "\n");
  // An empty status shows that main's working tree and index were untouched by the commit made on
  // feature.
  EXPECT_EQ(git_step(fixture.repository.path(), {"status", "--porcelain"}), "");
  EXPECT_EQ(git_step(fixture.repository.path(), {"symbolic-ref", "--short", "HEAD"}), "main\n");
}

// git refuses a second checkout of the branch checked out in the working tree, so that branch is
// written in place whatever the client's flag says.
TEST(BranchDeployment, CheckedOutBranchIsWrittenInPlace) {
  // Both values of the flag must give the same in-place write into the repository's own working
  // tree.
  for (const bool flagged_current : {true, false}) {
    SCOPED_TRACE(flagged_current);
    DeployFixture fixture;
    const auto result = fixture.deploy({.name = "main", .is_current = flagged_current},
                                       {apex_class_row("Util", "u")});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(read_file(fixture.repository.path() / kClasses / "Util.cls"), "u");
    EXPECT_EQ(fixture.tip("main"), result->commit_id + "\n");
  }
}

// A component that lives in a second package directory is updated there, not copied into the
// default one (a branch holding it twice cannot be deployed).
TEST(BranchDeployment, ExistingComponentIsUpdatedInItsOwnPackageDirectory) {
  DeployFixture fixture;
  // The project file gains a second package directory, and Util is committed only there, so the
  // deployment must find and update that copy.
  write_file(fixture.repository.path() / "sfdx-project.json",
             R"({"packageDirectories":[{"path":"force-app","default":true},{"path":"second"}]})");
  write_file(fixture.repository.path() / "second/main/default/classes/Util.cls", "old");
  write_file(fixture.repository.path() / "second/main/default/classes/Util.cls-meta.xml", "m");
  fixture.repository.commit_all("second package");
  const auto result =
      fixture.deploy({.name = "main", .is_current = true}, {apex_class_row("Util", "new")});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(fixture.show("main:second/main/default/classes/Util.cls"), "new");
  // force-app still lists only Old.cls, so no second Util was written into the default directory.
  EXPECT_EQ(git_step(fixture.repository.path(),
                     {"ls-tree", "-r", "--name-only", "main", "--", "force-app"}),
            "force-app/main/default/classes/Old.cls\n");
}

// A file outside any repository: its content and modification time at the start, kept to show
// later that nothing wrote to it.
struct OutsideFile {
  std::filesystem::path path;
  std::string content;
  struct timespec modified {};
};

// The stat result is not checked here; expect_unchanged checks its own stat call.
OutsideFile remember(const std::filesystem::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return {path, read_file(path), status.st_mtim};
}

void expect_unchanged(const OutsideFile& file) {
  struct stat status {};
  ASSERT_EQ(::stat(file.path.c_str(), &status), 0);
  EXPECT_EQ(read_file(file.path), file.content);
  // Seconds and nanoseconds are both compared, so a rewrite that leaves the same content still
  // fails the test.
  EXPECT_EQ(status.st_mtim.tv_sec, file.modified.tv_sec);
  EXPECT_EQ(status.st_mtim.tv_nsec, file.modified.tv_nsec);
}

// A branch can carry links to folders or files outside the repository; a deployment must
// never write through them.
TEST(BranchDeployment, CommittedLinksAreNeverWrittenThrough) {
  TempDir outside;
  write_file(outside.path() / "Util.cls", "outside class");
  write_file(outside.path() / "target.xml", "outside file");
  const OutsideFile outside_class = remember(outside.path() / "Util.cls");
  const OutsideFile outside_meta = remember(outside.path() / "target.xml");
  // The cases are: the classes folder replaced by a link to the outside folder, the class's meta
  // file committed as a link to an outside file, and the folder link on a branch that stays
  // checked out, so it is written in place.
  struct Case {
    std::string name;
    bool folder_link;
    bool checked_out;
  };
  const Case cases[] = {{"linked-folder", true, false},
                        {"linked-file", false, false},
                        {"linked-folder-current", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployFixture fixture;
    git_step(fixture.repository.path(), {"checkout", "--quiet", "-b", c.name});
    if (c.folder_link) {
      const std::filesystem::path classes =
          fixture.repository.path() / "force-app/main/default/classes";
      // The real classes folder is removed first, so the link committed in its place stands where
      // a folder stood.
      std::filesystem::remove_all(classes);
      ASSERT_EQ(::symlink(outside.path().c_str(), classes.c_str()), 0);
    } else {
      ASSERT_EQ(::symlink((outside.path() / "target.xml").c_str(),
                          (fixture.repository.path() / kClasses / "Util.cls-meta.xml").c_str()),
                0);
    }
    fixture.repository.commit_all("links");
    if (!c.checked_out) {
      git_step(fixture.repository.path(), {"checkout", "--quiet", "main"});
    }
    const std::string tip = fixture.tip(c.name);
    const auto result = fixture.deploy({.name = c.name, .is_current = c.checked_out},
                                       {apex_class_row("Util", "written")});
    ASSERT_FALSE(result.has_value());
    // The refusal names the first entry on the metadata path that is not a regular file: the
    // linked folder classes in the folder cases and the linked meta file otherwise.
    EXPECT_EQ(result.error().message,
              std::string{"The repository entry at this metadata path is not a regular file: "} +
                  (c.folder_link ? "classes" : "Util.cls-meta.xml"));
    expect_unchanged(outside_class);
    expect_unchanged(outside_meta);
    // An unchanged tip and a single worktree show that nothing was committed and that no temporary
    // worktree was left.
    EXPECT_EQ(fixture.tip(c.name), tip);
    EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);
  }
}

// Names that begin with "-" are refused before anything is written. The --output path points into
// elsewhere, so an empty elsewhere shows that no git command took a planted name as an option.
TEST(BranchDeployment, RefusalsBeforeAnythingIsWritten) {
  DeployFixture fixture;
  TempDir elsewhere;
  const std::string option = "--output=" + (elsewhere.path() / "planted").string();
  struct Case {
    domain::GitBranch branch;
    std::string_view message;
  };
  // Messages are matched by substring, because the last one comes from git's own error text.
  const Case cases[] = {
      {{.name = option}, "A branch name must not begin with \"-\"."},
      {{.name = "x", .base = option, .create = true},
       "A base branch name must not begin with \"-\"."},
      {{.name = "origin/x", .remote = "-r"}, "A remote name must not begin with \"-\"."},
      {{.name = "bad..name", .create = true},
       "The new branch name is not a valid git branch name."},
      {{.name = "main", .create = true}, "fatal: a branch named 'main' already exists"},
  };
  for (const Case& c : cases) {
    const auto result = fixture.deploy(c.branch, {apex_class_row("Util", "u")});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);

  // A bare repository has no working tree, and it is refused even with no rows to deploy.
  TempDir bare;
  git_step(bare.path(), {"init", "--quiet", "--bare"});
  const NotCancelled probe;
  const auto refused = deploy_to_git_branch(new_worktree_context(fixture.client, bare.path()),
                                            bare.path(), {.name = "main"}, {}, {}, "Dev", probe);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "A bare repository cannot be a deployment target.");
}

// Kill -9 of the deploying process at chosen points leaves the repository and its branches
// intact, and the next deployment into the same branch succeeds and leaves no stale worktree.
TEST(BranchDeployment, KilledDeploymentLeavesTheRepositoryIntact) {
  // One pass stops the deployment at its add step and the next at its commit step.
  for (const std::string_view stop_before : {"add", "commit"}) {
    SCOPED_TRACE(stop_before);
    DeployFixture fixture;
    git_step(fixture.repository.path(), {"branch", "feature"});
    const std::string main_tip = fixture.tip("main");
    const std::string feature_tip = fixture.tip("feature");
    const std::filesystem::path marker = fixture.workspace.path() / "waiting";
    // Forwards to git, except that before the chosen command it records its pid and waits.
    const GitClient waiting = fixture.client_running(
        "#!/bin/sh\nif [ \"$4\" = \"" + std::string{stop_before} + "\" ]; then echo $$ > '" +
        marker.string() + "'; exec sleep 600; fi\nexec git \"$@\"\n");
    // The deployment runs in a forked child so that it can be SIGKILLed midway. _exit ends the
    // child at once instead of returning into the test body, whose fixture destructors would
    // delete folders the parent still uses.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto result =
          fixture.deploy_with(waiting, {.name = "feature"}, {apex_class_row("Util", "u")});
      ::_exit(result ? 0 : 1);
    }
    // Polls up to 600 times at 50 ms, about 30 seconds, for the wrapper to reach its stop.
    for (int waited = 0; waited < 600 && !std::filesystem::exists(marker); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds{50});
    }
    ASSERT_TRUE(std::filesystem::exists(marker));
    // The marker exists as soon as the shell opens it, so this short wait gives echo time to
    // finish writing the pid before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    const pid_t waiting_git = std::stoi(read_file(marker));
    ::kill(child, SIGKILL);
    ::kill(waiting_git, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));

    // fsck and the unchanged tips show that the repository survived. The killed deployment's
    // worktree is still registered, which is why two worktrees are counted.
    git_step(fixture.repository.path(), {"fsck", "--full", "--no-progress"});
    EXPECT_EQ(fixture.tip("main"), main_tip);
    EXPECT_EQ(fixture.tip("feature"), feature_tip);
    EXPECT_EQ(worktree_count(fixture.worktrees()), 2U) << "the killed deployment's worktree";

    // The next deployment into feature must get past that stale registration, commit, and leave
    // only the main working tree.
    const auto next = fixture.deploy({.name = "feature"}, {apex_class_row("Util", "u")});
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_EQ(fixture.tip("feature"), next->commit_id + "\n");
    EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);
    git_step(fixture.repository.path(), {"fsck", "--full", "--no-progress"});
  }
}

// The target's project file is read once, as the listing reads it, and within its size limit.
TEST(BranchDeployment, TargetProjectFileIsReadAsTheListingReadsIt) {
  // A minimal project file. The too-large case pads it with spaces to exactly one byte over
  // kProjectFileSizeLimit.
  const std::string project = R"({"packageDirectories":[{"path":"force-app"}]})";
  struct Case {
    std::string name;
    std::string project_file;
    std::optional<std::string> refusal;
  };
  // With a trailing slash, force-app/ must still be matched as the default directory, so Util goes
  // into force-app and no second folder is created.
  const Case cases[] = {
      {"trailing slash on the default",
       R"({"packageDirectories":[{"path":"force-app/","default":true},{"path":"second"}]})",
       std::nullopt},
      {"not UTF-8", "{\"packageDirectories\":[{\"path\":\"force-app\xff\"}]}",
       "The repository's sfdx-project.json could not be parsed."},
      {"too large", project + std::string(kProjectFileSizeLimit + 1 - project.size(), ' '),
       "The sfdx-project.json file is too large (limit 5 MB)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployFixture fixture;
    write_file(fixture.repository.path() / "sfdx-project.json", c.project_file);
    fixture.repository.commit_all("project");
    const std::string tip = fixture.tip("main");
    const auto result =
        fixture.deploy({.name = "main", .is_current = true}, {apex_class_row("Util", "u")});
    // A refused project file must give the InvalidProject kind and leave main's tip where it was.
    if (c.refusal) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, *c.refusal);
      EXPECT_EQ(result.error().kind, RepositoryErrorKind::InvalidProject);
      EXPECT_EQ(fixture.tip("main"), tip);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(fixture.show("main:" + kClasses + "Util.cls"), "u");
    EXPECT_FALSE(std::filesystem::exists(fixture.repository.path() / "second"));
  }
}

// A worktree of the user's whose folder is away right now (an unmounted drive) is the user's
// business: a deployment through a temporary worktree leaves its registration and index alone.
TEST(BranchDeployment, UsersMissingWorktreeKeepsItsRegistration) {
  // The user's worktree, with a staged file, is moved away so it looks like an unmounted drive. A
  // deployment into other must neither prune its registration nor touch its index, checked after
  // moving it back.
  DeployFixture fixture;
  const std::filesystem::path& repository = fixture.repository.path();
  git_step(repository, {"branch", "userwork"});
  git_step(repository, {"branch", "other"});
  TempDir drive;
  const std::filesystem::path userwork = drive.path() / "userwork";
  git_step(repository, {"worktree", "add", "--quiet", userwork.string(), "userwork"});
  write_file(userwork / "staged.txt", "staged");
  git_step(userwork, {"add", "staged.txt"});
  std::filesystem::rename(userwork, drive.path() / "unmounted");

  const auto result = fixture.deploy({.name = "other"}, {apex_class_row("Util", "u")});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(fixture.tip("other"), result->commit_id + "\n");

  std::filesystem::rename(drive.path() / "unmounted", userwork);
  EXPECT_EQ(worktree_count(fixture.worktrees()), 2U);
  EXPECT_EQ(git_step(userwork, {"diff", "--cached", "--name-only"}), "staged.txt\n");
}

// A git that made the worktree (and the new branch) and then outlived its time limit: the
// deployment fails, and leaves neither the worktree nor the branch it was making behind, so the
// next deployment into that branch is not refused as checked out elsewhere.
TEST(BranchDeployment, TimedOutWorktreeAddLeavesNoWorktree) {
  // Two cases: an existing branch, and a new one. The wrapper lets worktree add finish and then
  // sleeps, so the two-second timeout fires after git has made the worktree and, for fresh, the
  // branch.
  struct Case {
    domain::GitBranch branch;
    bool branch_existed;
  };
  const Case cases[] = {{{.name = "feature"}, true},
                        {{.name = "fresh", .base = "main", .create = true}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch.name);
    DeployFixture fixture;
    git_step(fixture.repository.path(), {"branch", "feature"});
    GitClient hanging =
        fixture.client_running("#!/bin/sh\nif [ \"$4\" = worktree ] && [ \"$5\" = add ]; then\n"
                               "  git \"$@\"\n  exec sleep 600\nfi\nexec git \"$@\"\n");
    hanging.command_timeout = std::chrono::seconds{2};
    const auto timed_out = fixture.deploy_with(hanging, c.branch, {apex_class_row("Util", "u")});
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().message, "The git command timed out.");
    EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);
    EXPECT_TRUE(std::filesystem::is_empty(fixture.workspace.path() / "tideloom"));
    // After the failure fresh must no longer exist, while feature, which existed before, must
    // remain.
    EXPECT_EQ(branch_exists(fixture.client, fixture.repository.path(), c.branch.name),
              c.branch_existed);

    // A retry into the same branch must succeed, which a leftover registration holding the branch
    // as checked out would prevent.
    const auto next = fixture.deploy(c.branch, {apex_class_row("Util", "u")});
    ASSERT_TRUE(next.has_value()) << next.error().message;
    EXPECT_EQ(fixture.tip(c.branch.name), next->commit_id + "\n");
  }
}

// A deployment's own worktree that git refuses to forget keeps its folder: deleted, it would
// leave a registration that holds the branch as checked out until the user repaired it by hand.
TEST(BranchDeployment, AWorktreeGitStillRegistersKeepsItsFolder) {
  DeployFixture fixture;
  git_step(fixture.repository.path(), {"branch", "feature"});
  // Every worktree remove fails, so the deployment cannot unregister its own worktree.
  const GitClient refusing = fixture.client_running(
      "#!/bin/sh\nif [ \"$4\" = worktree ] && [ \"$5\" = remove ]; then exit 1; fi\n"
      "exec git \"$@\"\n");
  const auto result =
      fixture.deploy_with(refusing, {.name = "feature"}, {apex_class_row("Util", "u")});
  // The commit still succeeds. The folder is kept, so git does not mark the registration prunable,
  // and the workspace is not left empty.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(fixture.tip("feature"), result->commit_id + "\n");

  const std::string worktrees = fixture.worktrees();
  EXPECT_EQ(worktree_count(worktrees), 2U);
  EXPECT_EQ(worktrees.find("prunable"), std::string::npos) << worktrees;
  EXPECT_FALSE(std::filesystem::is_empty(fixture.workspace.path() / "tideloom"));
}

// The process id of a process that has ended: the owner of a temporary worktree left behind.
pid_t ended_process_id() {
  // The child exits at once and is reaped before its pid is returned, so that pid names a process
  // that has ended.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// One workspace serves every repository: a dead deployment's worktree of repository A is found
// by a deployment into B, and must be removed through A, so that A's branch is free again.
TEST(BranchDeployment, ADeadWorktreeOfAnotherRepositoryIsRemovedThroughItsOwner) {
  // A's worktree sits in B's workspace under a name of the form git-worktree-<pid>-<n> with an
  // ended pid. A deployment into B must remove it through A, after which A's feature accepts a
  // deployment of its own.
  DeployFixture b;
  git_step(b.repository.path(), {"branch", "other"});
  TestRepository a{{{"sfdx-project.json", std::string{testing_support::kProjectFile}},
                    {kClasses + "Old.cls", "old"}}};
  git_step(a.path(), {"branch", "feature"});
  const std::filesystem::path dead =
      b.workspace.path() / "tideloom" / fmt::format("git-worktree-{}-0", ended_process_id());
  git_step(a.path(), {"worktree", "add", "--quiet", dead.string(), "feature"});

  const auto into_b = b.deploy({.name = "other"}, {apex_class_row("Util", "b")});
  ASSERT_TRUE(into_b.has_value()) << into_b.error().message;
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_EQ(worktree_count(git_step(a.path(), {"worktree", "list", "--porcelain"})), 1U);

  const NotCancelled probe;
  const auto into_a = deploy_to_git_branch(
      new_worktree_context(b.client, b.workspace.path() / "tideloom"), a.path(),
      {.name = "feature"}, {apex_class_row("Util", "a")}, {}, "Dev", probe);
  ASSERT_TRUE(into_a.has_value()) << into_a.error().message;
  EXPECT_EQ(git_step(a.path(), {"rev-parse", "refs/heads/feature"}), into_a->commit_id + "\n");
  EXPECT_EQ(git_step(a.path(), {"show", "feature:" + kClasses + "Util.cls"}), "a");
}

// A dead worktree's folder goes only once its repository has forgotten it, and only a
// repository whose registration points back at the folder is asked to forget it.
TEST(BranchDeployment, ADeadWorktreeFolderGoesOnlyOnceItsRepositoryForgetsIt) {
  // Each case leaves a folder at an ended pid's worktree name in one state. folder_kept and
  // a_worktrees give what must remain afterwards in that folder and in A's worktree list, which
  // counts A's main working tree too.
  struct Case {
    std::string name;
    // Makes the dead worktree's folder at the path, with repository A and a git client.
    std::function<void(const std::filesystem::path& dead, const std::filesystem::path& a,
                       GitClient& client)>
        leave;
    bool folder_kept;
    std::size_t a_worktrees;
  };
  const auto add_worktree = [](const std::filesystem::path& dead, const std::filesystem::path& a) {
    git_step(a, {"worktree", "add", "--quiet", dead.string(), "feature"});
  };
  const Case cases[] = {
      {"the owner refuses the removal",
       [&](const std::filesystem::path& dead, const std::filesystem::path& a, GitClient& client) {
         add_worktree(dead, a);
         // The wrapper sits in the workspace, two levels above dead, and fails only a worktree
         // remove whose eighth argument is dead's path.
         const std::filesystem::path wrapper = dead.parent_path().parent_path() / "git-wrapper";
         write_file(wrapper, "#!/bin/sh\nif [ \"$5\" = remove ] && [ \"$8\" = '" + dead.string() +
                                 "' ]; then exit 1; fi\nexec git \"$@\"\n");
         ::chmod(wrapper.c_str(), 0755);
         client.program = wrapper.string();
       },
       true, 2},
      {"the owner is away",
       [&](const std::filesystem::path& dead, const std::filesystem::path& a, GitClient&) {
         add_worktree(dead, a);
         // With its .git renamed A is unreachable, so nothing can unregister the worktree, and its
         // folder must stay.
         std::filesystem::rename(a / ".git", a / "away.git");
       },
       true, 2},
      {"no .git file",
       [](const std::filesystem::path& dead, const std::filesystem::path&, GitClient&) {
         write_file(dead / "Util.cls", "left");
       },
       true, 1},
      {"a .git file naming no registration folder",
       [](const std::filesystem::path& dead, const std::filesystem::path& a, GitClient&) {
         // This .git file points at A's main .git folder rather than at a registration under
         // worktrees, so it names no registration and the folder stays.
         write_file(dead / ".git", "gitdir: " + (a / ".git").string() + "\n");
       },
       true, 1},
      {"the owner has already forgotten it",
       [&](const std::filesystem::path& dead, const std::filesystem::path& a, GitClient&) {
         add_worktree(dead, a);
         // Deleting A's registrations means that no repository holds the folder any more, so it
         // may be deleted.
         std::filesystem::remove_all(a / ".git" / "worktrees");
       },
       false, 1},
      {"the owner's registration of that name is another folder's",
       [&](const std::filesystem::path& dead, const std::filesystem::path& a, GitClient&) {
         // A's registration named user-wt belongs to another folder. Since it does not point back
         // at dead, A is not asked to remove it, user-wt stays registered, and dead itself goes.
         git_step(
             a, {"worktree", "add", "--quiet", (a.parent_path() / "user-wt").string(), "feature"});
         write_file(dead / ".git", "gitdir: " + (a / ".git/worktrees/user-wt").string() + "\n");
       },
       false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployFixture b;
    git_step(b.repository.path(), {"branch", "other"});
    TempDir a_parent;
    const std::filesystem::path a = a_parent.path() / "a";
    std::filesystem::create_directory(a);
    git_step(a, {"init", "--quiet", "--initial-branch=main"});
    write_file(a / "README", "a");
    git_step(a, {"add", "-A"});
    git_step(a, {"commit", "--quiet", "-m", "initial"});
    git_step(a, {"branch", "feature"});
    const std::filesystem::path dead =
        b.workspace.path() / "tideloom" / fmt::format("git-worktree-{}-0", ended_process_id());
    std::filesystem::create_directories(dead.parent_path());
    GitClient client = b.client;
    c.leave(dead, a, client);

    const NotCancelled probe;
    const auto into_b = deploy_to_git_branch(
        new_worktree_context(client, b.workspace.path() / "tideloom"), b.repository.path(),
        {.name = "other"}, {apex_class_row("Util", "b")}, {}, "Dev", probe);
    ASSERT_TRUE(into_b.has_value()) << into_b.error().message;
    // A's .git is put back before its worktrees are counted, for the case that renamed it.
    if (std::filesystem::exists(a / "away.git")) {
      std::filesystem::rename(a / "away.git", a / ".git");
    }
    EXPECT_EQ(std::filesystem::exists(dead), c.folder_kept);
    EXPECT_EQ(worktree_count(git_step(a, {"worktree", "list", "--porcelain"})), c.a_worktrees);
    EXPECT_EQ(worktree_count(b.worktrees()), 1U);
  }
}

// The git of `fixture`, recording in a file the path of each `worktree add` of an existing branch,
// so that a test sees which name a deployment's worktree took.
GitClient client_recording_worktree_adds(DeployFixture& fixture) {
  // The script appends its sixth argument, the path passed to worktree add for an existing branch,
  // to worktree-adds and then runs git with all arguments unchanged.
  return fixture.client_running(
      "#!/bin/sh\nif [ \"$4\" = worktree ] && [ \"$5\" = add ]; then echo \"$6\" >> '" +
      (fixture.workspace.path() / "worktree-adds").string() + "'; fi\nexec git \"$@\"\n");
}

// Trailing newlines are stripped and the last line's file name is returned. With a single line
// rfind gives npos, and npos + 1 wraps to 0, so the whole log is taken.
std::string last_worktree_add_name(const DeployFixture& fixture) {
  std::string log = read_file(fixture.workspace.path() / "worktree-adds");
  while (log.ends_with('\n')) {
    log.pop_back();
  }
  return std::filesystem::path{log.substr(log.rfind('\n') + 1)}.filename().string();
}

// Worktree names take the form git-worktree-<pid>-<number>: pid 4321 and number 7 give
// git-worktree-4321-7.
std::filesystem::path own_worktree_path(const DeployFixture& fixture, std::uint64_t number) {
  return fixture.workspace.path() / "tideloom" /
         fmt::format("git-worktree-{}-{}", ::getpid(), number);
}

// The number of the next temporary worktree this process would make. The worktree counter is
// process-wide, so a deployment just before, through a git that records its worktree, tells it.
std::uint64_t next_own_worktree_number(DeployFixture& fixture) {
  // The probe deployment uses up one number. If it used git-worktree-4321-7, the function returns
  // 8, the number the next deployment in this process tries first.
  git_step(fixture.repository.path(), {"branch", "counter-probe"});
  const auto probe = fixture.deploy_with(client_recording_worktree_adds(fixture),
                                         {.name = "counter-probe"}, {apex_class_row("Util", "p")});
  EXPECT_TRUE(probe.has_value()) << probe.error().message;
  const std::string used = last_worktree_add_name(fixture);
  return std::stoull(used.substr(used.rfind('-') + 1)) + 1;
}

// A server killed during a deployment into a branch leaves the worktree registered; a later
// server with the same process id (containers start their processes in the same order) comes to
// the same name. Deleting that folder would hold the branch as checked out until the user pruned
// the repository: the worktree is removed through its repository, and the name taken again.
TEST(BranchDeployment, AKilledDeploymentsWorktreeAtThisProcesssNextNameIsRemovedThroughGit) {
  // Three states a killed deployment may leave at this process's next name: registered as added,
  // locked, or holding half-written files. In each case the worktree must be removed through git
  // and the same name taken again.
  struct Case {
    std::string name;
    bool locked;
    bool half_written;
  };
  const Case cases[] = {
      {"left as added", false, false},
      {"locked by the worktree add it was killed in", true, false},
      {"with the files it was writing", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployFixture fixture;
    const std::filesystem::path& repository = fixture.repository.path();
    git_step(repository, {"branch", "feature"});
    const std::filesystem::path next =
        own_worktree_path(fixture, next_own_worktree_number(fixture));
    git_step(repository, {"worktree", "add", "--quiet", next.string(), "feature"});
    if (c.locked) {
      // The lock stands in for one left by a worktree add that was killed before it finished.
      git_step(repository, {"worktree", "lock", "--reason", "initializing", next.string()});
    }
    if (c.half_written) {
      write_file(next / kClasses / "Half.cls", "half");
      write_file(next / kClasses / "Old.cls", "changed");
    }

    const auto result = fixture.deploy_with(client_recording_worktree_adds(fixture),
                                            {.name = "feature"}, {apex_class_row("Util", "u")});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(last_worktree_add_name(fixture), next.filename().string());
    EXPECT_EQ(fixture.tip("feature"), result->commit_id + "\n");
    // The commit lists Old.cls and Util's two files only, so Half.cls left in the old worktree
    // never reached the commit.
    EXPECT_EQ(git_step(repository, {"ls-tree", "-r", "--name-only", "feature", "--", kClasses}),
              kClasses + "Old.cls\n" + kClasses + "Util.cls\n" + kClasses + "Util.cls-meta.xml\n");
    EXPECT_EQ(worktree_count(fixture.worktrees()), 1U) << fixture.worktrees();
    EXPECT_FALSE(std::filesystem::exists(next));
  }
}

// Whatever else stands at this process's next worktree name goes only when its repository has
// forgotten it; a folder whose owner cannot be made out may still be registered by a repository
// that is away, and is never the deployment's to delete. The deployment takes the next name.
TEST(BranchDeployment, AFolderAtThisProcesssNextNameGoesOnlyWhenNoRepositoryCanHoldIt) {
  // Each case leaves something other than a live registration at the next name. When kept is true
  // it must stay untouched and the deployment must move on to number + 1.
  struct Case {
    std::string name;
    // Puts something at the name `next`, with repository A at hand.
    std::function<void(const std::filesystem::path& next, const std::filesystem::path& a)> leave;
    bool kept;
    std::size_t a_worktrees;
  };
  // The user's folder holds a file that must survive, showing that no deletion followed a link
  // into it.
  TempDir users;
  write_file(users.path() / "notes.txt", "the user's");
  const Case cases[] = {
      {"a folder without a .git file",
       [](const std::filesystem::path& next, const std::filesystem::path&) {
         write_file(next / "notes.txt", "kept");
       },
       true, 1},
      {"a link to the user's folder",
       [&](const std::filesystem::path& next, const std::filesystem::path&) {
         std::filesystem::create_directory_symlink(users.path(), next);
       },
       true, 1},
      {"a worktree whose repository is away",
       [](const std::filesystem::path& next, const std::filesystem::path& a) {
         git_step(a, {"worktree", "add", "--quiet", next.string(), "feature"});
         std::filesystem::rename(a / ".git", a / "away.git");
       },
       true, 2},
      {"a worktree its repository has forgotten",
       [](const std::filesystem::path& next, const std::filesystem::path& a) {
         git_step(a, {"worktree", "add", "--quiet", next.string(), "feature"});
         std::filesystem::remove_all(a / ".git" / "worktrees");
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeployFixture b;
    git_step(b.repository.path(), {"branch", "other"});
    TestRepository a{{{"README", "a"}}};
    git_step(a.path(), {"branch", "feature"});
    const std::uint64_t number = next_own_worktree_number(b);
    const std::filesystem::path next = own_worktree_path(b, number);
    c.leave(next, a.path());

    const auto result = b.deploy_with(client_recording_worktree_adds(b), {.name = "other"},
                                      {apex_class_row("Util", "b")});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    if (std::filesystem::exists(a.path() / "away.git")) {
      std::filesystem::rename(a.path() / "away.git", a.path() / ".git");
    }
    const std::string used = last_worktree_add_name(b);
    EXPECT_EQ(used, own_worktree_path(b, c.kept ? number + 1 : number).filename().string());
    // symlink_status does not follow a link, so a link left at next counts as existing whatever it
    // points to.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(next)), c.kept);
    EXPECT_EQ(worktree_count(git_step(a.path(), {"worktree", "list", "--porcelain"})),
              c.a_worktrees);
    EXPECT_EQ(worktree_count(b.worktrees()), 1U);
    // The name the deployment used must be free again afterwards.
    EXPECT_FALSE(std::filesystem::exists(b.workspace.path() / "tideloom" / used));
    EXPECT_EQ(read_file(users.path() / "notes.txt"), "the user's");
  }
}

// Names that will not go are passed over a bounded number of times: a workspace full of them
// fails the deployment, and deletes none of them.
TEST(BranchDeployment, TooManyTakenNamesFailTheDeploymentAndStay) {
  // With 64 consecutive names starting at the next one all taken by unregistered folders, the
  // deployment gives up instead of deleting any of them.
  DeployFixture fixture;
  git_step(fixture.repository.path(), {"branch", "feature"});
  const std::uint64_t first = next_own_worktree_number(fixture);
  constexpr std::uint64_t kTakenNames = 64;
  for (std::uint64_t number = first; number < first + kTakenNames; ++number) {
    write_file(own_worktree_path(fixture, number) / "notes.txt", "kept");
  }
  const std::string tip = fixture.tip("feature");

  const auto result = fixture.deploy({.name = "feature"}, {apex_class_row("Util", "u")});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "Could not create the temporary worktree: entity already exists");
  EXPECT_EQ(fixture.tip("feature"), tip);
  EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);
  for (std::uint64_t number = first; number < first + kTakenNames; ++number) {
    EXPECT_EQ(read_file(own_worktree_path(fixture, number) / "notes.txt"), "kept");
  }
}

// A new branch named as an existing one that is not checked out: git refuses to make it, and
// the existing branch keeps every commit; only a branch this deployment made is ever deleted.
TEST(BranchDeployment, ANewBranchNamedAsAnExistingOneLeavesThatBranchAlone) {
  // The same clashing name is requested twice: once from the base main and once from a remote
  // branch.
  const domain::GitBranch branches[] = {
      {.name = "feature", .base = "main", .create = true},
      {.name = "origin/feature", .remote = "origin", .create = true},
  };
  for (const domain::GitBranch& branch : branches) {
    SCOPED_TRACE(branch.name);
    DeployFixture fixture;
    const std::filesystem::path& repository = fixture.repository.path();
    // feature gets a commit of its own and main is checked out again, so feature is not checked
    // out anywhere.
    git_step(repository, {"checkout", "--quiet", "-b", "feature"});
    write_file(repository / "feature.txt", "only on feature");
    fixture.repository.commit_all("feature work");
    git_step(repository, {"checkout", "--quiet", "main"});
    const std::string feature_tip = fixture.tip("feature");

    const auto result = fixture.deploy(branch, {apex_class_row("Util", "u")});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("a branch named 'feature' already exists"),
              std::string::npos)
        << result.error().message;
    // The tip and the feature-only file show that the existing branch lost no commit.
    EXPECT_EQ(fixture.tip("feature"), feature_tip);
    EXPECT_EQ(fixture.show("feature:feature.txt"), "only on feature");
    EXPECT_EQ(worktree_count(fixture.worktrees()), 1U);
    EXPECT_TRUE(std::filesystem::is_empty(fixture.workspace.path() / "tideloom"));
  }
}

// git resolves a relative worktree path against the repository it runs in; the temporary
// worktree must land in the workspace, never in the user's repository.
TEST(BranchDeployment, RelativeWorkspaceKeepsTheWorktreeOutOfTheRepository) {
  DeployFixture fixture;
  git_step(fixture.repository.path(), {"branch", "other"});
  // The workspace becomes the current folder for this scope, so the relative rel-ws/tideloom has
  // to end up under it.
  const InCurrentFolder in_workspace{fixture.workspace.path()};
  const NotCancelled probe;
  const auto result = deploy_to_git_branch(
      new_worktree_context(fixture.client, std::filesystem::path{"rel-ws"} / "tideloom"),
      fixture.repository.path(), {.name = "other"}, {apex_class_row("Util", "u")}, {}, "Dev",
      probe);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(fixture.show("other:" + kClasses + "Util.cls"), "u");
  EXPECT_FALSE(std::filesystem::exists(fixture.repository.path() / "rel-ws"));
  // An empty status that also lists ignored files shows that nothing was left inside the
  // repository.
  EXPECT_EQ(git_step(fixture.repository.path(), {"status", "--porcelain", "--ignored"}), "");
  EXPECT_TRUE(std::filesystem::is_empty(fixture.workspace.path() / "rel-ws" / "tideloom"));
}

} // namespace
} // namespace quillmark::git
