// fake_sf: the sf CLI of tests, answering and logging from the folder named by FAKE_SF_SCENARIO.
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "answering.h"
#include "call_log.h"
#include "file_io.h"
#include "rule_matching.h"
#include "scenario.h"

namespace {

// Shaped like the CLI's own error envelope, so the code under test reads it as a failed command
// and the test fails loudly with the message instead of a confusing parse error.
int fail(const std::string& name, const std::string& message) {
  const nlohmann::ordered_json envelope = {
      {"status", 1}, {"name", name}, {"message", "fake sf: " + message}, {"exitCode", 1}};
  fake_sf::write_all(
      STDOUT_FILENO,
      envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return 1;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    text += text.empty() ? arg : " " + arg;
  }
  return text;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const char* folder = std::getenv("FAKE_SF_SCENARIO");
  if (folder == nullptr || *folder == '\0') {
    return fail("FakeSfBadScenario", "FAKE_SF_SCENARIO names no scenario folder");
  }
  const auto scenario = fake_sf::load_scenario(folder);
  if (!scenario) {
    return fail("FakeSfBadScenario", scenario.error());
  }
  const auto rule = fake_sf::find_rule(*scenario, args);
  if (!rule) {
    if (auto logged = fake_sf::log_call(scenario->folder, args, std::nullopt, std::nullopt);
        !logged) {
      return fail("FakeSfBadScenario", logged.error());
    }
    return fail("FakeSfNoRule", "no rule matches " + joined(args));
  }
  const auto answer = fake_sf::take_answer_index(*scenario, *rule);
  if (!answer) {
    return fail("FakeSfBadScenario", answer.error());
  }
  if (auto logged = fake_sf::log_call(scenario->folder, args, rule, *answer); !logged) {
    return fail("FakeSfBadScenario", logged.error());
  }
  const auto exit_code = fake_sf::give_answer(*scenario, scenario->rules[*rule].answers[*answer]);
  return exit_code ? *exit_code : fail("FakeSfBadScenario", exit_code.error());
}
