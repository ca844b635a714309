// Rule matching: words as a contiguous prefix, exact flag values, RE2 patterns on query and path.
#include "rule_matching.h"

#include <algorithm>
#include <array>

#include <re2/re2.h>

namespace fake_sf {
namespace {

// `api request rest PATH ...`: the path is the word after the three command words.
std::optional<std::string> rest_path(const std::vector<std::string>& args) {
  // Needs at least four arguments so that a path word exists: {"api","request","rest"} alone gives
  // no path, while {"api","request","rest","/x"} gives "/x".
  constexpr std::array<std::string_view, 3> kRestWords = {"api", "request", "rest"};
  if (args.size() <= kRestWords.size() ||
      !std::equal(kRestWords.begin(), kRestWords.end(), args.begin())) {
    return std::nullopt;
  }
  return args[kRestWords.size()];
}

bool pattern_holds(const re2::RE2* pattern, const std::optional<std::string>& text) {
  // A rule with no pattern accepts anything, even an absent value. A rule with one needs the value
  // present and the pattern found anywhere in it, since PartialMatch is not anchored.
  return pattern == nullptr || (text && re2::RE2::PartialMatch(*text, *pattern));
}

bool rule_matches(const Rule& rule, const std::vector<std::string>& args) {
  // Words are compared as a prefix: rule words {"data","query"} match args
  // {"data","query","--json"} but not {"x","data","query"}.
  if (args.size() < rule.words.size() ||
      !std::equal(rule.words.begin(), rule.words.end(), args.begin())) {
    return false;
  }
  const bool flags_hold = std::ranges::all_of(
      rule.flags, [&](const auto& flag) { return flag_value(args, flag.first) == flag.second; });
  return flags_hold && pattern_holds(rule.query.get(), flag_value(args, "--query")) &&
         pattern_holds(rule.path.get(), rest_path(args));
}

} // namespace

std::optional<std::string> flag_value(const std::vector<std::string>& args, std::string_view flag) {
  const auto found = std::ranges::find(args, flag);
  if (found == args.end() || std::next(found) == args.end()) {
    return std::nullopt;
  }
  return *std::next(found);
}

std::optional<std::size_t> find_rule(const Scenario& scenario,
                                     const std::vector<std::string>& args) {
  // The first match wins, so an earlier rule shadows any later rule that would also match.
  for (std::size_t i = 0; i < scenario.rules.size(); ++i) {
    if (rule_matches(scenario.rules[i], args)) {
      return i;
    }
  }
  return std::nullopt;
}

} // namespace fake_sf
