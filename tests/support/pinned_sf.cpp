// Finding the pinned Salesforce CLI for the tests that run it.
#include "pinned_sf.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace quillmark::test_support {

// Returns the first reason found: the variable is unset or empty, or access() reports the path is
// not executable, which includes a path that does not exist. nullopt means the test may run.
std::optional<std::string> pinned_sf_missing() {
  const char* sf = std::getenv("QM_SF_BINARY");
  if (sf == nullptr || *sf == '\0') {
    return "QM_SF_BINARY is not set; scripts/test sets it to the path tests/sf_cli/install prints";
  }
  if (::access(sf, X_OK) != 0) {
    return "QM_SF_BINARY names " + std::string(sf) + ", which is not an executable file";
  }
  return std::nullopt;
}

// Only the exact value "true" counts. CI=1, any other value, or an unset variable gives false.
bool pinned_sf_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace quillmark::test_support
