// Reading the rows that already exist: by natural key in either org, and by key value in the
// target.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_transfer/reference_data.h"
#include "bundle_transfer/transfer_records.h"
#include "bundle_transfer/transfer_schemas.h"
#include "bundle_transfer/transfer_steps.h"
#include "cli/describe.h"
#include "json/json.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer {

enum class OrgSide : std::uint8_t { source, target };

// Sorted distinct names of the document fields of the object's records.
std::vector<std::string> document_field_names(const std::vector<TransferRecord>& records,
                                              BundleObject object);

// The field as the describe spells it with its relationship name, when the field is a
// reference with a relationship name.
std::optional<ReferencePair> reference_relationship(const cli::SObjectDescribe& describe,
                                                    std::string_view field);

// The field holds an Id while the related record reads as null: the row points at a record the
// org no longer has (or cannot show).
bool is_dangling_reference(const json::Json& row, const ReferencePair& pair);

// Every row of the objects of `records` whose natural key could match one of them, on one side;
// rows without an Id or a required key part are dropped.
std::expected<RecordsByNaturalKey, record_port::RecordPortError> fetch_records_by_natural_key(
    const record_port::RecordRestPort& port, std::string_view alias, std::string_view label,
    OrgSide side, const std::vector<TransferRecord>& records, const TransferSchemas& schemas,
    const ProgressCallback& progress, const concurrency::CancellationProbe& probe);

// Target rows whose key field holds one of `key_values`.
std::expected<RecordsByKeyValue, record_port::RecordPortError> fetch_target_records_by_key(
    const record_port::RecordRestPort& port, std::string_view target_alias,
    std::string_view target_label, const std::vector<TransferRecord>& records,
    const TransferSchemas& schemas, const KeyValuesByObject& key_values,
    const ProgressCallback& progress, const concurrency::CancellationProbe& probe);

} // namespace quillmark::bundle_transfer
