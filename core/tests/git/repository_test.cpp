// Checking folders, branches, inspection and initialisation against real repositories.
#include <gtest/gtest.h>

#include "git/package_directories.h"
#include "git/repo_path.h"
#include "git/repository.h"
#include "git_test_support.h"

namespace quillmark::git {
namespace {

using testing_support::CliEventSink;
using testing_support::git_step;
using testing_support::TempDir;
using testing_support::TestRepository;
using testing_support::write_file;

TEST(Repository, FoldersThatAreNoRepository) {
  const GitClient client = testing_support::test_git_client();
  TempDir folder;
  write_file(folder.path() / "file", "x");
  std::filesystem::create_directory(folder.path() / "plain");
  struct Case {
    std::filesystem::path folder;
    std::string_view expected_start;
  };
  const Case cases[] = {
      {folder.path() / "missing",
       "The selected path is not a git repository. The path does not exist."},
      {folder.path() / "file",
       "The selected path is not a git repository. The path is a file, not a folder."},
      {folder.path() / "plain",
       "The selected path is not a git repository. fatal: not a git repository"},
  };
  for (const Case& c : cases) {
    const auto result = validate_repository_folder(client, c.folder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, RepositoryErrorKind::NotARepository);
    EXPECT_TRUE(result.error().message.starts_with(c.expected_start)) << result.error().message;
    EXPECT_EQ(result.error().message.find(folder.path().parent_path().string()), std::string::npos)
        << "an absolute path reached the message: " << result.error().message;
  }
}

TEST(Repository, InspectionListsLocalThenRemoteBranches) {
  TempDir remote_folder;
  git_step(remote_folder.path(), {"init", "--quiet", "--bare", "--initial-branch=main"});
  TestRepository repository{{{"sfdx-project.json", std::string{testing_support::kProjectFile}}}};
  git_step(repository.path(), {"branch", "feature/x"});
  git_step(repository.path(),
           {"push", "--quiet", remote_folder.path().string(), "main", "main:refs/heads/HEAD/x"});
  // origin has a default-branch pointer; up has a branch whose name merely begins with HEAD.
  git_step(repository.path(), {"remote", "add", "origin", remote_folder.path().string()});
  git_step(repository.path(), {"fetch", "--quiet", "origin", "main"});
  git_step(repository.path(), {"remote", "set-head", "origin", "main"});
  git_step(repository.path(), {"remote", "add", "up", remote_folder.path().string()});
  git_step(repository.path(), {"fetch", "--quiet", "up"});
  const GitClient client = testing_support::test_git_client();

  const auto inspection = inspect_git_repository(client, repository.path());
  ASSERT_TRUE(inspection.has_value()) << inspection.error().message;
  EXPECT_EQ(inspection->current_branch, "main");
  EXPECT_TRUE(inspection->has_project_file);
  EXPECT_EQ(inspection->branches, (std::vector<GitBranch>{{"feature/x", std::nullopt, false},
                                                          {"main", std::nullopt, true},
                                                          {"origin/main", "origin", false},
                                                          {"up/HEAD/x", "up", false},
                                                          {"up/main", "up", false}}));
}

// git accepts a remote named team/origin beside one named team: the remote of a tracking branch is
// the longest of the repository's remotes that begins its name and is followed by a slash, and a
// branch left by a removed remote ends its remote at the first slash.
TEST(Repository, RemoteNamesThatHoldASlash) {
  TestRepository repository{{{"sfdx-project.json", std::string{testing_support::kProjectFile}}}};
  git_step(repository.path(), {"remote", "add", "team/origin", "https://example.com/a.git"});
  git_step(repository.path(), {"remote", "add", "team", "https://example.com/b.git"});
  struct Case {
    std::string name;
    std::string remote;
    std::string local;
  };
  // In git's reference order.
  const Case cases[] = {
      {"gone/main", "gone", "main"},
      {"team/main", "team", "main"},
      {"team/origin/feature/x", "team/origin", "feature/x"},
      {"team/origin/main", "team/origin", "main"},
      {"team/originx/main", "team", "originx/main"},
  };
  std::vector<GitBranch> expected{{"main", std::nullopt, true}};
  for (const Case& c : cases) {
    git_step(repository.path(), {"update-ref", "refs/remotes/" + c.name, "HEAD"});
    expected.push_back({c.name, c.remote, false});
  }
  const GitClient client = testing_support::test_git_client();

  const auto branches = list_branches(client, repository.path(), "main");
  ASSERT_TRUE(branches.has_value()) << branches.error().message;
  EXPECT_EQ(*branches, expected);
  for (std::size_t index = 0; index < std::size(cases) && index + 1 < branches->size(); ++index) {
    EXPECT_EQ(local_branch_name((*branches)[index + 1]), cases[index].local) << cases[index].name;
  }
}

TEST(Repository, DetachedAndUnbornHeads) {
  const GitClient client = testing_support::test_git_client();
  TestRepository detached{{{"sfdx-project.json", std::string{testing_support::kProjectFile}}}};
  git_step(detached.path(), {"checkout", "--quiet", "--detach"});
  const auto inspection = inspect_git_repository(client, detached.path());
  ASSERT_TRUE(inspection.has_value());
  EXPECT_EQ(inspection->current_branch, std::nullopt);
  EXPECT_TRUE(inspection->has_project_file);
  EXPECT_EQ(inspection->branches, (std::vector<GitBranch>{{"main", std::nullopt, false}}));

  TestRepository unborn;
  const auto empty = inspect_git_repository(client, unborn.path());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->current_branch, "main");
  EXPECT_TRUE(empty->branches.empty());
  EXPECT_FALSE(empty->has_project_file);
}

// A project file far past any sensible size still marks the repository as a project, and the
// inspection does not read it whole to find that out.
TEST(Repository, InspectionFindsALargeProjectFileWithoutReadingIt) {
  TestRepository repository{
      {{std::string{"sfdx-project.json"}, std::string(kProjectFileSizeLimit + 1, ' ')}}};
  const auto sink = std::make_shared<CliEventSink>();
  const auto inspection =
      inspect_git_repository(testing_support::logged_test_git_client(sink), repository.path());
  ASSERT_TRUE(inspection.has_value()) << inspection.error().message;
  EXPECT_TRUE(inspection->has_project_file);
  EXPECT_LT(sink->stdout_bytes().value_or(0), kProjectFileSizeLimit / 8);
}

TEST(Repository, RootRuleForWorkTreesSubfoldersAndBareRepositories) {
  const GitClient client = testing_support::test_git_client();
  TestRepository repository{{{"force-app/a.cls", "a"}}};
  const auto from_subfolder = repository_root_of(client, repository.path() / "force-app");
  ASSERT_TRUE(from_subfolder.has_value());
  EXPECT_EQ(std::filesystem::canonical(*from_subfolder),
            std::filesystem::canonical(repository.path()));

  TempDir bare;
  git_step(bare.path(), {"init", "--quiet", "--bare"});
  EXPECT_EQ(repository_root_of(client, bare.path()), bare.path().string());
}

TEST(Repository, BranchNameChecks) {
  const GitClient client = testing_support::test_git_client();
  TestRepository repository{{{"a", "a"}}};
  struct Case {
    std::string_view name;
    bool accepted;
  };
  const Case cases[] = {{"feature/new", true}, {"   ", false},     {"", false},     {"a..b", false},
                        {"-x", false},         {"ok name", false}, {" lead", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(check_branch_name(client, repository.path(), c.name), c.accepted) << c.name;
  }
  EXPECT_EQ(local_branch_name(domain::GitBranch{.name = "origin/feature/x", .remote = "origin"}),
            "feature/x");
  EXPECT_EQ(local_branch_name(domain::GitBranch{.name = "originx/y", .remote = "origin"}),
            "originx/y");
}

TEST(Repository, InitialisationOnlyOutsideRepositories) {
  const GitClient client = testing_support::test_git_client();
  TempDir folder;
  ASSERT_TRUE(check_git_repository_folder(client, folder.path()));
  ASSERT_TRUE(init_git_repository(client, folder.path()).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / ".git"));
  const RepositoryError refused{RepositoryErrorKind::InitRefused, std::string{kInitRefusedText}};
  EXPECT_EQ(init_git_repository(client, folder.path()), std::unexpected(refused));
  std::filesystem::create_directory(folder.path() / "sub");
  EXPECT_EQ(init_git_repository(client, folder.path() / "sub"), std::unexpected(refused));
  EXPECT_FALSE(check_git_repository_folder(client, folder.path() / "sub"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "sub/.git"));
}

TEST(RepoPath, TypedPathsAreCleanedAndExpanded) {
  TempDir folder;
  const auto quoted = folder.path() / "\u201Cquoted\u201D";
  std::filesystem::create_directory(quoted);
  const std::filesystem::path home{"/home/user"};
  struct Case {
    std::string typed;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"~", home},
      {"~/work/repo", home / "work/repo"},
      {"  \u201C~/work\u201D ", home / "work"},
      {"'/a b'", "/a b"},
      {"\"/a'", "\"/a'"},
      {"~other/x", "~other/x"},
      {"~\\x", "~\\x"},
      {"", ""},
      {quoted.string(), quoted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_repository_path(c.typed, home), c.expected) << c.typed;
  }
  EXPECT_EQ(expand_repository_path(" ~ ", std::nullopt), "~");
}

} // namespace
} // namespace quillmark::git
