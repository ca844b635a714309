// The capped list of dependency warnings.
#include "domain/dependency_warnings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace quillmark::domain {
namespace {

constexpr std::string_view kSummaryEnding = " more dependency warnings were not shown.";

// The count of warnings the summary that `entry` would become stands for: one more than the
// summary's own count, or the displaced warning and the new one.
std::uint64_t hidden_count_after(std::string_view entry) {
  if (entry.ends_with(kSummaryEnding)) {
    std::string_view number = entry.substr(0, entry.size() - kSummaryEnding.size());
    if (number.starts_with('+')) {
      number.remove_prefix(1);
    }
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (!number.empty() && error == std::errc{} && end == number.data() + number.size()) {
      // A count that cannot grow any more stays as it is.
      return count == UINT64_MAX ? count : count + 1;
    }
  }
  return 2;
}

} // namespace

void push_dependency_warning(DependencyWarnings& warnings, std::string text) {
  if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) {
    return;
  }
  if (warnings.size() < kDependencyWarningLimit) {
    warnings.push_back(std::move(text));
    return;
  }
  warnings.back() = fmt::format("{} more dependency warnings were not shown.",
                                hidden_count_after(warnings.back()));
}

} // namespace quillmark::domain
