// Building the composite-request body of one transfer record.
#include "bundle_transfer/record_payloads.h"

#include <nlohmann/json.hpp>

namespace quillmark::bundle_transfer {

// Builds the body in a fixed order: `attributes` with the object's API name, then `id` only for an
// update, then every mapped field in the map's order. For example, fields {Name, Code} with target
// Id "X" give attributes, id, Name, Code.
json::Json
build_record_payloads(const TransferRecord& record, const revenue_documents::FieldMap& fields,
                      const std::optional<std::string>& target_id, const TargetIds& target_ids,
                      const TransferReferenceData& reference_data, const TransferSchemas& schemas,
                      const RecordsByNaturalKey& source_records) {
  const std::string_view object = bundle_object_api_name(key_object(record.key));
  json::Json payload = json::Json::object();
  payload["attributes"] = json::Json::object({{"type", object}});
  if (target_id.has_value()) {
    payload["id"] = *target_id;
  }
  // Assigning an existing member keeps its first position, as the ordered object does.
  for (const auto& [field, value] : fields) {
    payload[field] = value;
  }
  // Only a create carries references and lookups. One that does not resolve in the target is left
  // out rather than sent empty.
  if (!target_id.has_value()) {
    for (const RecordReference& reference : record.references) {
      const auto resolved = target_ids.find(reference.target);
      if (resolved != target_ids.end()) {
        payload[reference.field] = resolved->second;
      }
    }
    for (const ReferenceLookup& lookup : record.lookups) {
      if (std::optional<std::string> id = resolve_lookup(lookup.target, reference_data)) {
        payload[lookup.field] = *id;
      }
    }
  }
  // The external-ID stamp needs the object's key to be of kind ExternalId and the target describe
  // to have that field. Otherwise the payload is returned as it is.
  const TransferKeyField* key_field = find_key_field(schemas, object);
  if (key_field == nullptr || key_field->kind != TransferKeyKind::ExternalId ||
      !describe_has_field(find_describe(schemas.target, object), key_field->field)) {
    return payload;
  }
  const auto source = source_records.find(record.key);
  if (source == source_records.end() || source->second.empty()) {
    return payload;
  }
  // The key is taken from the first source row only. If no key derives from its Id, the field
  // stays unset.
  if (std::optional<std::string> key = external_key_from_id(source->second.front().id)) {
    payload[key_field->field] = *key;
  }
  return payload;
}

} // namespace quillmark::bundle_transfer
