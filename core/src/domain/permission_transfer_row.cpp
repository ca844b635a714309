// Result rows of a permission transfer.
#include "domain/permission_transfer_row.h"

#include <array>

#include "domain/name_order.h"

namespace quillmark::domain {
namespace {

// The name at index n is returned for a status whose underlying value is n.
constexpr std::array<std::string_view, 4> kStatusNames{"UPDATED", "SKIPPED", "FAILED",
                                                       "NOT_ATTEMPTED"};

// Gives the form merge_permission_grants expects for each subject kind, with every access off;
// Apex classes and pages share EnabledAccess.
struct EmptyGrantOf {
  PermissionGrant operator()(const domain::FieldSubject&) const { return domain::FieldAccess{}; }
  PermissionGrant operator()(const domain::ObjectSubject&) const { return domain::ObjectAccess{}; }
  PermissionGrant operator()(const domain::ApexClassSubject&) const {
    return domain::EnabledAccess{};
  }
  PermissionGrant operator()(const domain::ApexPageSubject&) const {
    return domain::EnabledAccess{};
  }
  PermissionGrant operator()(const domain::TabSubject&) const { return domain::TabAccess{}; }
  PermissionGrant operator()(const domain::RecordTypeSubject&) const {
    return domain::RecordTypeAccess{};
  }
};

} // namespace

std::string_view permission_transfer_status_name(PermissionTransferStatus status) {
  // at() throws std::out_of_range for a status value beyond 3.
  return kStatusNames.at(static_cast<std::size_t>(status));
}

PermissionTransferRow new_permission_transfer_row(const domain::PermissionContainer& container,
                                                  PermissionSubject subject, PermissionGrant grant,
                                                  PermissionTransferStatus status,
                                                  std::string_view message) {
  // The row copies the container's API name, label and kind and owns a copy of the message; the
  // subject is moved in.
  return {container.api_name,  container.label, container.kind, std::move(subject), grant, status,
          std::string{message}};
}

PermissionGrant empty_permission_grant(const PermissionSubject& subject) {
  return std::visit(EmptyGrantOf{}, subject);
}

// Rows sort by container name without regard to case (exact text breaking ties), then kind, then
// subject in variant order; grant, status and message are not compared, so rows that differ only
// there are equivalent.
bool compare_transfer_rows(const PermissionTransferRow& a, const PermissionTransferRow& b) {
  if (a.container != b.container) {
    return domain::lowercased_then_exact_less(a.container, b.container);
  }
  if (a.kind != b.kind) {
    return a.kind < b.kind;
  }
  return a.subject < b.subject;
}

} // namespace quillmark::domain
