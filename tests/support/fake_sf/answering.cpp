// Carries out a scenario answer; a locked counter file gives concurrent calls their own turns.
#include "answering.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include "file_io.h"

extern char** environ;

namespace fake_sf {
namespace {

using Json = nlohmann::ordered_json;

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::expected<std::string, std::string> read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::unexpected(os_error("cannot read the times file"));
    }
    if (got == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// `sleep` keeps the inherited stdout and stderr open and stays in fake_sf's process group, the way
// a CLI's helper process would; its pid goes to `grandchild.pid` so a test can check it was killed.
std::expected<void, std::string> spawn_grandchild(const Scenario& scenario, int seconds) {
  const std::string duration = std::to_string(seconds);
  char program[] = "sleep";
  char* const argv[] = {program, const_cast<char*>(duration.c_str()), nullptr};
  pid_t pid = 0;
  if (const int error = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
      error != 0) {
    return std::unexpected(std::string("cannot start the grandchild: ") + std::strerror(error));
  }
  std::ofstream pid_file(scenario.folder / "grandchild.pid", std::ios::trunc);
  pid_file << pid << "\n";
  if (!pid_file.flush()) {
    return std::unexpected("cannot write grandchild.pid");
  }
  return {};
}

// Waits, a minute at most, until the call log holds `calls` lines: a test orders concurrent calls
// this way instead of by sleeps that a loaded machine can outlast.
void wait_for_calls(const Scenario& scenario, int calls) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto log = read_file(scenario.folder / "calls.jsonl");
    if (log && std::ranges::count(*log, '\n') >= calls) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace

std::expected<std::size_t, std::string> take_answer_index(const Scenario& scenario,
                                                          std::size_t rule) {
  const std::filesystem::path path = scenario.folder / "times";
  const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    return std::unexpected(os_error("cannot open " + path.string()));
  }
  // Held until the descriptor closes: read, count and write back as one step.
  if (::flock(fd.get(), LOCK_EX) != 0) {
    return std::unexpected(os_error("cannot lock " + path.string()));
  }
  const auto text = read_all(fd.get());
  if (!text) {
    return std::unexpected(text.error());
  }
  Json counts = text->empty() ? Json::object() : Json::parse(*text, nullptr, false);
  if (!counts.is_object()) {
    return std::unexpected(path.string() + " is not a JSON object");
  }
  const std::string key = std::to_string(rule);
  const std::size_t calls_before = counts.value(key, std::size_t{0});
  counts[key] = calls_before + 1;
  const std::string updated = counts.dump() + "\n";
  if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0 ||
      !write_all(fd.get(), updated)) {
    return std::unexpected(os_error("cannot update " + path.string()));
  }
  return std::min(calls_before, scenario.rules[rule].answers.size() - 1);
}

std::expected<int, std::string> give_answer(const Scenario& scenario, const Answer& answer) {
  wait_for_calls(scenario, answer.after_calls);
  std::string out = answer.stdout_text;
  if (answer.stdout_file) {
    const auto contents = read_file(scenario.folder / *answer.stdout_file);
    if (!contents) {
      return std::unexpected("cannot read " + (scenario.folder / *answer.stdout_file).string());
    }
    out = *contents;
  }
  if (answer.copy_tree) {
    std::error_code error;
    std::filesystem::copy(scenario.folder / *answer.copy_tree, std::filesystem::current_path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          error);
    if (error) {
      return std::unexpected("cannot copy " + answer.copy_tree->string() + ": " + error.message());
    }
  }
  if (answer.grandchild_sleep_seconds > 0) {
    if (auto started = spawn_grandchild(scenario, answer.grandchild_sleep_seconds); !started) {
      return std::unexpected(started.error());
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(answer.sleep_ms));
  if (!write_all(STDOUT_FILENO, out) || !write_all(STDERR_FILENO, answer.stderr_text)) {
    return std::unexpected(os_error("cannot write the answer"));
  }
  return answer.exit_code;
}

} // namespace fake_sf
