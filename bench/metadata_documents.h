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
// an object with its fields, a single field, a layout and a flow. Built once, on first use.
std::span<const GeneratedDocument> metadata_documents();

// A root declaring `declarations` namespace prefixes, then plain children up to `target_bytes`.
std::string make_many_declarations_document(std::size_t declarations, std::size_t target_bytes);

} // namespace quillmark::bench
