// Merges the selection's test classes and the org's classes into the candidate list.
#include "apex_tests/apex_test_candidates.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "regex/pattern.h"
#include "text/case_mapping.h"

namespace quillmark::apex_tests {
namespace {

struct Keyed {
  std::string lower;
  ApexTestCandidate candidate;
};

void add_candidates(std::vector<std::string> names, bool from_org,
                    std::unordered_set<std::string>& seen, std::vector<Keyed>& result) {
  for (std::string& name : names) {
    std::string lower = text::to_lower_full(name);
    if (lower.find("test") == std::string::npos || !seen.insert(lower).second) {
      continue;
    }
    result.push_back({std::move(lower), ApexTestCandidate{.name = std::move(name),
                                                          .listed_in_org = from_org,
                                                          .in_selection = !from_org}});
  }
}

} // namespace

const RE2& istest_regex() {
  // A function-local static: compiled once, on first use, safely under concurrent first calls.
  // RE2's \s knows ASCII white space only and not even all of that (no vertical tab), so the
  // run between the at sign and the word is spelled as the full Unicode class.
  static const regex::Pattern kPattern{
      fmt::format("(?i)@{}*istest", regex::kUnicodeWhiteSpaceClass)};
  return kPattern;
}

std::vector<ApexTestCandidate>
collect_apex_test_candidates(std::vector<std::string> selection_test_classes,
                             std::vector<std::string> org_classes) {
  std::unordered_set<std::string> seen;
  std::vector<Keyed> keyed;
  add_candidates(std::move(selection_test_classes), false, seen, keyed);
  add_candidates(std::move(org_classes), true, seen, keyed);
  // Keys are unique, so the order is total and stability does not matter.
  std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return a.lower < b.lower; });
  std::vector<ApexTestCandidate> candidates;
  candidates.reserve(keyed.size());
  for (Keyed& entry : keyed) {
    candidates.push_back(std::move(entry.candidate));
  }
  return candidates;
}

} // namespace quillmark::apex_tests
