// The JSON object of one record to create or update in the target.
#pragma once

#include <optional>
#include <string>

#include "bundle_transfer/reference_data.h"
#include "bundle_transfer/transfer_records.h"
#include "bundle_transfer/transfer_schemas.h"
#include "bundle_transfer/transfer_steps.h"
#include "json/json.h"

namespace quillmark::bundle_transfer {

// Every value but `attributes` is a JSON string, numbers and dates included. A create carries
// the references and lookups that resolve; an update carries `id` and `fields` only. Both stamp
// the external-ID field with the source row's reversed Id where the target has that field.
json::Json
build_record_payloads(const TransferRecord& record, const revenue_documents::FieldMap& fields,
                      const std::optional<std::string>& target_id, const TargetIds& target_ids,
                      const TransferReferenceData& reference_data, const TransferSchemas& schemas,
                      const RecordsByNaturalKey& source_records);

} // namespace quillmark::bundle_transfer
