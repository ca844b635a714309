// One custom field as read from its own field file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "domain/field_key.h"

namespace quillmark::domain {

// The optional properties are absent when the document has no such element.
struct CustomFieldRecord {
  FieldKey key;
  std::filesystem::path path;
  // The whole field file as read.
  std::string metadata;
  std::optional<std::string> field_type;
  std::optional<std::string> formula;
  std::optional<std::string> default_value;
  std::optional<std::string> reference_to;
  std::optional<std::int32_t> length;
  std::optional<std::int32_t> precision;
  std::optional<std::int32_t> scale;
  std::optional<std::string> label;
  // False when the element is absent.
  bool required = false;

  friend bool operator==(const CustomFieldRecord&, const CustomFieldRecord&) = default;
};

} // namespace quillmark::domain
