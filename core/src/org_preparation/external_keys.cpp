// The shared key rules: reversed Ids, the shared-field rule, the transfer key and the coverage
// walk.
#include "org_preparation/external_keys.h"

#include <algorithm>
#include <set>
#include <vector>

#include "metadata_types/data_registry.h"
#include "text/utf8.h"

namespace quillmark::org_preparation {
namespace {

bool has_own_field(const cli::SObjectDescribe& describe) {
  return describe.fields.contains(std::string(kExternalIdFieldName));
}

bool is_key_candidate(const cli::SObjectField& field) {
  return field.externalId && field.custom && field.name != kExternalIdFieldName;
}

bool has_composite_key(std::string_view object) {
  const auto index = metadata_types::find_data_record_type(object);
  return index && std::holds_alternative<metadata_types::CompositeKey>(
                      metadata_types::data_registry_entry(*index).key);
}

const std::set<std::string>& key_fields_of(const cli::ExternalKeyFieldListing& listing,
                                           const std::string& object) {
  static const std::set<std::string> kNone; // immutable after first use; safe to share
  const auto found = listing.external_keys.find(object);
  return found == listing.external_keys.end() ? kNone : found->second;
}

} // namespace

std::string reverse_text(std::string_view text) {
  // Cut into whole sequences first, so a multi-byte character keeps its bytes in order.
  std::vector<std::string_view> units;
  while (!text.empty()) {
    const std::size_t length = std::max<std::size_t>(text::decode_scalar(text).length, 1);
    units.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  std::string reversed;
  for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
    reversed.append(*unit);
  }
  return reversed;
}

std::optional<std::string> shared_external_id_field(const cli::SObjectDescribe& source,
                                                    const cli::SObjectDescribe& target) {
  // The field map is ordered by name in byte order, so the first hit is the rule's answer.
  for (const auto& [name, field] : source.fields) {
    if (!is_key_candidate(field)) {
      continue;
    }
    const auto other = target.fields.find(name);
    if (other != target.fields.end() && is_key_candidate(other->second)) {
      return name;
    }
  }
  return std::nullopt;
}

std::optional<TransferKeyField> choose_transfer_key_field(const cli::SObjectDescribe& source,
                                                          const cli::SObjectDescribe& target) {
  if (has_composite_key(source.name) || has_composite_key(target.name)) {
    return std::nullopt;
  }
  if (has_own_field(source) || has_own_field(target)) {
    return TransferKeyField{std::string(kExternalIdFieldName), TransferKeyKind::ExternalId};
  }
  if (auto shared = shared_external_id_field(source, target)) {
    return TransferKeyField{std::move(*shared), TransferKeyKind::MatchingField};
  }
  return std::nullopt;
}

ExternalKeyVerdict check_external_id_coverage(const cli::ExternalKeyFieldListing& source,
                                              const cli::ExternalKeyFieldListing& target) {
  const std::string own_field(kExternalIdFieldName);
  // The registry table is already in byte order of the object names.
  for (const metadata_types::DataRegistryEntry& entry : metadata_types::data_registry()) {
    const std::string object(entry.object_api_name);
    if (!source.objects.contains(object) || !target.objects.contains(object)) {
      continue;
    }
    const std::set<std::string>& source_keys = key_fields_of(source, object);
    const std::set<std::string>& target_keys = key_fields_of(target, object);
    const bool source_has = source_keys.contains(own_field);
    const bool target_has = target_keys.contains(own_field);
    if (source_has || target_has) {
      if (source_has && target_has) {
        continue;
      }
      return ExternalKeyVerdict::NotCovered;
    }
    if (!std::ranges::any_of(target_keys,
                             [&](const std::string& name) { return source_keys.contains(name); })) {
      return ExternalKeyVerdict::NotCovered;
    }
  }
  return ExternalKeyVerdict::Covered;
}

} // namespace quillmark::org_preparation
