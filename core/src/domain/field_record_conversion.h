// The two conversions between a custom field record and the generic component snapshot: a
// local custom field becomes a compared component, and a compared field component becomes a
// field record again for the deploy run.
#pragma once

#include "domain/component_snapshot.h"
#include "domain/custom_field_record.h"

namespace quillmark::domain {

// "<Object>.<Field>" of type CustomField with the eight compared values in the type's
// order: type, formula, default value, reference-to, length, precision, scale, label. The
// numbers are always numbers (without value when absent); the texts are missing when absent.
ComponentSnapshot component_from_field_record(const CustomFieldRecord& record);

// The inverse: a value of the wrong form, a list too short, or a number outside the 32-bit
// range gives an absent property, never a truncated one.
CustomFieldRecord field_entry_from_row(const ComponentSnapshot& component);

} // namespace quillmark::domain
