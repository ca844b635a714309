// Custom objects, custom metadata types and platform events of a local source tree: one
// snapshot per objects/<Name>/<Name>.object-meta.xml.
#pragma once

#include <filesystem>

#include "documents/document_conventions.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::documents {

// Every object folder that is not a managed name yields a snapshot carrying `type`, whatever
// suffix its name has; a folder without its document is left out. `type` has the object form
// of path template (CustomObject, CustomMetadataType, PlatformEvent); any other type gives an
// empty list.
LocalComponents list_local_custom_objects(metadata_types::MetadataType type,
                                          const std::filesystem::path& source_directory);

} // namespace quillmark::documents
