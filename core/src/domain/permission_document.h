// One parsed permission set or profile together with its text as read, and the selection of
// subjects whose access a transfer carries.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "domain/custom_field_record.h"
#include "domain/field_key.h"
#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"

namespace quillmark::domain {

struct PermissionDocument {
  std::string full_name;
  PermissionContainerKind kind = PermissionContainerKind::PermissionSet;
  // Absent for text read from memory.
  std::optional<std::filesystem::path> path;
  std::string text;
  std::map<PermissionSubject, PermissionGrant> grants;
  // Values that could not be read as a grant, such as an unknown tab visibility word.
  std::map<PermissionSubject, std::string> unrecognised_values;
};

// The custom fields (each definition's names equal its key's) and the other subjects whose
// access a transfer carries.
struct FlsSelection {
  std::map<FieldKey, CustomFieldRecord> fields;
  std::set<PermissionSubject> other_subjects;
};

// "Object.Field" and "Object.RecordType" for field and record type subjects, the bare name for
// the other kinds.
std::string format_permission_subject(const PermissionSubject& subject);

} // namespace quillmark::domain
