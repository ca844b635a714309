// Generated metadata documents for the XML benchmarks, shaped and indented like retrieved files.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quillmark::bench {

struct GeneratedDocument {
  std::string_view kind; // benchmark label: "profile_fields", "flow", ...
  std::string text;
};

// The documents every parser of the comparison reads: three 5 MB profiles of different mixes,
// an object with its fields, a single field, a layout, a flow and 5 MB of short elements with
// attributes. Built once, on first use.
std::span<const GeneratedDocument> metadata_documents();

// Documents of one kind grown by numbered blocks to at least `target_bytes` (none below the size
// of their fixed lines): an object with its fields, a layout, a flow; and one custom field.
std::string make_object(std::size_t target_bytes);
std::string make_layout(std::size_t target_bytes);
std::string make_flow(std::size_t target_bytes);
std::string make_field();

// A profile of field and object permissions grown to at least `target_bytes`.
std::string make_field_profile(std::size_t target_bytes);

// A root declaring `declarations` namespace prefixes, then plain children up to `target_bytes`.
std::string make_many_declarations_document(std::size_t declarations, std::size_t target_bytes);

} // namespace quillmark::bench
