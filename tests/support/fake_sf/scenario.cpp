// Reads and checks `scenario.json`; every fault names the rule and key a test got wrong.
#include "scenario.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "file_io.h"

namespace fake_sf {
namespace {

using Json = nlohmann::ordered_json;

// Keys that choose which calls a rule takes. read_rule accepts these, "answers" and the answer
// keys, and records a fault for any other key.
constexpr std::array<std::string_view, 4> kMatchKeys = {"words", "flags", "query", "path"};
// Keys of one answer. On a rule without "answers" they form its single inline answer; read_answers
// refuses them beside an "answers" list.
constexpr std::array<std::string_view, 8> kAnswerKeys = {"stdout",
                                                         "stdoutFile",
                                                         "stderr",
                                                         "exitCode",
                                                         "sleepMs",
                                                         "copyTree",
                                                         "grandchildSleepSeconds",
                                                         "afterCalls"};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
  return std::ranges::find(keys, key) != keys.end();
}

// Reads members of one object and keeps the first fault, so a reader can take every member in a
// row and check once at the end.
class MemberReader {
 public:
  // `where` prefixes every recorded fault, for example "rule 2 answer 1".
  MemberReader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // A missing key takes the fallback; a key of the wrong type is the scenario author's mistake.
  template <typename T>
  T get(const char* key, T fallback) {
    // find is used instead of operator[] so that a missing key is never inserted. A wrong type
    // records the fault but still returns the fallback, so reading goes on.
    const auto found = object_.find(key);
    if (found == object_.end()) {
      return fallback;
    }
    try {
      return found->template get<T>();
    } catch (const Json::exception&) {
      fail(std::string("\"") + key + "\" has the wrong type");
      return fallback;
    }
  }

  std::optional<std::filesystem::path> path(const char* key) {
    // An empty string counts as absent, so "copyTree": "" is the same as leaving the key out.
    const std::string text = get<std::string>(key, "");
    return text.empty() ? std::nullopt : std::optional<std::filesystem::path>(text);
  }

  std::shared_ptr<const re2::RE2> pattern(const char* key) {
    // Only an absent key leaves the rule's pointer null. A present empty pattern still compiles,
    // and it then requires the value to exist.
    if (!object_.contains(key)) {
      return nullptr;
    }
    // Quiet stops RE2 from logging a bad pattern; its error text goes into the fault instead. A
    // non-string value records a type fault and compiles the empty fallback.
    auto compiled = std::make_shared<const re2::RE2>(get<std::string>(key, ""), re2::RE2::Quiet);
    if (!compiled->ok()) {
      fail(std::string("\"") + key + "\" is not a valid pattern: " + compiled->error());
    }
    // An invalid pattern is still returned; read_rule checks error() before the rule is used.
    return compiled;
  }

  void fail(const std::string& what) {
    // Only the first fault is kept, so the message names the earliest mistake in reading order.
    if (!error_) {
      error_ = where_ + ": " + what;
    }
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  const Json& object_;
  std::string where_;
  std::optional<std::string> error_;
};

std::expected<Answer, std::string> read_answer(const Json& object, const std::string& where) {
  if (!object.is_object()) {
    return std::unexpected(where + ": an answer must be an object");
  }
  MemberReader read(object, where);
  Answer answer;
  if (const auto out = object.find("stdout"); out != object.end()) {
    // A JSON value saves the scenario author from escaping the CLI's envelope into a string.
    answer.stdout_text = out->is_string() ? out->get<std::string>() : out->dump() + "\n";
  }
  answer.stdout_file = read.path("stdoutFile");
  // contains tests the key itself, so even "stdout": "" beside a non-empty "stdoutFile" is
  // refused.
  if (object.contains("stdout") && answer.stdout_file) {
    read.fail("give \"stdout\" or \"stdoutFile\", not both");
  }
  answer.stderr_text = read.get<std::string>("stderr", "");
  answer.exit_code = read.get<int>("exitCode", 0);
  answer.sleep_ms = read.get<int>("sleepMs", 0);
  answer.copy_tree = read.path("copyTree");
  answer.grandchild_sleep_seconds = read.get<int>("grandchildSleepSeconds", 0);
  answer.after_calls = read.get<int>("afterCalls", 0);
  // A single check after every member has been read, because MemberReader keeps going past a
  // fault.
  if (read.error()) {
    return std::unexpected(*read.error());
  }
  return answer;
}

std::expected<std::vector<Answer>, std::string> read_answers(const Json& rule,
                                                             const std::string& where) {
  const auto list = rule.find("answers");
  if (list == rule.end()) {
    // A rule with one answer may carry it inline.
    auto answer = read_answer(rule, where);
    if (!answer) {
      return std::unexpected(answer.error());
    }
    return std::vector<Answer>{std::move(*answer)};
  }
  if (!list->is_array() || list->empty()) {
    return std::unexpected(where + ": \"answers\" must be a non-empty list");
  }
  // Mixing inline answer keys with a list is refused, so a key such as "exitCode" beside "answers"
  // is never silently dropped.
  for (const auto& [key, value] : rule.items()) {
    if (is_one_of(key, kAnswerKeys)) {
      return std::unexpected(where + ": \"" + key + "\" belongs inside \"answers\"");
    }
  }
  std::vector<Answer> answers;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Each answer's faults carry its index, such as "rule 0 answer 2". load_scenario later adds
    // the file name in front.
    auto answer = read_answer((*list)[i], where + " answer " + std::to_string(i));
    if (!answer) {
      return std::unexpected(answer.error());
    }
    answers.push_back(std::move(*answer));
  }
  return answers;
}

std::expected<Rule, std::string> read_rule(const Json& object, const std::string& where) {
  if (!object.is_object()) {
    return std::unexpected(where + ": a rule must be an object");
  }
  MemberReader read(object, where);
  for (const auto& [key, value] : object.items()) {
    // Unknown keys are recorded but reading continues; the check after the match keys returns the
    // first fault.
    if (key != "answers" && !is_one_of(key, kMatchKeys) && !is_one_of(key, kAnswerKeys)) {
      read.fail("unknown key \"" + key + "\"");
    }
  }
  Rule rule;
  rule.words = read.get<std::vector<std::string>>("words", {});
  rule.flags = read.get<std::map<std::string, std::string>>("flags", {});
  rule.query = read.pattern("query");
  rule.path = read.pattern("path");
  // Faults in the match keys are reported before the answers are read at all.
  if (read.error()) {
    return std::unexpected(*read.error());
  }
  auto answers = read_answers(object, where);
  if (!answers) {
    return std::unexpected(answers.error());
  }
  rule.answers = std::move(*answers);
  return rule;
}

} // namespace

std::expected<Scenario, std::string> load_scenario(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "scenario.json";
  const auto text = read_file(file);
  if (!text) {
    return std::unexpected("cannot read " + file.string());
  }
  // With exceptions off, bad JSON parses to a discarded value, which the next check turns into an
  // error.
  const Json document = Json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("rules") ||
      !document["rules"].is_array()) {
    return std::unexpected(file.string() + " must be a JSON object with a \"rules\" list");
  }
  Scenario scenario{folder, {}};
  // Any bad rule stops loading. The message carries the file and the rule index, for example
  // "<folder>/scenario.json: rule 3: unknown key \"flag\"".
  for (std::size_t i = 0; i < document["rules"].size(); ++i) {
    auto rule = read_rule(document["rules"][i], "rule " + std::to_string(i));
    if (!rule) {
      return std::unexpected(file.string() + ": " + rule.error());
    }
    scenario.rules.push_back(std::move(*rule));
  }
  return scenario;
}

} // namespace fake_sf
