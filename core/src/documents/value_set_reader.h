// Two validating readers that follow one reference each out of a retrieved document: the global
// value set a custom field uses, and the permission sets a permission set group lists.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "documents/document_conventions.h"
#include "documents/element_frame.h"

namespace quillmark::documents {

// The text of the first non-empty valueSetName under valueSet directly under a CustomField
// root; none when there is no such text. `path` only fills errors.
std::expected<std::optional<std::string>, MetadataDocumentError>
read_field_value_set_name(const std::filesystem::path& path, std::string_view text);

// The names of every permissionSets and mutingPermissionSets element directly under a
// PermissionSetGroup root, blank ones left out, in byte order.
std::expected<std::set<std::string>, MetadataDocumentError>
read_permission_set_group_members(const std::filesystem::path& path, std::string_view text);

} // namespace quillmark::documents
