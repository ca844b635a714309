// Answering a matched call: which of the rule's answers is due, and carrying it out.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "scenario.h"

namespace fake_sf {

// Counts the calls of the rule in the scenario folder's `times` file and returns the index of the
// answer due: the first call gets the first answer, and the last answer repeats.
std::expected<std::size_t, std::string> take_answer_index(const Scenario& scenario,
                                                          std::size_t rule);

// Copies the fixture tree, starts the grandchild, sleeps, then writes the canned output; returns
// the exit code to end with.
std::expected<int, std::string> give_answer(const Scenario& scenario, const Answer& answer);

} // namespace fake_sf
