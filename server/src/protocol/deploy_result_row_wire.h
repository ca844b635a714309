// The rows of a deployment's results on the wire: one per deployed component and one per
// permission grant the transfer touched.
#pragma once

#include "domain/permission_transfer_row.h"
#include "json/json.h"
#include "packaging/single_package.h"

namespace quillmark::protocol {

// "metadataType", "name", "operation", "status", "message"; never null.
json::Json serialize_deploy_result_row(const packaging::DeployOutcomeRow& row);

// "kind", "container", "containerLabel", "permission", "name", "grant", "status", "message";
// never null.
json::Json serialize_permission_transfer_row(const domain::PermissionTransferRow& row);

} // namespace quillmark::protocol
