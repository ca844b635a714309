// The wire names of the deployment's permission mode and deploy mode.
#include "protocol/mode_wire.h"

#include <array>

#include <nlohmann/json.hpp>

namespace quillmark::protocol {
namespace {

// Indexed by the enumerations' values.
constexpr std::array<std::string_view, 3> kFlsModeNames{"NONE", "ADDITIVE", "ALL"};
// Shares the indexing rule stated above: the name at position 1 is the one DeployMode value 1 is
// sent as, and the one it is parsed back from, so each table must keep the enumeration's order.
constexpr std::array<std::string_view, 3> kDeployModeNames{"BEST_EFFORT", "VALIDATE_ONLY",
                                                           "ALL_OR_NOTHING"};

// A linear search where the first exact, case-sensitive match wins, so "ALL" maps to value 2 and
// "all" gives std::nullopt. The matching position becomes the enumeration value through
// static_cast, which only holds if each table has one entry per value, counted from 0.
template <class Mode, std::size_t N>
std::optional<Mode> mode_named(const std::array<std::string_view, N>& names,
                               std::string_view name) {
  for (std::size_t index = 0; index < N; ++index) {
    if (names[index] == name) {
      return static_cast<Mode>(index);
    }
  }
  return std::nullopt;
}

} // namespace

std::string_view fls_mode_wire_name(domain::FlsMode mode) {
  // std::array::at throws std::out_of_range for a value outside 0..2 instead of reading past the
  // table.
  return kFlsModeNames.at(static_cast<std::size_t>(mode));
}

std::string_view deploy_mode_wire_name(domain::DeployMode mode) {
  return kDeployModeNames.at(static_cast<std::size_t>(mode));
}

std::optional<domain::FlsMode> fls_mode_from_wire_name(std::string_view name) {
  return mode_named<domain::FlsMode>(kFlsModeNames, name);
}

std::optional<domain::DeployMode> deploy_mode_from_wire_name(std::string_view name) {
  return mode_named<domain::DeployMode>(kDeployModeNames, name);
}

json::Json serialize_optional_deploy_mode(const std::optional<domain::DeployMode>& mode) {
  // For example, VALIDATE_ONLY gives the string "VALIDATE_ONLY" and an empty optional gives JSON
  // null, so the member is never left out.
  return mode ? json::Json(deploy_mode_wire_name(*mode)) : json::Json(nullptr);
}

json::Json serialize_optional_fls_mode(const std::optional<domain::FlsMode>& mode) {
  return mode ? json::Json(fls_mode_wire_name(*mode)) : json::Json(nullptr);
}

} // namespace quillmark::protocol
