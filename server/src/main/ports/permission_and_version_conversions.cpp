// The ExpressionSetVersion listing and the permission component conversions of the adapters.
#include "main/ports/permission_and_version_conversions.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text/white_space.h"

namespace quillmark::server::ports {
namespace {

using app_ports::WorkflowErrorKind;

// Every blank container name becomes this one Operation error carrying kBlankPermissionNameText.
app_ports::WorkflowError blank_name_error() {
  return app_ports::new_workflow_error(WorkflowErrorKind::Operation, kBlankPermissionNameText);
}

// The member's untrimmed text, when it is a string that is not blank.
std::optional<std::string> nonblank_text(const json::Json& record, std::string_view member) {
  // A missing member and a member that is not a string both give nullopt. Blankness is judged by
  // text::is_blank, but the text returned keeps its padding, so " x " comes back as " x ".
  const std::optional<std::string_view> text = json::string_member(record, member);
  if (!text || text::is_blank(*text)) {
    return std::nullopt;
  }
  return std::string(*text);
}

} // namespace

// Stops at the first bad record, so no partial listing is ever returned; an empty input gives an
// empty vector.
std::expected<std::vector<app_ports::ExpressionSetVersionRecord>, app_ports::WorkflowError>
read_expression_set_versions(const std::vector<json::Json>& records) {
  std::vector<app_ports::ExpressionSetVersionRecord> versions;
  for (const json::Json& record : records) {
    // IsActive must be present and of JSON boolean type; a string such as "true" fails the
    // listing.
    const json::Json* active = json::find_member(record, "IsActive");
    if (active == nullptr || !active->is_boolean()) {
      return std::unexpected(app_ports::new_workflow_error(
          WorkflowErrorKind::Operation,
          "The ExpressionSetVersion listing carries a record without IsActive."));
    }
    app_ports::ExpressionSetVersionRecord version;
    version.is_active = active->get<bool>();
    // One loop serves both members, so the error names whichever is missing. The pointers send
    // each checked text into its field. Id is checked first, so a record lacking both reports Id.
    for (const auto& [member, target] :
         {std::pair<std::string_view, std::string*>{"Id", &version.id},
          {"ApiName", &version.api_name}}) {
      std::optional<std::string> text = nonblank_text(record, member);
      if (!text) {
        return std::unexpected(app_ports::new_workflow_error(
            WorkflowErrorKind::Operation,
            fmt::format("The ExpressionSetVersion listing carries a record without {}.", member)));
      }
      *target = std::move(*text);
    }
    versions.push_back(std::move(version));
  }
  return versions;
}

// An empty result from named_permission_component_key means a blank name and is mapped to the
// shared blank-name error.
std::expected<documents::PermissionComponentKey, app_ports::WorkflowError>
permission_component_key_of_name(domain::PermissionContainerKind kind, std::string full_name) {
  auto key = documents::named_permission_component_key(kind, std::move(full_name));
  if (!key) {
    return std::unexpected(blank_name_error());
  }
  return std::move(*key);
}

// Containers are converted in order; the first blank api_name fails the whole list.
std::expected<std::vector<documents::PermissionComponentKey>, app_ports::WorkflowError>
permission_component_keys_of_containers(
    const std::vector<domain::PermissionContainer>& containers) {
  std::vector<documents::PermissionComponentKey> keys;
  for (const domain::PermissionContainer& container : containers) {
    auto key = permission_component_key_of_name(container.kind, container.api_name);
    if (!key) {
      return std::unexpected(std::move(key.error()));
    }
    keys.push_back(std::move(*key));
  }
  return keys;
}

// The map is taken by value so its texts can be moved into the pairs, which follow the map's key
// order.
std::expected<std::vector<std::pair<documents::PermissionComponentKey, std::string>>,
              app_ports::WorkflowError>
permission_components_of_documents(
    std::map<documents::PermissionComponentKey, std::string> documents) {
  std::vector<std::pair<documents::PermissionComponentKey, std::string>> components;
  for (auto& [key, text] : documents) {
    // Map keys are const, so the full name is copied. Rebuilding the key refuses any key that
    // already holds a blank name.
    auto checked = permission_component_key_of_name(key.kind, key.full_name);
    if (!checked) {
      return std::unexpected(std::move(checked.error()));
    }
    components.emplace_back(std::move(*checked), std::move(text));
  }
  return components;
}

} // namespace quillmark::server::ports
