// The conversions that several port adapters share: the ExpressionSetVersion listing, and
// permission containers into the keys the comparison engine files them under.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "documents/named_permission_key.h"
#include "documents/permission_models.h"
#include "domain/permission_container.h"
#include "json/json.h"

namespace quillmark::server::ports {

using documents::kBlankPermissionNameText;

// The records in listing order; the first record without a boolean IsActive, a non-blank Id or
// a non-blank ApiName fails the whole listing (Operation). Id and ApiName are kept untrimmed.
std::expected<std::vector<app_ports::ExpressionSetVersionRecord>, app_ports::WorkflowError>
read_expression_set_versions(const std::vector<json::Json>& records);

// Container names come from repository files and CLI output, so a blank one is an Operation
// error rather than a broken invariant; it is refused before any key is built.
std::expected<documents::PermissionComponentKey, app_ports::WorkflowError>
permission_component_key_of_name(domain::PermissionContainerKind kind, std::string full_name);

std::expected<std::vector<documents::PermissionComponentKey>, app_ports::WorkflowError>
permission_component_keys_of_containers(const std::vector<domain::PermissionContainer>& containers);

std::expected<std::vector<std::pair<documents::PermissionComponentKey, std::string>>,
              app_ports::WorkflowError>
permission_components_of_documents(
    std::map<documents::PermissionComponentKey, std::string> documents);

} // namespace quillmark::server::ports
