// The minimal document that creates an object-like component in a target that lacks it: its
// descriptive properties and, for a custom object, the nameField block of its source.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "domain/attribute_value.h"
#include "domain/component_snapshot.h"
#include "metadata_types/type_descriptor.h"

namespace quillmark::documents {

// The creation document of `component`, whose type `descriptor` describes, or the sentence that
// says why it cannot be made (a type without an XML document, or a custom object whose source
// has no top-level nameField).
std::expected<std::string, std::string>
write_object_creation_document(const metadata_types::TypeDescriptor& descriptor,
                               const domain::ComponentSnapshot& component);

// The text a compared value writes: a number as its decimal text, a text as itself; nothing for
// an absent value, a number without value, or a text that is empty or only white space.
std::optional<std::string> read_object_creation_value(const domain::AttributeValue& value);

} // namespace quillmark::documents
