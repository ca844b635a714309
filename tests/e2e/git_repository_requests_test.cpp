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

#include "process/process_runner.h"
#include "server_session.h"

namespace quillmark::e2e {
namespace {

using json::Json;

std::string home() {
  return std::getenv("HOME");
}

// No system or global git configuration and a fixed identity, for the test's git and the
// server's.
const std::map<std::string, std::string>& git_environment() {
  static const std::map<std::string, std::string> kEnvironment{
      {"GIT_CONFIG_NOSYSTEM", "1"},          {"GIT_CONFIG_GLOBAL", "/dev/null"},
      {"GIT_AUTHOR_NAME", "Test Author"},    {"GIT_AUTHOR_EMAIL", "author@example.com"},
      {"GIT_COMMITTER_NAME", "Test Author"}, {"GIT_COMMITTER_EMAIL", "author@example.com"},
  };
  return kEnvironment;
}

class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

void git(const std::filesystem::path& directory, std::vector<std::string> arguments) {
  std::vector<std::string> command{"git", "-C", directory.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  process::EnvironmentVariables environment;
  for (const auto& [name, value] : git_environment()) {
    environment.emplace_back(name, value);
  }
  const NeverCancelled never;
  const auto output = process::make_system_process_runner()->run_process_with_env(
      command, std::nullopt, std::chrono::seconds{60}, never, environment);
  ASSERT_TRUE(output.has_value());
  ASSERT_EQ(output->exit_code, 0) << output->stderr;
}

Json initialize(ServerSession& server, const std::string& workspace) {
  return server.request("initialize", {{"protocolVersion", 41}, {"workspaceRoot", workspace}});
}

TEST(GitRepositoryRequests, InspectAnswersBranchesAndFailures) {
  const std::filesystem::path origin = home() + "/inspect/origin.git";
  const std::filesystem::path repository = home() + "/inspect/repo";
  std::filesystem::create_directories(origin);
  std::filesystem::create_directories(repository);
  git(origin, {"init", "--quiet", "--bare", "--initial-branch=main"});
  git(repository, {"init", "--quiet", "--initial-branch=main"});
  std::ofstream{repository / "sfdx-project.json"}
      << R"({"packageDirectories":[{"path":"force-app"}]})";
  git(repository, {"add", "-A"});
  git(repository, {"commit", "--quiet", "-m", "project"});
  git(repository, {"remote", "add", "origin", "https://user:s3cret@example.invalid/repo.git"});
  git(repository, {"update-ref", "refs/remotes/origin/main", "HEAD"});
  std::filesystem::create_directories(home() + "/inspect/plain");

  ServerSession server(git_environment());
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
  ServerSession server(git_environment());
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
  std::map<std::string, std::string> environment = git_environment();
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
