// SOQL IN-lists of at most 200 values, so a query text stays bounded whatever the selection.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillmark::revenue_sync {

inline constexpr std::size_t kInListLimit = 200;

// The values in their order, cut into consecutive chunks of at most `limit` (the last may be
// smaller); no chunk for no values.
std::vector<std::vector<std::string>> chunk_values(const std::vector<std::string>& values,
                                                   std::size_t limit = kInListLimit);

} // namespace quillmark::revenue_sync
