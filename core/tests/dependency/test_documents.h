// Test helpers: small metadata documents and component records built around them.
#pragma once

#include <string>
#include <string_view>

#include "domain/component_snapshot.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::dependency::testing {

// The leading space lets this text be spliced directly after the root name.
inline constexpr std::string_view kMetadataXmlns =
    R"( xmlns="http://soap.sforce.com/2006/04/metadata")";

// <root xmlns="…metadata">body</root>
inline std::string document(std::string_view root, std::string_view body) {
  // Neither root nor body is escaped, so body goes in as raw markup.
  return "<" + std::string(root) + std::string(kMetadataXmlns) + ">" + std::string(body) + "</" +
         std::string(root) + ">";
}

inline metadata_types::MetadataType type_named(std::string_view name) {
  // The catalogue lookup is dereferenced directly, so name must be one the catalogue knows.
  return *metadata_types::metadata_type_from_name(name);
}

inline domain::ComponentRecord record(metadata_types::MetadataType type, std::string_view name,
                                      std::string text) {
  // The record's metadata is the given text, moved in.
  return domain::ComponentRecord{.key = {type, std::string(name)}, .metadata = std::move(text)};
}

inline metadata_types::ComponentKey key(std::string_view type, std::string_view name) {
  return {type_named(type), std::string(name)};
}

} // namespace quillmark::dependency::testing
