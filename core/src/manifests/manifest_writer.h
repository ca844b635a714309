// Writing a package.xml manifest: the selection grouped into one types section per manifest name.
#pragma once

#include <string>
#include <string_view>

#include "domain/selection_map.h"

namespace quillmark::manifests {

// The complete manifest text. Custom fields (listed by object), custom objects, custom metadata
// types and platform events share one "CustomObject" section; sections and members come in byte
// order, members without duplicates. Names and the version are escaped. A DataRecord type in the
// selection is a programming fault (it has no descriptor). Never fails.
std::string write_package_xml(const domain::SelectionMap& selection, std::string_view api_version);

// The manifest a user keeps, which the import reads back as the same selection: as
// `write_package_xml`, except that an object of the custom metadata type or platform event kind
// whose fields are selected without the object itself is named in a "CustomField" section (the
// object's name alone), since a "CustomObject" member of that kind selects the object as well.
std::string write_exported_package_xml(const domain::SelectionMap& selection,
                                       std::string_view api_version);

// One manifest line: `indent`, then the element `name` holding `value` escaped, then a line break.
void append_manifest_line(std::string& out, std::string_view indent, std::string_view name,
                          std::string_view value);

} // namespace quillmark::manifests
