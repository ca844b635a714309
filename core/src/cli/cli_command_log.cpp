// What the session log records about one CLI command.
#include "cli/cli_command_log.h"

#include <array>
#include <string_view>

#include "cli/rest_path_display.h"
#include "cli/secret_redaction.h"

namespace quillmark::cli {
namespace {

// Matches only when the first three words are exactly "api", "request", "rest"; {"api","request"}
// is too short, and {"api","request","graphql"} fails on the third word.
bool is_rest_command(std::span<const std::string> arguments) {
  static constexpr std::array<std::string_view, 3> kRestWords{"api", "request", "rest"};
  if (arguments.size() < kRestWords.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kRestWords.size(); ++i) {
    if (arguments[i] != kRestWords[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

// Stops at the first word beginning with "-", so nothing after it appears, flag values included;
// {"data","query","--query","SELECT Id FROM Account"} gives "data query".
std::string cli_log_command_text(std::span<const std::string> arguments) {
  const bool rest = is_rest_command(arguments);
  std::string out;
  bool first = true;
  for (const std::string& word : arguments) {
    if (word.starts_with('-')) {
      break;
    }
    if (!first) {
      out.push_back(' ');
    }
    // In REST commands only words starting with "/" are rewritten; the three command words pass
    // through as they are.
    out += rest && word.starts_with('/') ? display_rest_path(word) : word;
    first = false;
  }
  return out;
}

// Only the first "--target-org" counts: if its value is missing or starts with "-", the result is
// empty even when a later "--target-org" has a value.
std::optional<std::string> cli_log_org(std::span<const std::string> arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--target-org") {
      continue;
    }
    if (i + 1 < arguments.size() && !arguments[i + 1].starts_with('-')) {
      return arguments[i + 1];
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> cli_log_arguments(std::span<const std::string> arguments, bool detailed) {
  std::vector<std::string> out;
  // REST commands give an empty list even at the detailed level.
  if (!detailed || is_rest_command(arguments)) {
    return out;
  }
  out.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    // Each argument is sanitized on its own, so a secret split across two arguments is not seen as
    // one.
    out.push_back(sanitize_cli_output(argument));
  }
  return out;
}

} // namespace quillmark::cli
