// Listing and reading repository files on the work tree and on a branch.
#include <gtest/gtest.h>
#include <unistd.h>

#include "git/repository_files.h"
#include "git_test_support.h"

namespace quillmark::git {
namespace {

using testing_support::TempDir;
using testing_support::TestRepository;
using testing_support::write_file;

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
