// The selection of subjects whose access a permission transfer carries.
#pragma once

#include <map>
#include <set>
#include <string>

#include "domain/custom_field_record.h"
#include "domain/field_key.h"
#include "domain/permission_subject.h"

namespace quillmark::domain {

// The custom fields (each definition's names equal its key's) and the other subjects whose
// access a transfer carries.
struct FlsSelection {
  std::map<FieldKey, CustomFieldRecord> fields;
  std::set<PermissionSubject> other_subjects;
};

} // namespace quillmark::domain
