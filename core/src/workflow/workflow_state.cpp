// The wire names of state kinds and external-key statuses.
#include "workflow/workflow_state.h"

#include <array>

namespace quillmark::workflow {
namespace {

// Turns state kinds and external-key statuses into their wire names by indexing fixed arrays with
// the enum's code. The names must therefore stay in enum order, and a code past the end makes at()
// throw std::out_of_range.
constexpr std::array<std::string_view, 13> kStateKindNames = {
    "loadingOrgs",  "selecting", "returningToSelection", "loadingComponents",
    "comparing",    "reviewing", "selectingTests",       "selectingFlsContainers",
    "targetHealth", "deploying", "quickDeploying",       "results",
    "error",
};

constexpr std::array<std::string_view, 4> kExternalKeyStatusNames = {"checking", "present",
                                                                     "missing", "unavailable"};

// A screen added to StateContent without a name here fails to compile, because kind() uses the
// variant index as the code.
static_assert(std::variant_size_v<StateContent> == kStateKindNames.size());

} // namespace

std::string_view state_kind_name(StateKind kind) {
  return kStateKindNames.at(static_cast<std::size_t>(kind));
}

// No size check guards this table; the four names must follow codes 0 to 3.
std::string_view external_key_status_name(ExternalKeyStatus status) {
  return kExternalKeyStatusNames.at(static_cast<std::size_t>(status));
}

} // namespace quillmark::workflow
