// The customizable objects of an org, from its EntityDefinition records.
#include "cli/catalogs/object_catalog.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/catalogs/catalog_reading.h"
#include "cli/cli_envelope.h"
#include "metadata_types/name_rules.h"

namespace quillmark::cli::catalogs {
namespace {

using json::Json;

// The query already filters on IsCustomizable, yet each record's flag is still read and checked
// below.
constexpr std::string_view kQuery =
    "SELECT QualifiedApiName, Label, NamespacePrefix, IsCustomizable FROM EntityDefinition "
    "WHERE IsCustomizable = true ORDER BY QualifiedApiName";

// One checked EntityDefinition record; its label and namespace prefix may be null.
struct ObjectRecord {
  std::string api_name;
  std::optional<std::string> label;
  std::optional<std::string> namespace_prefix;
  bool customizable = false;
};

// Members are read in a fixed order and the first failure is returned, so the detail names the
// first bad member.
std::expected<ObjectRecord, std::string> read_record(const Json& record, const std::string& path) {
  if (!record.is_object()) {
    return std::unexpected(entry_detail(path, "entry is not an object"));
  }
  ObjectRecord out;
  auto api_name = read_non_blank_text(record, path, "QualifiedApiName");
  if (!api_name) {
    return std::unexpected(std::move(api_name.error()));
  }
  out.api_name = std::move(*api_name);
  // Label and NamespacePrefix must appear in the record even when they are null. A record that
  // leaves either out fails.
  auto label = read_present_text_or_null(record, path, "Label");
  if (!label) {
    return std::unexpected(std::move(label.error()));
  }
  out.label = std::move(*label);
  auto prefix = read_present_text_or_null(record, path, "NamespacePrefix");
  if (!prefix) {
    return std::unexpected(std::move(prefix.error()));
  }
  out.namespace_prefix = std::move(*prefix);
  auto customizable = read_boolean(record, path, "IsCustomizable");
  if (!customizable) {
    return std::unexpected(std::move(customizable.error()));
  }
  out.customizable = *customizable;
  return out;
}

} // namespace

std::expected<std::vector<ListedComponent>, CliCommandError>
list_customizable_objects(const CatalogContext& context, std::string_view alias,
                          const concurrency::CancellationProbe& probe) {
  if (is_blank(alias)) {
    throw std::logic_error("Source alias must not be blank");
  }
  const auto invalid = [](std::string_view detail) {
    return std::unexpected(invalid_cli_response(kObjectCatalogLabel, kObjectCatalogHint, detail));
  };
  auto answer =
      run_record_query(context, kQuery, alias, kObjectCatalogLabel, kObjectCatalogHint, probe);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  const Json* records = answer->records;
  std::vector<ObjectRecord> read;
  // Every record is checked before any is filtered out, so a malformed record fails the listing
  // even if it is not customizable.
  read.reserve(records->size());
  for (std::size_t index = 0; index < records->size(); ++index) {
    auto record = read_record((*records)[index], entry_path("result.records", index));
    if (!record) {
      return invalid(record.error());
    }
    read.push_back(std::move(*record));
  }
  std::vector<ListedComponent> objects;
  for (ObjectRecord& record : read) {
    // Records whose flag is false are dropped here, whatever the query filtered.
    if (!record.customizable) {
      continue;
    }
    // A null or blank prefix does not settle the question: a name that passes
    // `is_namespaced_custom_name` still makes the object `Namespaced`.
    const bool namespaced = is_non_blank(record.namespace_prefix) ||
                            metadata_types::is_namespaced_custom_name(record.api_name);
    // A null or blank label falls back to a copy of the API name. The copy is made here, before
    // the API name is moved on the next line.
    std::string label = is_non_blank(record.label) ? std::move(*record.label) : record.api_name;
    objects.push_back({std::move(record.api_name), std::move(label),
                       namespaced ? ComponentOrigin::Namespaced : ComponentOrigin::Own});
  }
  return objects;
}

} // namespace quillmark::cli::catalogs
