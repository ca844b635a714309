// Apex classes, triggers and Visualforce pages of a local source tree: each a source file with
// its -meta.xml companion.
#pragma once

#include <filesystem>

#include "documents/document_conventions.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::documents {

// Components in byte order of their names, managed ones ("__") and those without a companion
// left out. The snapshot's path is the companion, its body the source file. A type whose path
// template is not a source file with a companion gives an empty list without touching the disk.
LocalComponents list_local_apex_sources(metadata_types::MetadataType type,
                                        const std::filesystem::path& source_directory);

} // namespace quillmark::documents
