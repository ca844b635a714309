// Real git in private temporary repositories: a fixed identity, a private HOME and no system or
// global configuration, so the tests see the same git whatever the machine's setup.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "../domain/temp_dir.h"
#include "cli/catalogs/listed_component.h"
#include "git/git_client.h"
#include "logging/log_sink.h"
#include "logging/session_logger.h"
#include "process/process_runner.h"

namespace quillmark::git::testing_support {

using domain::testing_support::TempDir;

// The default package's folder in the repositories the tests build.
inline const std::string kMain = "force-app/main/default/";

inline std::vector<std::string>
names_of(const std::vector<cli::catalogs::ListedComponent>& listed) {
  std::vector<std::string> names;
  for (const auto& component : listed) {
    names.push_back(component.api_name);
  }
  return names;
}

// Keeps the log's records of the commands that ran ("event": "cli"), for tests of what a read
// cost.
class CliEventSink final : public logging::LogSink {
 public:
  void write_log_line(std::string_view line) override {
    const std::lock_guard lock{mutex_};
    auto record = nlohmann::ordered_json::parse(line);
    if (record.value("event", "") == "cli") {
      events_.push_back(std::move(record));
    }
  }
  std::filesystem::path log_sink_path() const override { return "/dev/null"; }
  std::vector<nlohmann::ordered_json> events() const {
    const std::lock_guard lock{mutex_};
    return events_;
  }
  // The bytes the runs of `command` ("git cat-file"; empty for every command) wrote to their
  // standard output, or nothing when no such run was logged.
  std::optional<std::uint64_t> stdout_bytes(std::string_view command = {}) const {
    std::optional<std::uint64_t> bytes;
    for (const auto& event : events()) {
      if (command.empty() || event.value("command", "") == command) {
        bytes = bytes.value_or(0) + event.value("stdoutBytes", std::uint64_t{0});
      }
    }
    return bytes;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::ordered_json> events_;
};

// The environment every git child of the test program inherits. Set once, before any git runs.
inline void use_private_git_environment() {
  static const TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_AUTHOR_NAME", "Test Author", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
  ::setenv("GIT_COMMITTER_NAME", "Test Author", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "author@example.com", 1);
  ::setenv("GIT_AUTHOR_DATE", "2026-01-01T00:00:00Z", 1);
  ::setenv("GIT_COMMITTER_DATE", "2026-01-01T00:00:00Z", 1);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_WORK_TREE");
}

inline GitClient test_git_client() {
  use_private_git_environment();
  return new_git_command(process::make_system_process_runner());
}

// A test git client whose runs are logged into `sink`.
inline GitClient logged_test_git_client(std::shared_ptr<CliEventSink> sink) {
  return git_with_session_logger(
      test_git_client(), logging::new_session_logger(std::move(sink), logging::LogLevel::Standard));
}

class NoCancellation final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Runs git in `directory` for a test step; a failing step fails the test with git's output.
inline std::string git_step(const std::filesystem::path& directory,
                            std::vector<std::string> arguments) {
  use_private_git_environment();
  std::vector<std::string> command{"git", "-C", directory.string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const NoCancellation never;
  const auto output = process::make_system_process_runner()->run_process(
      command, std::nullopt, std::chrono::seconds{60}, never);
  if (!output || output->exit_code != 0) {
    ADD_FAILURE() << "git step failed: " << (output ? output->stderr : std::string{"no start"});
    return {};
  }
  return output->stdout;
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream stream{path, std::ios::binary | std::ios::trunc};
  stream << content;
}

// `client`, but running the shell script `script` (written to `path`) in place of git; the script
// may hand its arguments on to git.
inline GitClient client_running_script(GitClient client, const std::filesystem::path& path,
                                       const std::string& script) {
  write_file(path, script);
  ::chmod(path.c_str(), 0755);
  client.program = path.string();
  return client;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{stream}, std::istreambuf_iterator<char>{}};
}

inline constexpr std::string_view kProjectFile =
    R"({"packageDirectories":[{"path":"force-app","default":true}],"sourceApiVersion":"65.0"})";

// A repository with main checked out: the given files committed in one commit. With exactly
// two files, spell the first name as a std::string: two pairs of C strings would also read as
// one pair built from iterator ranges.
class TestRepository {
 public:
  explicit TestRepository(std::initializer_list<std::pair<std::string, std::string>> files = {}) {
    git_step(path(), {"init", "--quiet", "--initial-branch=main"});
    if (files.size() > 0) {
      for (const auto& [name, content] : files) {
        write_file(path() / name, content);
      }
      commit_all("initial");
    }
  }

  const std::filesystem::path& path() const { return folder_.path(); }

  void commit_all(const std::string& message) {
    git_step(path(), {"add", "-A"});
    git_step(path(), {"commit", "--quiet", "-m", message});
  }

  std::string head() { return git_step(path(), {"rev-parse", "HEAD"}); }

 private:
  TempDir folder_;
};

} // namespace quillmark::git::testing_support
