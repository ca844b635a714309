// The wire names of the operation kinds.
#include "workflow/operation_kind.h"

#include <array>

namespace quillmark::workflow {
namespace {

// Indexed by code; code 0 (idle) has no name.
constexpr std::array<std::string_view, 15> kNames = {
    "",
    "loadOrgs",
    "loadComponents",
    "compare",
    "deploy",
    "quickDeploy",
    "matchFls",
    "listApexTests",
    "importManifest",
    "back",
    "createOrgAlias",
    "importSession",
    "prepareOrgs",
    "checkTargetHealth",
    "fixTargetHealth",
};

} // namespace

std::optional<std::string_view> operation_kind_name(OperationKind kind) {
  if (kind == OperationKind::Idle) {
    return std::nullopt;
  }
  return kNames.at(static_cast<std::size_t>(kind));
}

} // namespace quillmark::workflow
