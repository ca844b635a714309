// The Metadata API namespace that every Salesforce metadata document binds its root element to.
#pragma once

#include <string_view>

namespace quillmark::documents {

inline constexpr std::string_view MetadataNamespace = "http://soap.sforce.com/2006/04/metadata";
static_assert(MetadataNamespace.size() == 39);

} // namespace quillmark::documents
