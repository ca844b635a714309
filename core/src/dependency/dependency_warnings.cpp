// Adding a warning to the capped, duplicate-free list.
#include "dependency/dependency_warnings.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace quillmark::dependency {
namespace {

constexpr std::string_view kSummaryEnding = " more dependency warnings were not shown.";

// The count of a summary entry; none for any other text.
std::optional<std::uint64_t> summary_count(std::string_view entry) {
  if (!entry.ends_with(kSummaryEnding)) {
    return std::nullopt;
  }
  std::string_view digits = entry.substr(0, entry.size() - kSummaryEnding.size());
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return count;
}

} // namespace

void push_dependency_warning(DependencyWarnings& warnings, std::string text) {
  if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) {
    return;
  }
  if (warnings.size() < kMaxDependencyWarnings) {
    warnings.push_back(std::move(text));
    return;
  }
  // The displaced 50th warning and the new one are both hidden, hence 2 for a first summary.
  std::uint64_t hidden = 2;
  if (const std::optional<std::uint64_t> count = summary_count(warnings.back())) {
    hidden = *count == std::numeric_limits<std::uint64_t>::max() ? *count : *count + 1;
  }
  warnings.back() = fmt::format("{}{}", hidden, kSummaryEnding);
}

} // namespace quillmark::dependency
