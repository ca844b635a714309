// Counting a branch listing against its bounds, and the sentences of its refusals.
#include "git/listing_bounds.h"

#include <string>

#include <fmt/format.h>

namespace quillmark::git {
namespace {

// "1,000,000": the sentence names the bound as people write numbers.
std::string with_thousands_separators(std::size_t number) {
  // A comma goes before each digit whose count of remaining digits is a multiple of three: for
  // "1000000" (7 digits) at indexes 1 and 4, giving "1,000,000".
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t index = 0; index < digits.size(); ++index) {
    if (index > 0 && (digits.size() - index) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[index];
  }
  return grouped;
}

} // namespace

std::expected<void, RepositoryError> ListingBounds::count_path(std::size_t bytes) {
  // The text bound is checked before the count, and both counters advance only after both checks
  // pass, so a refused path is not counted.
  if (auto room = check_room(bytes); !room) {
    return room;
  }
  if (paths_ >= limits_.paths) {
    return std::unexpected(RepositoryError{
        RepositoryErrorKind::UnsafePath,
        fmt::format("The selected branch holds more than {} files, which the plugin does not read.",
                    with_thousands_separators(limits_.paths))});
  }
  ++paths_;
  bytes_ += bytes;
  return {};
}

std::expected<void, RepositoryError> ListingBounds::check_room(std::size_t bytes) const {
  const std::size_t limit = limits_.path_text_mib * 1024 * 1024;
  // Comparing with `limit - bytes_` instead of `bytes_ + bytes` cannot overflow, because `bytes_`
  // only grows after this check passes and so never exceeds the limit.
  if (bytes > limit - bytes_) {
    return std::unexpected(RepositoryError{
        RepositoryErrorKind::UnsafePath,
        fmt::format("The selected branch holds more than {} MiB of file paths, which the plugin "
                    "does not read.",
                    limits_.path_text_mib)});
  }
  return {};
}

} // namespace quillmark::git
