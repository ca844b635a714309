// The value of one compared attribute of a component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quillmark::domain {

// The document has no such element.
struct MissingAttribute {
  friend bool operator==(const MissingAttribute&, const MissingAttribute&) = default;
};

// The element's text as the XML reader returns it.
struct TextAttribute {
  std::string text;
  friend bool operator==(const TextAttribute&, const TextAttribute&) = default;
};

// A number attribute (a field's length, precision or scale); the number itself is absent
// when the field has no such element.
struct NumberAttribute {
  std::optional<std::int64_t> number;
  friend bool operator==(const NumberAttribute&, const NumberAttribute&) = default;
};

using AttributeValue = std::variant<MissingAttribute, TextAttribute, NumberAttribute>;

} // namespace quillmark::domain
