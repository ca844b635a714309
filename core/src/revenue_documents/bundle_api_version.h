// The Metadata API version from which product-bundle and constraint-model documents exist.
#pragma once

#include <string_view>

namespace quillmark::revenue_documents {

// The text before the first "." (the whole text without one) is an unsigned 32-bit decimal
// number, an optional leading "+" allowed, greater than 66: 67.0 and 070.0 pass, 66.9 does not.
bool supports_bundle_documents(std::string_view api_version);

} // namespace quillmark::revenue_documents
