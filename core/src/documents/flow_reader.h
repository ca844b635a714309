// Flows of a local source tree: one snapshot per flows/<Name>.flow-meta.xml.
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "documents/document_conventions.h"
#include "domain/component_snapshot.h"

namespace quillmark::documents {

// Flows in byte order of their names, managed ones (a name holding "__") left out; an empty list
// when the tree has no real "flows" folder. The first failure ends the call.
LocalComponents list_local_flows(const std::filesystem::path& source_directory);

} // namespace quillmark::documents
