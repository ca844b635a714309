// Test doubles for the CLI tests: probes, a runner with canned answers, and scenarios of the
// fake sf program.
#include "cli_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "build_paths.h"

namespace quillmark::cli::testing {
namespace {

// Reads the whole file as bytes; binary mode keeps line endings as stored. Failing to open throws
// with the path in the message instead of returning empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts fake sf with the scenario folder in the child's own environment: the test process's
// environment is never changed while threads run.
class ScenarioRunner final : public process::ProcessRunner {
 public:
  ScenarioRunner(std::shared_ptr<process::ProcessRunner> inner, std::filesystem::path folder)
      : inner_{std::move(inner)}, folder_{std::move(folder)} {}

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<std::filesystem::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    // Plain runs go through the environment path with an empty list, so every run started here
    // carries the scenario variable.
    return run_process_with_env(command, working_directory, timeout, probe, {});
  }

  process::ProcessResult
  run_process_with_env(const std::vector<std::string>& command,
                       const std::optional<std::filesystem::path>& working_directory,
                       std::chrono::nanoseconds timeout,
                       const concurrency::CancellationProbe& probe,
                       const process::EnvironmentVariables& environment) const override {
    // The caller's list is copied, not changed, and the scenario variable is appended after the
    // caller's own entries.
    process::EnvironmentVariables with_scenario = environment;
    with_scenario.emplace_back("FAKE_SF_SCENARIO", folder_.string());
    return inner_->run_process_with_env(command, working_directory, timeout, probe, with_scenario);
  }

 private:
  // The runner that really starts the process; this wrapper only adds the scenario variable.
  std::shared_ptr<process::ProcessRunner> inner_;
  std::filesystem::path folder_;
};

} // namespace

// The build setting QM_FAKE_SF_BINARY names the program, and built_program turns it into a path.
std::string fake_sf_program() {
  return test_support::built_program(QM_FAKE_SF_BINARY).string();
}

FakeSfScenario::FakeSfScenario(const nlohmann::ordered_json& scenario) {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer; on
  // success it holds the name of a new, unique folder.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillmark-cli-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a scenario folder");
  }
  folder_ = pattern;
  // The temporary stream is closed at the end of this statement, so scenario.json is complete
  // before any runner starts fake sf.
  std::ofstream{folder_ / "scenario.json"} << scenario.dump();
}

FakeSfScenario::~FakeSfScenario() {
  // The error_code overload makes removal failures silent, so the destructor does not throw.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Each call wraps a new system runner; the runner keeps only a copy of the path, and the folder
// exists only while this object lives.
std::shared_ptr<process::ProcessRunner> FakeSfScenario::runner() const {
  return std::make_shared<ScenarioRunner>(process::make_system_process_runner(), folder_);
}

std::vector<nlohmann::ordered_json> FakeSfScenario::call_records() const {
  std::vector<nlohmann::ordered_json> records;
  // calls.jsonl holds one JSON object per line; if fake sf was never called the file is absent,
  // the stream fails and the result is empty.
  std::ifstream in{folder_ / "calls.jsonl"};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      // Blank lines are skipped; any other line that is not valid JSON makes parse throw.
      records.push_back(nlohmann::ordered_json::parse(line));
    }
  }
  return records;
}

std::vector<std::vector<std::string>> FakeSfScenario::calls() const {
  std::vector<std::vector<std::string>> calls;
  for (const auto& record : call_records()) {
    // at() throws when a record has no "args", and get throws unless it is an array of strings.
    calls.push_back(record.at("args").get<std::vector<std::string>>());
  }
  return calls;
}

std::string read_repository_file(const std::string& relative_path) {
  // Fixtures are found through QM_SOURCE_DIR in the environment, not through the working
  // directory; an unset variable throws.
  const char* root = std::getenv("QM_SOURCE_DIR");
  if (root == nullptr) {
    throw std::runtime_error("QM_SOURCE_DIR is not set");
  }
  return read_file(std::filesystem::path{root} / relative_path);
}

std::string read_fixture(const std::string& name) {
  return read_repository_file("core/tests/cli/fixtures/" + name);
}

} // namespace quillmark::cli::testing
