// SOQL IN-lists of at most 200 values.
#include "revenue_sync/in_list_chunks.h"

#include <algorithm>

namespace quillmark::revenue_sync {

// For 450 values and a limit of 200, the starts are 0, 200 and 400, giving chunks of 200, 200 and
// 50 values. The loop ends when start reaches 600.
std::vector<std::vector<std::string>> chunk_values(const std::vector<std::string>& values,
                                                   std::size_t limit) {
  std::vector<std::vector<std::string>> chunks;
  for (std::size_t start = 0; start < values.size(); start += limit) {
    const std::size_t end = std::min(values.size(), start + limit);
    chunks.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(start),
                        values.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return chunks;
}

} // namespace quillmark::revenue_sync
