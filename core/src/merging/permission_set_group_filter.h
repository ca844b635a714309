// Cutting out of a PermissionSetGroup document the permission sets the target cannot take, so
// that the group can be deployed again without them.
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>

namespace quillmark::merging {

struct PermissionSetGroupFilterResult {
  // The edited document, its leading byte-order marks included.
  std::string text;
  // The names of the removed entries, each once.
  std::set<std::string> removed;
  // Distinct names among all entries of both kinds, removed or not.
  std::size_t total = 0;
};

// Removes the `permissionSets` (and, with `filter_muting`, `mutingPermissionSets`) children of
// the root whose trimmed name is not in `keep`; without `filter_namespaced` a namespaced name
// always stays. A reader failure carries the tokenizer's description; a document that ends with
// elements still open is refused as "document is not properly closed".
std::expected<PermissionSetGroupFilterResult, std::string>
filter_permission_set_group(std::string_view text, const std::set<std::string>& keep,
                            bool filter_muting, bool filter_namespaced);

} // namespace quillmark::merging
