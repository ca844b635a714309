// The components of a table-driven type in a local source tree, found by walking the folders its
// path template names: flat folders of whole documents, the child folders of objects, and the
// children of container documents.
#pragma once

#include <filesystem>

#include "documents/document_conventions.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::documents {

// For ProductBundle, ConstraintModel and every generic type: each component with its document
// as read. Flat types list <folder>/<Name>.<suffix>-meta.xml; object-child types list
// objects/<Object>/<folder>/<Child>.<suffix>-meta.xml as "<Object>.<Child>". Container child
// types list each child of the type's element in <folder>/<Document>.<suffix>-meta.xml (only the
// fixed document, when the type has one) as its fullName, or as "<Document>.<fullName>", each
// with a stand-alone container document holding only that child and the container's path.
// Managed names are left out (not for the two Revenue Cloud types, whose names are their own).
// A missing folder is an empty list. A type of any other form fails with "metadata type {} is not a
// single-XML-file type". A DataRecord type is a programming fault (std::logic_error).
LocalComponents list_local_components(metadata_types::MetadataType type,
                                      const std::filesystem::path& package_directory);

} // namespace quillmark::documents
