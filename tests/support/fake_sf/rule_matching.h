// Reads an sf command line and picks the first scenario rule it satisfies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace fake_sf {

// The argument after the first `flag`; absent when the flag is missing or ends the line.
std::optional<std::string> flag_value(const std::vector<std::string>& args, std::string_view flag);

// The index of the first rule whose words, flags and patterns all hold for the arguments (the
// words after the program name).
std::optional<std::size_t> find_rule(const Scenario& scenario,
                                     const std::vector<std::string>& args);

} // namespace fake_sf
