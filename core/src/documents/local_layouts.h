// Page layouts of a local source tree, and the test that tells a managed package's components
// by their names.
#pragma once

#include <filesystem>
#include <string_view>

#include "documents/document_conventions.h"

namespace quillmark::documents {

// One snapshot per valid layout file in the `layouts` folder, in component-name order; layouts
// of managed packages are left out. The first unreadable or invalid layout fails the call.
LocalComponents list_local_layouts(const std::filesystem::path& source_directory);

// True for a component of a managed package: for a name holding '-' (a layout,
// "Object-Layout Name") when the part after the first '-' starts with a namespace prefix, for
// any other name when it is a managed custom object, field, metadata type or platform event.
bool is_namespaced_component_name(std::string_view name);

} // namespace quillmark::documents
