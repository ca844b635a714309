// Starts tests/sim_org/serve.py for one test, reads its simulator.json and stops it on every path.
#include "simulated_org.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "build_paths.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;
using Clock = std::chrono::steady_clock;

// The first start makes a certificate with openssl and imports the simulator's modules; on a
// loaded machine running many test programs at once that can take several seconds.
constexpr auto kStartLimit = std::chrono::seconds(60);
// After SIGTERM the destructor waits this long for the simulator to exit before it sends SIGKILL.
constexpr auto kStopLimit = std::chrono::seconds(15);

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string, so the
// error texts below still build.
std::string simulated_org_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any status that is not a normal exit is reported by its signal number.
std::string exit_text(int status) {
  if (WIFEXITED(status)) {
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return "ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace

SimulatedOrg::SimulatedOrg(StartKey, pid_t pid, int stdin_pipe, fs::path state_dir)
    : pid_(pid), stdin_pipe_(stdin_pipe), state_dir_(std::move(state_dir)) {}

std::expected<std::unique_ptr<SimulatedOrg>, std::string>
SimulatedOrg::start(const fs::path& state_dir, const Json& config, const fs::path& fixtures) {
  fs::create_directories(state_dir);
  // env finds python3 on PATH after the exec, so the child itself needs no PATH search.
  const fs::path serve = test_support::source_root() / "tests/sim_org/serve.py";
  std::vector<std::string> args = {"/usr/bin/env", "python3",          serve.string(),
                                   "--state-dir",  state_dir.string(), "--exit-on-stdin-eof"};
  if (!config.is_null()) {
    const fs::path config_file = state_dir / "config.json";
    std::ofstream(config_file, std::ios::binary) << config.dump();
    args.insert(args.end(), {"--config", config_file.string()});
  }
  if (!fixtures.empty()) {
    args.insert(args.end(), {"--fixtures", fixtures.string()});
  }
  // Built before the fork: the child may only call async-signal-safe functions.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const std::string log_path = (state_dir / "serve.log").string();
  // O_CLOEXEC keeps the parent's copies out of other children; dup2 in the child clears the flag
  // on descriptors 0, 1 and 2, so they survive the exec.
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) {
    return std::unexpected("cannot create " + log_path);
  }
  int input[2];
  // The child reads this pipe as stdin and runs with --exit-on-stdin-eof, so closing the write
  // end, held in stdin_pipe_, lets the simulator stop by itself.
  if (::pipe2(input, O_CLOEXEC) != 0) {
    ::close(log);
    return std::unexpected("pipe failed");
  }
  // If execv fails, the child leaves with status 127, which wait_until_listening reports with the
  // log.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(log);
  // The read end and the log were closed above on both paths; a failed fork leaves only the write
  // end to close.
  if (pid < 0) {
    ::close(input[1]);
    return std::unexpected("fork failed");
  }
  // If waiting fails, returning the error destroys org, whose destructor stops the child and
  // closes the pipe.
  auto org = std::make_unique<SimulatedOrg>(StartKey(), pid, input[1], state_dir);
  if (auto listening = org->wait_until_listening(); !listening) {
    return std::unexpected(listening.error());
  }
  return org;
}

// Polls every 50 ms until simulator.json appears, the child ends or kStartLimit passes; 60 s is
// about 1200 polls.
std::expected<void, std::string> SimulatedOrg::wait_until_listening() {
  const fs::path state_file = state_dir_ / "simulator.json";
  const auto deadline = Clock::now() + kStartLimit;
  while (Clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs; pid_ becomes -1 so the destructor never
    // signals an already reaped process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return std::unexpected("the simulator " + exit_text(status) + " before it listened:\n" +
                             simulated_org_read_file(state_dir_ / "serve.log"));
    }
    // The simulator replaces the file in one rename, so a file that exists is complete.
    if (fs::exists(state_file)) {
      auto parsed = json::parse_json(simulated_org_read_file(state_file));
      if (!parsed) {
        return std::unexpected("simulator.json is not JSON: " + parsed.error());
      }
      description_ = std::move(*parsed);
      // Each value under "env" must be a string; a missing "env" key throws from at().
      for (const auto& [name, value] : description_.at("env").items()) {
        environment_[name] = value.get<std::string>();
      }
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("the simulator did not write simulator.json within " +
                         std::to_string(kStartLimit.count()) + " s:\n" +
                         simulated_org_read_file(state_dir_ / "serve.log"));
}

// Sends SIGTERM, then polls every 20 ms for up to kStopLimit, then SIGKILL and a blocking wait; a
// waitpid error also ends the loop.
SimulatedOrg::~SimulatedOrg() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kStopLimit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Closing the write end after the wait gives the simulator stdin EOF on any path where the
  // signals did not already end it.
  if (stdin_pipe_ >= 0) {
    ::close(stdin_pipe_);
  }
}

// Rereads the alias's journal on each call; a journal that is not a JSON array gives no entries,
// and an alias missing from simulator.json throws from at().
std::vector<Json> SimulatedOrg::journal_entries(std::string_view alias,
                                                std::string_view kind) const {
  std::ifstream in(description_.at("journals").at(std::string(alias)).get<std::string>());
  const Json journal =
      Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  std::vector<Json> entries;
  if (journal.is_array()) {
    for (const Json& entry : journal) {
      if (entry.value("kind", "") == kind) {
        entries.push_back(entry);
      }
    }
  }
  return entries;
}

std::string SimulatedOrg::access_token(std::string_view alias) const {
  const Json& org = description_.at("aliases").at(std::string(alias));
  const fs::path auth_file = fs::path(description_.at("home").get<std::string>()) / ".sfdx" /
                             (org.at("username").get<std::string>() + ".json");
  auto parsed = json::parse_json(simulated_org_read_file(auth_file));
  return parsed ? parsed->value("accessToken", "") : "";
}

} // namespace quillmark::e2e
