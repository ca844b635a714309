// The access one permission container gives one subject, and how two grants combine.
#pragma once

#include <string>
#include <variant>

#include "domain/fls_mode.h"
#include "domain/tab_visibility.h"

namespace quillmark::domain {

// Editable implies readable.
struct FieldAccess {
  bool readable = false;
  bool editable = false;
  friend bool operator==(const FieldAccess&, const FieldAccess&) = default;
};

struct ObjectAccess {
  bool allow_create = false;
  bool allow_read = false;
  bool allow_edit = false;
  bool allow_delete = false;
  bool view_all_records = false;
  bool view_all_fields = false;
  bool modify_all_records = false;
  friend bool operator==(const ObjectAccess&, const ObjectAccess&) = default;
};

// Apex class and Apex page access share this form.
struct EnabledAccess {
  bool enabled = false;
  friend bool operator==(const EnabledAccess&, const EnabledAccess&) = default;
};

struct TabAccess {
  TabVisibility visibility = TabVisibility::NotAvailable;
  friend bool operator==(const TabAccess&, const TabAccess&) = default;
};

struct RecordTypeAccess {
  bool visible = false;
  friend bool operator==(const RecordTypeAccess&, const RecordTypeAccess&) = default;
};

// The form follows the subject's kind. A small value that owns no text.
using PermissionGrant =
    std::variant<FieldAccess, ObjectAccess, EnabledAccess, TabAccess, RecordTypeAccess>;

// The union of two grants of one subject: each access granted by either. Grants of different
// forms cannot belong to one subject, so they are a broken invariant (std::logic_error).
PermissionGrant merge_permission_grants(const PermissionGrant& first,
                                        const PermissionGrant& second);

// The grant a transfer leaves on the target: ADDITIVE the union, ALL the source unchanged.
// NONE transfers nothing and is refused before any merge, so it is a broken invariant here.
PermissionGrant merge_fls_grants(FlsMode mode, const PermissionGrant& source,
                                 const PermissionGrant& target);

// The display text of a grant: its labels joined with "/" ("Read/Edit"), or "None".
std::string permission_grant_labels(const PermissionGrant& grant);

} // namespace quillmark::domain
