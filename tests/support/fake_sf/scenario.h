// The scenario a test hands to fake_sf: ordered rules, each with the answers it gives in turn.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace re2 {
class RE2;
}

namespace fake_sf {

struct Answer {
  std::string stdout_text;
  std::optional<std::filesystem::path> stdout_file; // relative to the scenario folder
  std::string stderr_text;
  int exit_code = 0;
  int sleep_ms = 0;
  std::optional<std::filesystem::path> copy_tree; // relative to the scenario folder
  int grandchild_sleep_seconds = 0;               // 0: no grandchild
  int after_calls = 0;                            // waits until calls.jsonl holds this many calls
};

struct Rule {
  std::vector<std::string> words;           // contiguous prefix of the arguments
  std::map<std::string, std::string> flags; // flag -> exact value that must follow it
  std::shared_ptr<const re2::RE2> query;    // partial match on the --query value
  std::shared_ptr<const re2::RE2> path;     // partial match on the REST path
  std::vector<Answer> answers;              // used in turn; the last one repeats
};

struct Scenario {
  std::filesystem::path folder;
  std::vector<Rule> rules;
};

// Reads `scenario.json` from the folder. Unknown keys are errors, so a misspelt rule fails the
// test that wrote it instead of silently never matching.
std::expected<Scenario, std::string> load_scenario(const std::filesystem::path& folder);

} // namespace fake_sf
