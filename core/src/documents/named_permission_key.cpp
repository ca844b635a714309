// Permission component keys of names read from outside, checked before they are built.
#include "documents/named_permission_key.h"

#include "text/white_space.h"

namespace quillmark::documents {

std::optional<PermissionComponentKey>
named_permission_component_key(domain::PermissionContainerKind kind, std::string full_name) {
  if (text::is_blank(full_name)) {
    return std::nullopt;
  }
  return new_permission_component_key(kind, std::move(full_name));
}

} // namespace quillmark::documents
