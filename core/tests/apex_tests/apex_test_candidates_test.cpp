// The candidate list: which names are offered, with which flags, once each, in which order; and
// the test marker in source texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apex_tests/apex_test_candidates.h"

namespace quillmark::apex_tests {
namespace {

// Checks collect_apex_test_candidates against tables of selection and org name lists, and
// istest_regex against short source texts; each row runs under SCOPED_TRACE so that a failure
// names its case. The two helpers build the expected candidates, flagged by which list a name came
// from. The cases pin down that names without "test" are dropped, that a repeat within or across
// the lists keeps only its first form and flags (a selection entry stays unflagged for the org
// even when the org lists it too), that repeats are found by full Unicode lower-casing, and that
// the result is ordered by lower-case form.
ApexTestCandidate selected(std::string name) {
  return {.name = std::move(name), .listed_in_org = false, .in_selection = true};
}

ApexTestCandidate in_org(std::string name) {
  return {.name = std::move(name), .listed_in_org = true, .in_selection = false};
}

TEST(CollectApexTestCandidates, MergesDropsAndSorts) {
  struct Case {
    std::string name;
    std::vector<std::string> selection;
    std::vector<std::string> org;
    std::vector<ApexTestCandidate> expected;
  };
  // "Invoice" is dropped but "LatestOrders" kept, so "test" is matched anywhere inside the
  // lower-cased name. By raw bytes 'C' (0x43) would sort before 'b' (0x62); by lower-case form the
  // order is btest, Ctest, zTest.
  const std::vector<Case> cases = {
      {"repeats in another case and names without test are dropped",
       {"AccountTest"},
       {"accounttest", "Invoice", "InvoiceTests", "LatestOrders"},
       {selected("AccountTest"), in_org("InvoiceTests"), in_org("LatestOrders")}},
      {"a selection class without test in its name is not offered", {"PriceCheck"}, {}, {}},
      {"sorted by the lower-case form, not by raw bytes",
       {},
       {"zTest", "btest", "Ctest"},
       {in_org("btest"), in_org("Ctest"), in_org("zTest")}},
      {"the first of two forms in one list wins", {"TESTER", "Tester"}, {}, {selected("TESTER")}},
      {"repeats are found by full Unicode lower-casing, not only ASCII",
       {"ÉtudeTest"},
       {"étudetest"},
       {selected("ÉtudeTest")}},
      {"two empty lists", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collect_apex_test_candidates(c.selection, c.org), c.expected);
  }
}

TEST(IstestRegex, FindsTheMarkerAnywhere) {
  struct Case {
    std::string source;
    bool found;
  };
  // The marker may be followed by more letters ("@isTesting" matches), but any white space between
  // '@' and the word must be real white space: U+200B, a zero-width space, does not count, and a
  // gap inside "IsTest" fails.
  const Case cases[] = {
      {"@IsTest(SeeAllData=false) private class A {}", true},
      {"@ isTest\nprivate class A {}", true},
      {"// @isTesting helpers", true},
      {"@\t\nISTEST class A {}", true},
      // Every Unicode white space counts, not only the ASCII run RE2's \s knows.
      {"@\vIsTest class A {}", true},
      {"@\u00A0IsTest class A {}", true},
      {"@\u2003IsTest class A {}", true},
      {"@\u3000\u0085 IsTest class A {}", true},
      {"@\u200BIsTest class A {}", false},
      {"IsTest private class A {}", false},
      {"@Is Test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(RE2::PartialMatch(c.source, istest_regex()), c.found);
  }
}

} // namespace
} // namespace quillmark::apex_tests
