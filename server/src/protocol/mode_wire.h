// The wire names of the deployment's permission mode and deploy mode.
#pragma once

#include <optional>
#include <string_view>

#include "domain/deploy_mode.h"
#include "domain/fls_mode.h"
#include "json/json.h"

namespace quillmark::protocol {

// "NONE", "ADDITIVE", "ALL".
std::string_view fls_mode_wire_name(domain::FlsMode mode);

// "BEST_EFFORT", "VALIDATE_ONLY", "ALL_OR_NOTHING".
std::string_view deploy_mode_wire_name(domain::DeployMode mode);

// The mode a name stands for, matched exactly; none for any other text.
std::optional<domain::FlsMode> fls_mode_from_wire_name(std::string_view name);
std::optional<domain::DeployMode> deploy_mode_from_wire_name(std::string_view name);

// The name, or null where a screen holds no mode.
json::Json serialize_optional_deploy_mode(const std::optional<domain::DeployMode>& mode);
json::Json serialize_optional_fls_mode(const std::optional<domain::FlsMode>& mode);

} // namespace quillmark::protocol
