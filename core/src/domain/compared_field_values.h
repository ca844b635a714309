// The compared values of one document, looked up from the texts of its elements.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/attribute_value.h"
#include "metadata_types/type_descriptor.h"

namespace quillmark::domain {

// One value per compared field, in the given order: a text with the element text whose name
// equals the field's key exactly, or missing. Never a number, also not for numeric fields.
std::vector<AttributeValue>
compared_field_values(std::span<const metadata_types::ComparedField> fields,
                      const std::unordered_map<std::string, std::string>& element_texts);

} // namespace quillmark::domain
