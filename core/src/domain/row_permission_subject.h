// What a permission set or profile grants for a row's component, if anything: the access that
// can be synchronised for the row.
#pragma once

#include <optional>

#include "domain/comparison_row.h"
#include "domain/permission_subject.h"

namespace quillmark::domain {

// None for a row that is not deployable. Fields and record types need an "Object.Member"
// name; objects and platform events give object access, Apex classes and pages their own
// access, custom tabs tab visibility; every other type has none.
std::optional<PermissionSubject> permission_subject_of_row(const ComparisonRow& row);

// Whether access can be synchronised for the row (deployable, with a subject); a NO_CHANGE
// row may still qualify.
bool row_has_permission_subject(const ComparisonRow& row);

} // namespace quillmark::domain
