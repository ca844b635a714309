// The Apex test classes offered for a deployment that runs specified tests: the selection's
// test classes and the org's classes, merged into one list without repeats.
#pragma once

#include <string>
#include <vector>

#include "regex/re2.h"

namespace quillmark::apex_tests {

// One class offered; exactly one of the two flags is set.
struct ApexTestCandidate {
  // As first met, letter case unchanged.
  std::string name;
  bool listed_in_org = false;
  bool in_selection = false;

  friend bool operator==(const ApexTestCandidate&, const ApexTestCandidate&) = default;
};

// "@", any white space, then "istest" in any letter case, anywhere in a class's source text (a
// comment or a longer word counts too).
const RE2& istest_regex();

// Names whose lower-case form lacks "test" are dropped; a name met again in any letter case is
// dropped, the selection being read before the org list. Sorted by the lower-case form (bytes).
std::vector<ApexTestCandidate>
collect_apex_test_candidates(std::vector<std::string> selection_test_classes,
                             std::vector<std::string> org_classes);

} // namespace quillmark::apex_tests
