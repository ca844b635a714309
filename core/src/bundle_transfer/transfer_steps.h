// The small pure functions the record transfer and the target health check share: key labels,
// the order of sending, unmet dependencies, the values the org reads ask for, and the index of
// target rows by key value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bundle_transfer/reference_data.h"
#include "bundle_transfer/transfer_records.h"
#include "bundle_transfer/transfer_schemas.h"

namespace quillmark::bundle_transfer {

// "ProductRelatedComponent Wheel in group Parts of Bike" and the like.
std::string record_key_label(const BundleRecordKey& key);

// The records of one object at one depth, in list order; the records stay the caller's.
struct TransferStep {
  BundleObject object = BundleObject::ProductClassification;
  std::uint64_t depth = 0;
  std::vector<std::reference_wrapper<const TransferRecord>> records;
};

// Ordered by object, then depth, so parents are written before their children.
std::vector<TransferStep> group_transfer_steps(const std::vector<TransferRecord>& records);

// The target Id of every record whose target copy is known so far.
using TargetIds = std::map<BundleRecordKey, std::string>;

// A referenced transfer record the target has no copy of, or reference data it lacks.
using UnmetDependency = std::variant<BundleRecordKey, LookupTarget>;

// References first, then lookups, each in list order; names compare exactly.
std::optional<UnmetDependency> find_unmet_dependency(const TransferRecord& record,
                                                     const TargetIds& target_ids,
                                                     const TransferReferenceData& reference_data);

std::string describe_missing_dependency(const UnmetDependency& dependency);

// The target Id a lookup resolves to, if the target has it.
std::optional<std::string> resolve_lookup(const LookupTarget& target,
                                          const TransferReferenceData& reference_data);

// Per object present, the sorted distinct first key texts of its records.
std::vector<std::pair<BundleObject, std::vector<std::string>>>
collect_key_values_by_object(const std::vector<TransferRecord>& records);

// The reference and lookup fields of the object's records, sorted, without duplicates.
std::vector<std::string> reference_fields_of_kind(const std::vector<TransferRecord>& records,
                                                  BundleObject object);

// A reference field and its relationship name, such as ParentProductId and ParentProduct.
using ReferencePair = std::pair<std::string, std::string>;

// Appends each field and "<relationship>.Id" unless the list already holds it.
void add_reference_select_fields(std::vector<std::string>& select,
                                 const std::vector<ReferencePair>& pairs);

// The value the external-ID field holds for a record copied from the row with this Id: the Id
// reversed, for an 18-character Id only.
std::optional<std::string> external_key_from_id(std::string_view record_id);

using KeyValuesByObject = std::map<BundleObject, std::set<std::string>>;

// The key values under which the source's copies may already exist in the target.
KeyValuesByObject collect_source_key_values(const TransferSchemas& schemas,
                                            const RecordsByNaturalKey& source_records);

// Target rows by (object, key field, key value); no two rows of one entry share an Id.
using TargetKeyIndex = RecordsByKeyValue;

TargetKeyIndex index_target_records_by_key(const RecordsByNaturalKey& target_records,
                                           const TransferSchemas& schemas);

void merge_target_key_index(TargetKeyIndex& index, const RecordsByKeyValue& by_key_value);

} // namespace quillmark::bundle_transfer
