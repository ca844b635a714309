// Reading the names a target org rejected out of the failure message of a Permission Set or
// Profile, and the notes that tell the user which user permissions and references were left out.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "merging/profile_reference_filter.h"
#include "merging/user_permission_filter.h"

namespace quillmark::comparison {

// The permissions named before " depends on permission(s): ", as Salesforce writes them.
std::set<std::string> recognize_dependent_permissions(std::string_view message);

// The permission labels (not API names) a standard profile may not change.
std::set<std::string> recognize_standard_profile_permissions(std::string_view message);

// The API names after "Unknown user permission: ".
std::set<std::string> recognize_unknown_user_permissions(std::string_view message);

// The references of the "In field: element - no type named name found" sentences whose element
// names a reference kind; kinds without names are absent.
documents::PermissionReferencesByKind recognize_missing_references(std::string_view message);

// The longest prefix made of ASCII letters, digits and '_'.
std::string_view leading_name_characters(std::string_view text);

// The Metadata API type a reference kind points at ("CustomField", "ApexClass", ...).
std::string_view reference_type_name(documents::PermissionReferenceKind kind);

// None when the filter removed nothing.
std::optional<std::string> kept_user_permissions_note(const merging::ReferenceFilterResult& result);
std::optional<std::string>
format_component_reference_retry_message(const merging::ProfileReferenceFilterResult& result);

} // namespace quillmark::comparison
