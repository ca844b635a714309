// The port adapters that list the fields of an org's objects and the user permissions it knows.
#pragma once

#include <memory>

#include "app_ports/app_ports.h"
#include "cli/gateway.h"

namespace quillmark::server::ports {

inline constexpr std::string_view kBlankUserPermissionOrgText =
    "The org username is empty, so its user permissions cannot be listed.";
inline constexpr std::string_view kNoPermissionSetEntityText =
    "The org does not expose the PermissionSet entity.";

decltype(app_ports::AppPorts::object_field_lister)
make_object_field_lister(std::shared_ptr<const cli::CliGateway> gateway);

decltype(app_ports::AppPorts::external_key_field_lister)
make_external_key_field_lister(std::shared_ptr<const cli::CliGateway> gateway);

// The names of the org's user permissions, from the "Permissions…" fields of its
// PermissionSet describe that carry a label, without that prefix, in name order.
decltype(app_ports::AppPorts::user_permission_lister)
make_user_permission_lister(std::shared_ptr<const cli::CliGateway> gateway);

} // namespace quillmark::server::ports
