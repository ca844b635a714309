// Writes the call log line in one append so that calls running at the same time never interleave.
#include "call_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "file_io.h"
#include "rule_matching.h"

extern char** environ;

namespace fake_sf {
namespace {

using Json = nlohmann::ordered_json;

// Sorted by name so that a test can compare the whole object regardless of environment order.
Json sf_environment() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (text.starts_with("SF_") && equals != std::string_view::npos) {
      pairs.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  std::ranges::sort(pairs);
  Json env = Json::object();
  for (const auto& [name, value] : pairs) {
    env[name] = value;
  }
  return env;
}

Json optional_index(std::optional<std::size_t> index) {
  return index ? Json(*index) : Json(nullptr);
}

} // namespace

std::expected<void, std::string> log_call(const std::filesystem::path& scenario_folder,
                                          const std::vector<std::string>& args,
                                          std::optional<std::size_t> rule,
                                          std::optional<std::size_t> answer) {
  std::error_code cwd_error;
  Json line = {{"args", args},
               {"cwd", std::filesystem::current_path(cwd_error).string()},
               {"env", sf_environment()}};
  // The body file is usually deleted as soon as sf returns, so its contents are kept here.
  if (const auto body = flag_value(args, "--body"); body && body->starts_with("@")) {
    const auto contents = read_file(body->substr(1));
    line["body"] = contents ? Json(*contents) : Json(nullptr);
  }
  line["rule"] = optional_index(rule);
  line["answer"] = optional_index(answer);

  const std::filesystem::path path = scenario_folder / "calls.jsonl";
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  // Replacing bad UTF-8 keeps a test's odd argument from losing the whole line.
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  if (!fd.valid() || !write_all(fd.get(), text)) {
    return std::unexpected("cannot append to " + path.string() + ": " + std::strerror(errno));
  }
  return {};
}

} // namespace fake_sf
