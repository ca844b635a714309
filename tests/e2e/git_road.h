// What the roads through a git repository share: the test's own real git with a fixed identity,
// and a wrapper first on the server's PATH that logs every git run the server makes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "process/process_runner.h"
#include "workflow_road.h"

namespace quillmark::e2e {

// No system or global git configuration and a fixed identity, for the test's git and the
// server's.
inline const std::map<std::string, std::string>& git_road_environment() {
  static const std::map<std::string, std::string> kEnvironment{
      {"GIT_CONFIG_NOSYSTEM", "1"},          {"GIT_CONFIG_GLOBAL", "/dev/null"},
      {"GIT_AUTHOR_NAME", "Road Author"},    {"GIT_AUTHOR_EMAIL", "road@example.com"},
      {"GIT_COMMITTER_NAME", "Road Author"}, {"GIT_COMMITTER_EMAIL", "road@example.com"},
  };
  return kEnvironment;
}

class GitRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Runs the real git in `directory` and answers its standard output; a failure fails the test.
inline std::string git_road_git(const std::filesystem::path& directory,
                                const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"git", "-C", directory.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  process::EnvironmentVariables environment;
  for (const auto& [name, value] : git_road_environment()) {
    environment.emplace_back(name, value);
  }
  const GitRoadNeverCancelled never;
  const auto output = process::make_system_process_runner()->run_process_with_env(
      command, std::nullopt, std::chrono::seconds{60}, never, environment);
  if (!output || output->exit_code != 0) {
    ADD_FAILURE() << "git failed: " << (output ? output->stderr : std::string("not started"));
    return {};
  }
  return output->stdout;
}

inline void git_road_write(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A workflow road whose server runs git through a wrapper that logs each run.
class GitCountingRoad : public WorkflowRoad {
 protected:
  // The git wrapper: every run appends its subcommand and what follows it to git_runs.txt, then
  // the real git runs.
  void install_git_counter() {
    const std::filesystem::path real_git = git_road_which("git");
    ASSERT_FALSE(real_git.empty()) << "git is not on PATH";
    const std::filesystem::path folder = root_ / "counting-bin";
    std::filesystem::create_directories(folder);
    const std::filesystem::path wrapper = folder / "git";
    // The first word that is no option, after "-C <folder>", is the subcommand.
    std::ofstream(wrapper) << "#!/bin/sh\n"
                           << "skip=0\n"
                           << "n=0\n"
                           << "for argument in \"$@\"; do\n"
                           << "  n=$((n + 1))\n"
                           << "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
                           << "  case \"$argument\" in\n"
                           << "    -C) skip=1 ;;\n"
                           << "    -*) ;;\n"
                           << "    *) (shift $((n - 1)); echo \"$*\" >> '"
                           << git_runs_file().string() << "'); break ;;\n"
                           << "  esac\n"
                           << "done\n"
                           << "exec '" << real_git.string() << "' \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    path_front_ = folder;
  }

  static std::filesystem::path git_road_which(std::string_view program) {
    const std::string path = std::getenv("PATH");
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t end = path.find(':', start);
      end = end == std::string::npos ? path.size() : end;
      const std::filesystem::path candidate =
          std::filesystem::path(path.substr(start, end - start)) / program;
      if (access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
      start = end + 1;
    }
    return {};
  }

  std::filesystem::path git_runs_file() const { return root_ / "git_runs.txt"; }

  // The git subcommands the server ran since the last call, in order ("worktree" with its own
  // subcommand).
  std::vector<std::string> take_git_runs() {
    std::vector<std::string> runs;
    std::ifstream in(git_runs_file());
    for (std::string line; std::getline(in, line);) {
      const std::size_t first = line.find(' ');
      const std::size_t end = line.starts_with("worktree ") ? line.find(' ', first + 1) : first;
      runs.push_back(line.substr(0, end));
    }
    in.close();
    std::filesystem::remove(git_runs_file());
    return runs;
  }
};

} // namespace quillmark::e2e
