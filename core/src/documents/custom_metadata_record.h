// The custom fields a custom metadata record sets, so that dependency discovery can follow the
// record to them.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "documents/document_conventions.h"

namespace quillmark::documents {

struct CustomMetadataRecordFields {
  // The Type part of the record name "Type.Record" followed by "__mdt".
  std::string type_name;
  // "<type_name>.<field>" for each local custom field the record sets, in byte order.
  std::set<std::string> fields;

  friend bool operator==(const CustomMetadataRecordFields&,
                         const CustomMetadataRecordFields&) = default;
};

// Reads a CustomMetadata document. Failures carry the record name in place of a path; a record
// name that is not "Type.Record" fails before the text is read, with a detail ending in
// "must be Type.Record".
std::expected<CustomMetadataRecordFields, MetadataDocumentError>
read_custom_metadata_record_fields(std::string_view record_name, std::string_view text);

} // namespace quillmark::documents
