// The document of a permission set that the target org does not have yet: empty of grants,
// carrying the source's description, label and licence.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::permission_sync {

// One element a line: declaration, root, description (when the source has one), label (the
// source's, else the full name), licence (when the source names one), root end, line feed.
std::string write_new_permission_set(std::string_view source_text, std::string_view full_name);

} // namespace quillmark::permission_sync
