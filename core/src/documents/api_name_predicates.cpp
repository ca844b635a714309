// Standard, local custom and managed API names told apart by their form.
#include "documents/api_name_predicates.h"

namespace quillmark::documents {
namespace {

// Shorter names cannot carry a custom suffix at all.
constexpr std::size_t kShortestCustomName = 3;
// "__mdt" alone is five bytes; anything shorter ending in "mdt" is not that suffix.
constexpr std::size_t kShortestMetadataTypeName = 5;

} // namespace

bool is_standard_api_name(std::string_view name) {
  if (name.size() < kShortestCustomName || is_namespaced_custom_name(name)) {
    return true;
  }
  if (name.ends_with("__c")) {
    return false;
  }
  if (name.size() >= kShortestMetadataTypeName && name.ends_with("__mdt")) {
    return false;
  }
  return !name.ends_with("__e");
}

bool is_local_custom_object_name(std::optional<std::string_view> name) {
  if (!name || name->size() < kShortestCustomName || !name->ends_with("__c")) {
    return false;
  }
  return !is_namespaced_custom_name(*name);
}

} // namespace quillmark::documents
