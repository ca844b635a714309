// Listing and reading repository files on the work tree and on a branch.
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "git/repository_files.h"
#include "git_test_support.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

using testing_support::git_step;
using testing_support::TempDir;
using testing_support::TestRepository;
using testing_support::write_file;

// git behind a wrapper that notes the subcommand of every start, so a test can pin what one
// request costs in git processes.
class CountedGit {
 public:
  CountedGit() {
    const auto wrapper = folder_.path() / "git";
    write_file(wrapper, "#!/bin/sh\necho \"$4\" >> '" + runs().string() + "'\nexec git \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    client_.program = wrapper.string();
  }
  const GitClient& client() const { return client_; }
  // The subcommands started so far (git -C <root> --literal-pathspecs <subcommand> ...).
  std::vector<std::string> runs_so_far() const {
    std::ifstream in{runs()};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::filesystem::path runs() const { return folder_.path() / "runs.txt"; }
  TempDir folder_;
  GitClient client_ = testing_support::test_git_client();
};

TEST(RepositoryFiles, WorkTreeListsWhatIsOnDiskAndBranchWhatIsCommitted) {
  TestRepository repository{{{"force-app/a.cls", "a"},
                             {"force-app/gone.cls", "g"},
                             {".gitignore", "*.log\n"},
                             {"force-app/odd name \"q\"\nline.cls", "odd"}}};
  std::filesystem::remove(repository.path() / "force-app/gone.cls");
  write_file(repository.path() / "force-app/new.cls", "n");
  write_file(repository.path() / "force-app/skip.log", "l");
  ::symlink("a.cls", (repository.path() / "force-app/link.cls").c_str());
  const GitClient client = testing_support::test_git_client();

  const auto work_tree = list_repository_files(
      new_repository_ref(client, repository.path().string(), std::nullopt), "force-app");
  ASSERT_TRUE(work_tree.has_value()) << work_tree.error().message;
  // Untracked files come first in git's listing.
  EXPECT_EQ(*work_tree, (std::vector<std::string>{"force-app/new.cls", "force-app/a.cls",
                                                  "force-app/odd name \"q\"\nline.cls"}));

  const auto branch =
      list_repository_files(new_repository_ref(client, repository.path().string(), "main"), "");
  ASSERT_TRUE(branch.has_value());
  EXPECT_EQ(*branch,
            (std::vector<std::string>{".gitignore", "force-app/a.cls", "force-app/gone.cls",
                                      "force-app/odd name \"q\"\nline.cls"}));
}

TEST(RepositoryFiles, WildcardsInPathsAreLiteral) {
  TestRepository repository{{{std::string{"f*/x.cls"}, "1"}, {"fa/y.cls", "2"}}};
  const GitClient client = testing_support::test_git_client();
  const auto listed =
      list_repository_files(new_repository_ref(client, repository.path().string(), "main"), "f*");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, std::vector<std::string>{"f*/x.cls"});
}

TEST(RepositoryFiles, ReadsAndTheirFailures) {
  TestRepository repository{{{std::string{"ok.txt"}, "text\n"}, {"latin.txt", "caf\xe9"}}};
  write_file(repository.path() / "only-here.txt", "x");
  ::symlink("ok.txt", (repository.path() / "link.txt").c_str());
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef work_tree =
      new_repository_ref(client, repository.path().string(), std::nullopt);
  const RepositoryRef main = new_repository_ref(client, repository.path().string(), "main");
  const RepositoryError not_found{RepositoryErrorKind::FileNotFound,
                                  std::string{kFileNotInBranchText}};

  EXPECT_EQ(read_repository_file(work_tree, "ok.txt"), "text\n");
  EXPECT_EQ(read_repository_file(main, "ok.txt"), "text\n");
  EXPECT_EQ(read_repository_file(main, "latin.txt"), "caf\uFFFD");
  EXPECT_EQ(read_repository_file(work_tree, "latin.txt"), std::unexpected(not_found));
  EXPECT_EQ(read_repository_file(main, "only-here.txt"), std::unexpected(not_found));
  EXPECT_EQ(read_repository_file(work_tree, "link.txt"),
            std::unexpected(RepositoryError{
                RepositoryErrorKind::UnsafePath,
                "The repository entry at this metadata path is not a regular file: link.txt"}));
}

// A committed link to a folder outside the repository must not lead a work-tree read out of it.
TEST(RepositoryFiles, WorkTreeReadsDoNotFollowLinkedFolders) {
  TempDir outside;
  write_file(outside.path() / "secret.cls", "outside");
  TestRepository repository{{{"force-app/a.cls", "a"}}};
  ::symlink(outside.path().c_str(), (repository.path() / "force-app/classes").c_str());
  const GitClient client = testing_support::test_git_client();
  const auto read =
      read_repository_file(new_repository_ref(client, repository.path().string(), std::nullopt),
                           "force-app/classes/secret.cls");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, RepositoryErrorKind::UnsafePath);
}

// One request reads a side through a fixed number of git processes, however many files it lists
// and reads: one listing of the work tree, one batch reader for a branch.
TEST(RepositoryFiles, OneRequestStartsOneGitProcessPerSide) {
  TestRepository repository{{{std::string{"force-app/a.cls"}, "a"}, {"force-app/b.cls", "b"}}};
  for (const std::optional<std::string>& branch :
       {std::optional<std::string>{"main"}, std::optional<std::string>{}}) {
    const CountedGit git;
    const RepositoryRef reference =
        new_repository_ref(git.client(), repository.path().string(), branch);
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(list_repository_files(reference, "force-app"),
                (std::vector<std::string>{"force-app/a.cls", "force-app/b.cls"}));
      EXPECT_EQ(list_repository_files(reference, "force-app/b.cls"),
                std::vector<std::string>{"force-app/b.cls"});
      EXPECT_EQ(read_repository_file(reference, "force-app/a.cls"), "a");
      EXPECT_EQ(read_repository_file(reference, "force-app/b.cls"), "b");
    }
    EXPECT_EQ(git.runs_so_far(), std::vector<std::string>{branch ? "cat-file" : "ls-files"});
  }
}

// git tracks a name ending in a line feed beside the same name without it: two files, each
// listed and read as itself.
TEST(RepositoryFiles, NamesEndingInALineFeedAreTheirOwnFiles) {
  TestRepository repository{{{std::string{"classes/A.cls"}, "plain"}, {"classes/A.cls\n", "fed"}}};
  const GitClient client = testing_support::test_git_client();
  for (const std::optional<std::string>& branch :
       {std::optional<std::string>{"main"}, std::optional<std::string>{}}) {
    const RepositoryRef reference = new_repository_ref(client, repository.path().string(), branch);
    EXPECT_EQ(list_repository_files(reference, "classes"),
              (std::vector<std::string>{"classes/A.cls", "classes/A.cls\n"}));
    EXPECT_EQ(read_repository_file(reference, "classes/A.cls\n"), "fed");
    EXPECT_EQ(read_repository_file(reference, "classes/A.cls"), "plain");
  }
}

// Only a regular file is read from a branch, as from the work tree: a committed link (which could
// name a file outside the package), a folder or a submodule is refused, never read as text.
TEST(RepositoryFiles, BranchReadsTakeOnlyRegularFiles) {
  TestRepository repository{{{std::string{"sfdx-project.json"}, "{}"},
                             {"force-app/main/default/classes/Run.cls", "run"}}};
  ::symlink("../../../../sfdx-project.json",
            (repository.path() / "force-app/main/default/classes/Gamma.cls").c_str());
  ::chmod((repository.path() / "force-app/main/default/classes/Run.cls").c_str(), 0755);
  repository.commit_all("link and executable");
  git_step(repository.path(),
           {"update-index", "--add", "--cacheinfo",
            "160000," + std::string{text::trim_white_space(repository.head())} + ",module"});
  git_step(repository.path(), {"commit", "--quiet", "-m", "submodule"});
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef main = new_repository_ref(client, repository.path().string(), "main");

  EXPECT_EQ(read_repository_file(main, "force-app/main/default/classes/Run.cls"), "run");
  for (const std::string_view path :
       {"force-app/main/default/classes/Gamma.cls", "force-app/main/default", "module", ""}) {
    EXPECT_EQ(read_repository_file(main, path), std::unexpected(not_regular_file_error(path)))
        << path;
  }
  EXPECT_EQ(read_repository_file(main, "force-app/main/default/classes/Run.cls/x"),
            std::unexpected(RepositoryError{RepositoryErrorKind::FileNotFound,
                                            std::string{kFileNotInBranchText}}));
}

// A branch git cannot name: its listing fails with git's own words, its reads find nothing.
TEST(RepositoryFiles, UnknownBranch) {
  TestRepository repository{{{"a.cls", "a"}}};
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef reference =
      new_repository_ref(client, repository.path().string(), "no-such-branch");
  const auto listed = list_repository_files(reference, "");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind, RepositoryErrorKind::GitFailed);
  EXPECT_NE(listed.error().message.find("no-such-branch"), std::string::npos)
      << listed.error().message;
  EXPECT_EQ(read_repository_file(reference, "a.cls"),
            std::unexpected(RepositoryError{RepositoryErrorKind::FileNotFound,
                                            std::string{kFileNotInBranchText}}));
}

// A branch name that git would take for an option ("--output=<file>" makes `git show` write
// that file) is refused before git runs.
TEST(RepositoryFiles, BranchNamesThatLookLikeOptionsAreRefused) {
  TestRepository repository{{{"sfdx-project.json", "{}"}}};
  TempDir elsewhere;
  const auto planted = elsewhere.path() / "planted";
  const std::string option = "--output=" + planted.string();
  const GitClient client = testing_support::test_git_client();
  const RepositoryRef reference = new_repository_ref(client, repository.path().string(), option);
  const RepositoryError refused{RepositoryErrorKind::GitFailed,
                                "A branch name must not begin with \"-\"."};
  EXPECT_EQ(read_repository_file(reference, "sfdx-project.json"), std::unexpected(refused));
  EXPECT_EQ(list_repository_files(reference, ""), std::unexpected(refused));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

} // namespace
} // namespace quillmark::git
