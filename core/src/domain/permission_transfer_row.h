// One result row of a permission transfer: what was done about one subject's access in one
// permission set or profile.
#pragma once

#include <cstdint>
#include <string>

#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"

namespace quillmark::domain {

// The byte values are fixed.
enum class PermissionTransferStatus : std::uint8_t {
  UPDATED = 0,
  SKIPPED = 1,
  FAILED = 2,
  NOT_ATTEMPTED = 3,
};

struct PermissionTransferRow {
  PermissionContainerKind kind = PermissionContainerKind::PermissionSet;
  // The container's API name.
  std::string container_name;
  // The container's label; its API name again where no label is known.
  std::string container_label;
  PermissionSubject subject;
  // The access transferred; an empty grant of the subject's kind when nothing was.
  PermissionGrant grant;
  PermissionTransferStatus status = PermissionTransferStatus::NOT_ATTEMPTED;
  std::string message;

  friend bool operator==(const PermissionTransferRow&, const PermissionTransferRow&) = default;
};

} // namespace quillmark::domain
