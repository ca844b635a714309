// The repository requests through the real binary and real git: what a folder holds, and
// turning an empty folder into a repository.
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
#include "server_session.h"

namespace quillmark::e2e {
namespace {

using json::Json;

std::string home() {
  return std::getenv("HOME");
}

Json initialize(ServerSession& server, const std::string& workspace) {
  return server.request("initialize", {{"protocolVersion", 41}, {"workspaceRoot", workspace}});
}

TEST(GitRepositoryRequests, InspectAnswersBranchesAndFailures) {
  const std::filesystem::path origin = home() + "/inspect/origin.git";
  const std::filesystem::path repository = home() + "/inspect/repo";
  std::filesystem::create_directories(origin);
  std::filesystem::create_directories(repository);
  git_road_git(origin, {"init", "--quiet", "--bare", "--initial-branch=main"});
  git_road_git(repository, {"init", "--quiet", "--initial-branch=main"});
  std::ofstream{repository / "sfdx-project.json"}
      << R"({"packageDirectories":[{"path":"force-app"}]})";
  git_road_git(repository, {"add", "-A"});
  git_road_git(repository, {"commit", "--quiet", "-m", "project"});
  git_road_git(repository,
               {"remote", "add", "origin", "https://user:s3cret@example.invalid/repo.git"});
  git_road_git(repository, {"update-ref", "refs/remotes/origin/main", "HEAD"});
  std::filesystem::create_directories(home() + "/inspect/plain");

  ServerSession server(git_road_environment());
  ASSERT_TRUE(initialize(server, home() + "/inspect-workspace").contains("result"));

  const Json inspected = server.request("workflow/inspectGitRepo", {{"path", "~/inspect/repo"}});
  EXPECT_EQ(inspected["result"].dump(),
            R"({"valid":true,"sfdxProject":true,"currentBranch":"main","canInitialize":false,)"
            R"("branches":[{"name":"main","kind":"local","isCurrent":true},)"
            R"({"name":"origin/main","kind":"remote","isCurrent":false,"remote":"origin"}]})");

  const Json plain =
      server.request("workflow/inspectGitRepo", {{"path", home() + "/inspect/plain"}});
  EXPECT_EQ(plain["result"]["valid"], false);
  EXPECT_EQ(plain["result"]["reason"],
            "The selected path is not a git repository. fatal: not a git repository (or any of "
            "the parent directories): .git");
  EXPECT_EQ(plain["result"]["canInitialize"], true);

  const Json missing =
      server.request("workflow/inspectGitRepo", {{"path", home() + "/inspect/none"}});
  EXPECT_EQ(missing["result"].dump(),
            R"({"valid":false,"reason":"The selected path is not a git repository. The path does )"
            R"(not exist.","sfdxProject":false,"currentBranch":null,"branches":[],)"
            R"("canInitialize":false})");
  EXPECT_EQ(server.shut_down(), 0);
}

TEST(GitRepositoryRequests, InitTurnsAnEmptyFolderIntoARepositoryOnce) {
  const std::filesystem::path folder = home() + "/init/new";
  std::filesystem::create_directories(folder);
  ServerSession server(git_road_environment());
  ASSERT_TRUE(initialize(server, home() + "/init-workspace").contains("result"));

  const Json created = server.request("workflow/initGitRepo", {{"path", folder.string()}});
  const Json result = created["result"];
  EXPECT_EQ(result["valid"], true) << created.dump();
  EXPECT_EQ(result["sfdxProject"], false);
  EXPECT_EQ(result["branches"], Json::array());
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".git"));

  const Json again = server.request("workflow/initGitRepo", {{"path", folder.string()}});
  EXPECT_EQ(again["result"].dump(),
            R"({"valid":false,"reason":"This location cannot be initialized as a git repository.",)"
            R"("sfdxProject":false,"currentBranch":null,"branches":[],"canInitialize":false})");
  EXPECT_EQ(server.shut_down(), 0);
}

TEST(GitRepositoryRequests, MissingGitIsNamedAsSuch) {
  std::filesystem::create_directories(home() + "/nogit/folder");
  std::map<std::string, std::string> environment = git_road_environment();
  environment["PATH"] = "/nonexistent";
  ServerSession server(environment);
  ASSERT_TRUE(initialize(server, home() + "/nogit-workspace").contains("result"));
  const Json answer =
      server.request("workflow/inspectGitRepo", {{"path", home() + "/nogit/folder"}});
  EXPECT_EQ(answer["result"].dump(),
            R"({"valid":false,"reason":"Git is not usable on this machine. Run 'git version' in a )"
            R"(terminal and install or repair git until it prints a version. Could not start the )"
            R"(git process.","sfdxProject":false,"currentBranch":null,"branches":[],)"
            R"("canInitialize":false})");
  EXPECT_EQ(server.shut_down(), 0);
}

} // namespace
} // namespace quillmark::e2e
