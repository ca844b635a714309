// Permission component keys built from names read from outside: files, CLI answers, the client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "documents/permission_models.h"

namespace quillmark::documents {

inline constexpr std::string_view kBlankPermissionNameText =
    "A permission set or profile has a blank name, so it cannot be read or transferred.";

// Such a name can be blank (a repository file "profiles/ .profile-meta.xml"), which
// `new_permission_component_key` takes for a programming fault: nothing for a blank name, whose
// refusal the caller words with kBlankPermissionNameText.
std::optional<PermissionComponentKey>
named_permission_component_key(domain::PermissionContainerKind kind, std::string full_name);

} // namespace quillmark::documents
