// The coverage walk over the Revenue Cloud registry.
#include "app/external_key_coverage.h"

#include <algorithm>
#include <string>

#include "metadata_types/data_registry.h"

namespace quillmark::app {
namespace {

const std::set<std::string>& key_fields(const cli::ExternalKeyFieldListing& listing,
                                        const std::string& object) {
  // A reference is returned, so the empty fallback must outlive the call; an object without a key
  // entry counts as having no key fields.
  static const std::set<std::string> kNone; // immutable after first use; safe to share
  auto found = listing.external_keys.find(object);
  return found == listing.external_keys.end() ? kNone : found->second;
}

bool object_covered(const std::set<std::string>& source_keys,
                    const std::set<std::string>& target_keys) {
  const std::string field(kExternalIdFieldName);
  const bool source_has = source_keys.contains(field);
  const bool target_has = target_keys.contains(field);
  // When either side has the preparation field, both must have it; a shared other key does not
  // help then. Otherwise any key field name present in both covers the object, and two empty sets
  // do not.
  if (source_has || target_has) {
    return source_has && target_has;
  }
  return std::ranges::any_of(target_keys,
                             [&](const std::string& name) { return source_keys.contains(name); });
}

} // namespace

bool external_keys_cover_registry(const cli::ExternalKeyFieldListing& source,
                                  const cli::ExternalKeyFieldListing& target) {
  for (const metadata_types::DataRegistryEntry& entry : metadata_types::data_registry()) {
    const std::string object(entry.object_api_name);
    // An object missing from either org's listing is skipped and never blocks coverage; a registry
    // with no object known to both yields true.
    if (!source.objects.contains(object) || !target.objects.contains(object)) {
      continue;
    }
    if (!object_covered(key_fields(source, object), key_fields(target, object))) {
      return false;
    }
  }
  return true;
}

} // namespace quillmark::app
