// One per-subject result row of a permission transfer, the empty grant such rows carry when
// nothing was granted, and the order in which rows are returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/permission_container.h"
#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"

namespace quillmark::domain {

enum class PermissionTransferStatus : std::uint8_t { UPDATED, SKIPPED, FAILED, NOT_ATTEMPTED };

std::string_view permission_transfer_status_name(PermissionTransferStatus status);

struct PermissionTransferRow {
  std::string container;
  std::string container_label;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  domain::PermissionSubject subject;
  domain::PermissionGrant grant;
  PermissionTransferStatus status = PermissionTransferStatus::SKIPPED;
  std::string message;

  friend bool operator==(const PermissionTransferRow&, const PermissionTransferRow&) = default;
};

// Copies the container's API name, label and kind; decides nothing.
PermissionTransferRow new_permission_transfer_row(const domain::PermissionContainer& container,
                                                  domain::PermissionSubject subject,
                                                  domain::PermissionGrant grant,
                                                  PermissionTransferStatus status,
                                                  std::string_view message);

// The grant of the subject's kind that gives no access at all.
domain::PermissionGrant empty_permission_grant(const domain::PermissionSubject& subject);

// Lower-cased container name, exact container name, container kind, then the subject order.
bool compare_transfer_rows(const PermissionTransferRow& a, const PermissionTransferRow& b);

} // namespace quillmark::domain
