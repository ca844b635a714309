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
// The fields of a custom metadata type or platform event selected without the object are named by
// the object in that section too, as the Metadata API and the CLI know no field member without a
// field name; an import of the file selects the object beside its fields.
std::string write_package_xml(const domain::SelectionMap& selection, std::string_view api_version);

// One manifest line: `indent`, then the element `name` holding `value` escaped, then a line break.
void append_manifest_line(std::string& out, std::string_view indent, std::string_view name,
                          std::string_view value);

} // namespace quillmark::manifests
