// The warnings of one compare run's dependency discovery: distinct texts, at most 50, the last
// one counting what could not be shown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmark::dependency {

inline constexpr std::size_t kMaxDependencyWarnings = 50;

// In the order the warnings arose. Row building appends its layout notes directly.
using DependencyWarnings = std::vector<std::string>;

// Drops a text already listed; appends while fewer than 50 are listed; otherwise turns the 50th
// entry into "{n} more dependency warnings were not shown.", counting up from an entry of that
// form and from 2 for any other.
void push_dependency_warning(DependencyWarnings& warnings, std::string text);

} // namespace quillmark::dependency
