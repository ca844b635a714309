// The pinned Salesforce CLI that tests/sf_cli/install puts in place (named by QM_SF_BINARY), for
// the tests that run the real `sf`.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quillmark::test_support {

// Why the pinned CLI cannot be run, or nothing when QM_SF_BINARY names an executable file.
std::optional<std::string> pinned_sf_missing();

// Under CI (CI=true) a test that needs the pinned CLI must run: missing it fails the test.
bool pinned_sf_required();

} // namespace quillmark::test_support

// Ends the calling test when the pinned CLI is missing: skipped with the reason, or failed under
// CI, so that a CI run that lost the CLI can never report its tests as passed.
#define QM_REQUIRE_PINNED_SF()                                                                     \
  do {                                                                                             \
    if (const auto qm_sf_missing = ::quillmark::test_support::pinned_sf_missing()) {               \
      if (::quillmark::test_support::pinned_sf_required()) {                                       \
        GTEST_FAIL() << *qm_sf_missing << "; under CI this test must run";                         \
      }                                                                                            \
      GTEST_SKIP() << *qm_sf_missing;                                                              \
    }                                                                                              \
  } while (false)
