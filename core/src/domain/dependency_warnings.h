// The warnings of one compare run: distinct texts in the order they arose, capped so that a
// run over a large org cannot flood the review screen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmark::domain {

inline constexpr std::size_t kDependencyWarningLimit = 50;

using DependencyWarnings = std::vector<std::string>;

// Drops a text already listed. Once the list is full, the last entry becomes (or counts up)
// "{} more dependency warnings were not shown.".
void push_dependency_warning(DependencyWarnings& warnings, std::string text);

} // namespace quillmark::domain
