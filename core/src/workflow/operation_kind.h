// The kinds of long-running operation, by their fixed codes and wire names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmark::workflow {

// 0 is idle: no operation runs.
enum class OperationKind : std::uint8_t {
  Idle = 0,
  LoadOrgs = 1,
  LoadComponents = 2,
  Compare = 3,
  Deploy = 4,
  QuickDeploy = 5,
  MatchFls = 6,
  ListApexTests = 7,
  ImportManifest = 8,
  Back = 9,
  CreateOrgAlias = 10,
  ImportSession = 11,
  PrepareOrgs = 12,
  CheckTargetHealth = 13,
  FixTargetHealth = 14,
};

// The wire name ("loadOrgs", ...); none for Idle.
std::optional<std::string_view> operation_kind_name(OperationKind kind);

} // namespace quillmark::workflow
