// Describing the bundle objects in both orgs and choosing the field that matches their records.
#include "bundle_transfer/transfer_schemas.h"

#include <fmt/format.h>

#include "bundle_transfer/transfer_records.h"

namespace quillmark::bundle_transfer {
// Objects load in kBundleObjects order, the target of each before its source, with a progress
// message before every describe. The first port error, or a target lacking an object, returns an
// error and no partial schemas.
std::expected<TransferSchemas, record_port::RecordPortError>
load_object_schemas(const record_port::RecordRestPort& port, std::string_view source_alias,
                    std::string_view target_alias, std::string_view source_label,
                    std::string_view target_label, const ProgressCallback& progress,
                    const concurrency::CancellationProbe& probe) {
  TransferSchemas schemas;
  for (const BundleObject object : kBundleObjects) {
    const std::string_view name = bundle_object_api_name(object);
    progress(fmt::format("the {} schema of {}", name, target_label));
    auto target = port.describe_object(target_alias, name, probe);
    if (!target.has_value()) {
      return std::unexpected(std::move(target.error()));
    }
    // The outer expected carries a port failure. An empty inner optional means the org has no such
    // object, which is fatal on the target side.
    if (!target->has_value()) {
      return std::unexpected(record_port::RecordPortFailed{
          fmt::format("The object {} does not exist in {}.", name, target_label)});
    }
    progress(fmt::format("the {} schema of {}", name, source_label));
    auto source = port.describe_object(source_alias, name, probe);
    if (!source.has_value()) {
      return std::unexpected(std::move(source.error()));
    }
    // A source without the object is not an error: it gets no source describe and no key field.
    // Even with both describes, choose_transfer_key_field may return none.
    if (source->has_value()) {
      if (std::optional<TransferKeyField> key =
              org_preparation::choose_transfer_key_field(**source, **target)) {
        schemas.key_fields.emplace(name, std::move(*key));
      }
      schemas.source.emplace(name, std::move(**source));
    }
    // The target describe is moved in last because the key choice above still reads **target.
    schemas.target.emplace(name, std::move(**target));
  }
  return schemas;
}

const cli::SObjectDescribe*
find_describe(const std::map<std::string, cli::SObjectDescribe, std::less<>>& side,
              std::string_view object) {
  const auto it = side.find(object);
  return it == side.end() ? nullptr : &it->second;
}

const TransferKeyField* find_key_field(const TransferSchemas& schemas, std::string_view object) {
  const auto it = schemas.key_fields.find(object);
  return it == schemas.key_fields.end() ? nullptr : &it->second;
}

// A null describe counts as lacking the field. The field name must match exactly.
bool describe_has_field(const cli::SObjectDescribe* describe, std::string_view field) {
  return describe != nullptr && describe->fields.contains(std::string(field));
}

} // namespace quillmark::bundle_transfer
