// Custom fields of a local source tree (objects/<Object>/fields/<Field>.field-meta.xml) and the
// tracking flags of one field document.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/document_conventions.h"
#include "domain/custom_field_record.h"

namespace quillmark::documents {

// Objects in folder-name order, each object's fields in file-name order; no object folder is
// left out by its name. An object without a real "fields" folder contributes nothing. The
// first failure (unreadable file, broken document, bad number or required flag) ends the call.
std::expected<std::vector<domain::CustomFieldRecord>, MetadataDocumentError>
list_local_custom_fields(const std::filesystem::path& source_directory);

struct FieldTrackingFlags {
  bool track_history = false;
  bool track_feed_history = false;

  friend bool operator==(const FieldTrackingFlags&, const FieldTrackingFlags&) = default;
};

// Each flag is true exactly when its element reads "true". A text that is not a readable
// CustomField document gives both false: the flags only decide whether tracking is carried
// across, never whether the field itself is valid.
FieldTrackingFlags read_field_tracking_flags(std::string_view text,
                                             const std::filesystem::path& path);

} // namespace quillmark::documents
