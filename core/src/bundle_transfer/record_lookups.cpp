// The natural-key and key-value reads of the bundle record transfer.
#include "bundle_transfer/record_lookups.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cli/soql_literals.h"
#include "record_port/record_texts.h"
#include "text/white_space.h"

namespace quillmark::bundle_transfer {
namespace {

// IN-lists stay within what one SOQL text may carry.
constexpr std::size_t kValuesPerQuery = 200;

// match_column is the column the IN-list filters on. columns lists the columns row_key reads for
// the object, padded with empty views that end the list.
struct NaturalKeyColumns {
  std::string_view match_column;
  std::array<std::string_view, 4> columns;
};

// Indexed by static_cast of BundleObject, so the rows must follow that enum's order. Each row
// names the same columns that row_key reads for its object.
constexpr NaturalKeyColumns kNaturalKeyColumns[kBundleObjectCount] = {
    {"Code", {"Code"}},
    {"Name", {"Name"}},
    {"ParentProduct.Name", {"ParentProduct.Name", "Name"}},
    {"ParentProduct.Name",
     {"ParentProduct.Name", "ChildProduct.Name", "ChildProductClassification.Code",
      "ProductComponentGroup.Name"}},
    {"Product2.Name", {"Product2.Name", "ProductSellingModel.Name"}},
    {"Product2.Name",
     {"Product2.Name", "Pricebook2.Name", "ProductSellingModel.Name", "CurrencyIsoCode"}},
};

// A linear search keeps the SELECT list free of repeats and keeps columns in the order they were
// first added.
void append_missing(std::vector<std::string>& select, std::string_view name) {
  if (std::find(select.begin(), select.end(), name) == select.end()) {
    select.emplace_back(name);
  }
}

// Splits at the first dot only. "ParentProduct.Name" reads Name from the ParentProduct member of
// the row, while a name without a dot is read from the row itself.
std::optional<std::string> path_text(const json::Json& row, std::string_view path) {
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    return record_port::record_text(row, path);
  }
  return record_port::json_text_field(row, path.substr(0, dot), path.substr(dot + 1));
}

// None when a required part is missing.
std::optional<BundleRecordKey> row_key(BundleObject object, const json::Json& row) {
  const auto text = [&row](std::string_view path) { return path_text(row, path); };
  switch (object) {
  case BundleObject::ProductClassification:
    if (auto code = text("Code")) {
      return ClassificationKey{std::move(*code)};
    }
    return std::nullopt;
  case BundleObject::Product2:
    if (auto name = text("Name")) {
      return ProductKey{std::move(*name)};
    }
    return std::nullopt;
  case BundleObject::ProductComponentGroup: {
    auto product = text("ParentProduct.Name");
    auto group = text("Name");
    if (!product || !group) {
      return std::nullopt;
    }
    return GroupKey{std::move(*product), std::move(*group)};
  }
  case BundleObject::ProductRelatedComponent: {
    auto product = text("ParentProduct.Name");
    auto child = text("ChildProduct.Name");
    // A related component is keyed by its child product's name, or by the child classification's
    // code when it has no child product.
    if (!child) {
      child = text("ChildProductClassification.Code");
    }
    if (!product || !child) {
      return std::nullopt;
    }
    // The group name stays optional, so a component outside any group still gets a key.
    return RelatedComponentKey{std::move(*product), std::move(*child),
                               text("ProductComponentGroup.Name")};
  }
  case BundleObject::ProductSellingModelOption: {
    auto product = text("Product2.Name");
    auto selling_model = text("ProductSellingModel.Name");
    if (!product || !selling_model) {
      return std::nullopt;
    }
    return SellingModelOptionKey{std::move(*product), std::move(*selling_model)};
  }
  case BundleObject::PricebookEntry: {
    auto product = text("Product2.Name");
    auto price_book = text("Pricebook2.Name");
    if (!product || !price_book) {
      return std::nullopt;
    }
    // The selling model and currency stay optional parts of the key, while product and price book
    // are required.
    return PriceBookEntryKey{std::move(*product), std::move(*price_book),
                             text("ProductSellingModel.Name"), text("CurrencyIsoCode")};
  }
  }
  // Reached only for a value outside the enum's cases.
  return std::nullopt;
}

// The reference columns a target read selects: the reference fields of the object's records
// that the target knows, and the relationship of each that has one.
struct ReferenceColumns {
  std::vector<std::string> fields;
  std::vector<ReferencePair> pairs;
};

// Without a target describe, no reference column is selected. Fields the describe does not know
// are skipped. A known field without a relationship still gets its id column, but no relationship
// select.
ReferenceColumns reference_columns(const std::vector<TransferRecord>& records, BundleObject object,
                                   const cli::SObjectDescribe* describe) {
  ReferenceColumns columns;
  if (describe == nullptr) {
    return columns;
  }
  for (std::string& field : reference_fields_of_kind(records, object)) {
    if (!describe_has_field(describe, field)) {
      continue;
    }
    // The relationship is looked up before field is moved into columns.fields; swapping these two
    // lines would look up an empty name.
    if (std::optional<ReferencePair> pair = reference_relationship(*describe, field)) {
      columns.pairs.push_back(std::move(*pair));
    }
    columns.fields.push_back(std::move(field));
  }
  return columns;
}

void add_reference_columns(std::vector<std::string>& select, const ReferenceColumns& columns) {
  for (const std::string& field : columns.fields) {
    append_missing(select, field);
  }
  add_reference_select_fields(select, columns.pairs);
}

struct RowReading {
  std::vector<std::string> value_fields;
  const ReferenceColumns* references = nullptr;
};

// A field is stored only when json_scalar_field yields a value for it, so absent values are left
// out rather than stored as empty.
OrgRecord org_record(std::string id, const json::Json& row, const RowReading& reading) {
  OrgRecord record{.id = std::move(id)};
  for (const std::string& field : reading.value_fields) {
    if (std::optional<std::string> value = record_port::json_scalar_field(row, field)) {
      record.values.emplace(field, std::move(*value));
    }
  }
  if (reading.references != nullptr) {
    for (const std::string& field : reading.references->fields) {
      if (std::optional<std::string> value = record_port::json_scalar_field(row, field)) {
        record.reference_ids.emplace(field, std::move(*value));
      }
    }
    for (const ReferencePair& pair : reading.references->pairs) {
      // Dangling references are recorded by the id field name, the first member of the pair.
      if (is_dangling_reference(row, pair)) {
        record.dangling_references.push_back(pair.first);
      }
    }
  }
  return record;
}

std::vector<std::string> known_fields(const std::vector<std::string>& names,
                                      const cli::SObjectDescribe* describe) {
  std::vector<std::string> known;
  for (const std::string& name : names) {
    if (describe_has_field(describe, name)) {
      known.push_back(name);
    }
  }
  return known;
}

// Sends one query per chunk of at most 200 values and hands every row to `file_row`.
template <typename FileRow>
std::expected<void, record_port::RecordPortError>
query_in_chunks(const record_port::RecordRestPort& port, std::string_view alias,
                const std::vector<std::string>& select, std::string_view object,
                std::string_view match_column, const std::vector<std::string>& values,
                const concurrency::CancellationProbe& probe, FileRow file_row) {
  // The column list is joined once, and each chunk of at most 200 values becomes one quoted
  // IN-list. For example, 450 values give three queries of 200, 200 and 50, and no values give no
  // query. The first failed query ends the loop, after the rows of earlier chunks were already
  // filed.
  const std::string columns = fmt::format("{}", fmt::join(select, ", "));
  for (std::size_t start = 0; start < values.size(); start += kValuesPerQuery) {
    const std::size_t end = std::min(values.size(), start + kValuesPerQuery);
    const std::vector<std::string> chunk(values.begin() + static_cast<std::ptrdiff_t>(start),
                                         values.begin() + static_cast<std::ptrdiff_t>(end));
    const std::string soql = fmt::format("SELECT {} FROM {} WHERE {} IN ({})", columns, object,
                                         match_column, cli::soql_literal_list(chunk));
    auto rows = port.query_records(alias, soql, probe);
    if (!rows.has_value()) {
      return std::unexpected(std::move(rows.error()));
    }
    for (const json::Json& row : *rows) {
      file_row(row);
    }
  }
  return {};
}

} // namespace

// The set takes each field name once, in sorted order, so equal inputs give the same SELECT list.
std::vector<std::string> document_field_names(const std::vector<TransferRecord>& records,
                                              BundleObject object) {
  std::set<std::string> names;
  for (const TransferRecord& record : records) {
    if (key_object(record.key) == object) {
      for (const auto& [field, value] : record.fields) {
        names.insert(field);
      }
    }
  }
  return {names.begin(), names.end()};
}

std::optional<ReferencePair> reference_relationship(const cli::SObjectDescribe& describe,
                                                    std::string_view field) {
  // Only a field of type reference with a non-blank relationship name yields a pair. A missing
  // field or a reference without a relationship gives none.
  const auto it = describe.fields.find(std::string(field));
  if (it == describe.fields.end() || it->second.type != "reference" ||
      !it->second.relationshipName.has_value() || text::is_blank(*it->second.relationshipName)) {
    return std::nullopt;
  }
  return ReferencePair{it->second.name, *it->second.relationshipName};
}

// A reference is dangling when its id column holds a non-blank value but the relationship member
// came back as JSON null. A missing relationship member does not count.
bool is_dangling_reference(const json::Json& row, const ReferencePair& pair) {
  const std::optional<std::string> value = record_port::json_scalar_field(row, pair.first);
  if (!value.has_value() || text::is_blank(*value)) {
    return false;
  }
  const json::Json* related = json::find_member(row, pair.second);
  return related != nullptr && related->is_null();
}

std::expected<RecordsByNaturalKey, record_port::RecordPortError> fetch_records_by_natural_key(
    const record_port::RecordRestPort& port, std::string_view alias, std::string_view label,
    OrgSide side, const std::vector<TransferRecord>& records, const TransferSchemas& schemas,
    const ProgressCallback& progress, const concurrency::CancellationProbe& probe) {
  RecordsByNaturalKey found;
  for (const auto& [object, values] : collect_key_values_by_object(records)) {
    const std::string_view object_name = bundle_object_api_name(object);
    progress(fmt::format("{} records of {}", object_name, label));
    const cli::SObjectDescribe* describe =
        find_describe(side == OrgSide::target ? schemas.target : schemas.source, object_name);
    const TransferKeyField* key_field = find_key_field(schemas, object_name);

    // Id always comes first. The key field is added only when the describe knows it, and it is
    // never added twice when it is Id.
    std::vector<std::string> select{"Id"};
    if (key_field != nullptr && key_field->field != "Id" &&
        describe_has_field(describe, key_field->field)) {
      append_missing(select, key_field->field);
    }
    RowReading reading{.value_fields = document_field_names(records, object)};
    for (const std::string& name : known_fields(reading.value_fields, describe)) {
      append_missing(select, name);
    }
    const NaturalKeyColumns& natural = kNaturalKeyColumns[static_cast<std::size_t>(object)];
    for (const std::string_view column : natural.columns) {
      if (column.empty()) {
        break;
      }
      // Dotted relationship paths are added without a describe check. A plain column is added only
      // when the describe knows it.
      if (column.find('.') != std::string_view::npos || describe_has_field(describe, column)) {
        append_missing(select, column);
      }
    }
    ReferenceColumns references;
    // Only target rows carry reference ids and dangling flags. references outlives reading's
    // pointer because the row lambda runs within this iteration.
    if (side == OrgSide::target) {
      references = reference_columns(records, object, describe);
      add_reference_columns(select, references);
      reading.references = &references;
    }

    auto read = query_in_chunks(port, alias, select, object_name, natural.match_column, values,
                                probe, [&](const json::Json& row) {
                                  std::optional<BundleRecordKey> key = row_key(object, row);
                                  std::optional<std::string> id =
                                      record_port::record_text(row, "Id");
                                  // Rows lacking a natural key or an Id are dropped without
                                  // notice.
                                  if (!key.has_value() || !id.has_value()) {
                                    return;
                                  }
                                  OrgRecord record = org_record(std::move(*id), row, reading);
                                  if (key_field != nullptr) {
                                    record.key_value =
                                        record_port::json_scalar_field(row, key_field->field);
                                  }
                                  // Several rows can share one natural key, so each key maps to a
                                  // list of records.
                                  found[std::move(*key)].push_back(std::move(record));
                                });
    if (!read.has_value()) {
      return std::unexpected(std::move(read.error()));
    }
  }
  return found;
}

std::expected<RecordsByKeyValue, record_port::RecordPortError> fetch_target_records_by_key(
    const record_port::RecordRestPort& port, std::string_view target_alias,
    std::string_view target_label, const std::vector<TransferRecord>& records,
    const TransferSchemas& schemas, const KeyValuesByObject& key_values,
    const ProgressCallback& progress, const concurrency::CancellationProbe& probe) {
  RecordsByKeyValue found;
  for (const auto& [object, first_texts] : collect_key_values_by_object(records)) {
    const std::string_view object_name = bundle_object_api_name(object);
    progress(fmt::format("{} records of {} by key", object_name, target_label));
    const auto wanted = key_values.find(object);
    const TransferKeyField* key_field = find_key_field(schemas, object_name);
    const cli::SObjectDescribe* describe = find_describe(schemas.target, object_name);
    // An object is skipped when no key values were collected for it, when it has no key field, or
    // when the target does not know that field.
    if (wanted == key_values.end() || wanted->second.empty() || key_field == nullptr ||
        !describe_has_field(describe, key_field->field)) {
      continue;
    }
    std::vector<std::string> select{"Id"};
    append_missing(select, key_field->field);
    RowReading reading{.value_fields =
                           known_fields(document_field_names(records, object), describe)};
    for (const std::string& name : reading.value_fields) {
      append_missing(select, name);
    }
    const ReferenceColumns references = reference_columns(records, object, describe);
    add_reference_columns(select, references);
    reading.references = &references;

    // The key values are copied into a vector so query_in_chunks can slice them into chunks of
    // 200.
    const std::vector<std::string> values(wanted->second.begin(), wanted->second.end());
    auto read = query_in_chunks(
        port, target_alias, select, object_name, key_field->field, values, probe,
        [&](const json::Json& row) {
          std::optional<std::string> id = record_port::record_text(row, "Id");
          std::optional<std::string> value = record_port::json_scalar_field(row, key_field->field);
          if (!id.has_value() || !value.has_value()) {
            return;
          }
          OrgRecord record = org_record(std::move(*id), row, reading);
          record.key_value = value;
          // Rows are filed under the object name, the key field and the row's own key value, which
          // the query matched against the wanted values.
          found[KeyValueSlot{std::string(object_name), key_field->field, std::move(*value)}]
              .push_back(std::move(record));
        });
    if (!read.has_value()) {
      return std::unexpected(std::move(read.error()));
    }
  }
  return found;
}

} // namespace quillmark::bundle_transfer
