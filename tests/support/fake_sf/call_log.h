// The call log: one JSON line per fake_sf run, so tests can check what quillmark asked of sf.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fake_sf {

// Appends to `calls.jsonl` in the scenario folder the arguments, the working directory, every
// `SF_*` variable, the contents of a `--body @file` argument file, and the rule and answer chosen
// (absent when no rule matched).
std::expected<void, std::string> log_call(const std::filesystem::path& scenario_folder,
                                          const std::vector<std::string>& args,
                                          std::optional<std::size_t> rule,
                                          std::optional<std::size_t> answer);

} // namespace fake_sf
