// The describes of the six bundle objects in both orgs and the field that matches a source
// record with its copy in the target.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "bundle_transfer/reference_data.h"
#include "cli/describe.h"
#include "concurrency/cancellation_probe.h"
#include "org_preparation/external_keys.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer {

// How a source record is found again in the target: the external-ID field the org preparation
// fills (stamped on every record the transfer writes), or another custom external-ID field both
// orgs share (used for matching only).
using org_preparation::TransferKeyField;
using org_preparation::TransferKeyKind;

// Built once per transfer or health check and only read afterwards; keyed by object API name.
struct TransferSchemas {
  // All six objects once loading succeeded.
  std::map<std::string, cli::SObjectDescribe, std::less<>> target;
  // Only the objects the source org knows.
  std::map<std::string, cli::SObjectDescribe, std::less<>> source;
  // Only objects both orgs know and for which a key field exists.
  std::map<std::string, TransferKeyField, std::less<>> key_fields;
};

// Describes the six objects in both orgs, the target side of each before its source side, and
// chooses each object's key field. An object the target lacks ends the load; one the source
// lacks only gets no key field.
std::expected<TransferSchemas, record_port::RecordPortError>
load_object_schemas(const record_port::RecordRestPort& port, std::string_view source_alias,
                    std::string_view target_alias, std::string_view source_label,
                    std::string_view target_label, const ProgressCallback& progress,
                    const concurrency::CancellationProbe& probe);

// The describe of `object` on one side, or null.
const cli::SObjectDescribe*
find_describe(const std::map<std::string, cli::SObjectDescribe, std::less<>>& side,
              std::string_view object);

const TransferKeyField* find_key_field(const TransferSchemas& schemas, std::string_view object);

bool describe_has_field(const cli::SObjectDescribe* describe, std::string_view field);

} // namespace quillmark::bundle_transfer
