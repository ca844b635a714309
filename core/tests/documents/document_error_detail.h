// Test helper: the parts of a metadata document error that tests compare.
#pragma once

#include <string>
#include <variant>

#include "documents/document_conventions.h"

namespace quillmark::documents::testing {

// The detail of an `Invalid` error; the message of an `Io` error.
inline std::string detail_of(const MetadataDocumentError& error) {
  if (const auto* invalid = std::get_if<MetadataDocumentError::Invalid>(&error.error)) {
    return invalid->detail;
  }
  return std::get<MetadataDocumentError::Io>(error.error).message;
}

// The path of an `Invalid` error; empty for `Io`.
inline std::string path_of(const MetadataDocumentError& error) {
  if (const auto* invalid = std::get_if<MetadataDocumentError::Invalid>(&error.error)) {
    return invalid->path.string();
  }
  return {};
}

} // namespace quillmark::documents::testing
