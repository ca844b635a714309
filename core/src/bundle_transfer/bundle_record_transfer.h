// Writing the records of the selected product bundles into the target org: everything is read
// first, then records are decided and sent parents first in batches of at most 200, and each
// bundle gets one result row.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "bundle_transfer/reference_data.h"
#include "bundle_transfer/transfer_records.h"
#include "bundle_transfer/transfer_report.h"
#include "bundle_transfer/transfer_schemas.h"
#include "bundle_transfer/transfer_steps.h"
#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer {

struct BundleTransferRequest {
  std::string source_alias;
  std::string target_alias;
  // Display labels, used only in texts.
  std::string source_label;
  std::string target_label;
  // Bundle name to its product-bundle document; the order of the result rows.
  BundleDocuments documents;
  // The REST API version of the comparison; the server builds its port with it.
  std::string api_version;
};

using BundleTransferReport = std::vector<BundleTransferRow>;

// Everything a transfer reads before its first write; the health check reads the same.
struct TransferReads {
  TransferSchemas schemas;
  TransferReferenceData reference_data;
  RecordsByNaturalKey source_records;
  RecordsByNaturalKey target_records;
  TargetKeyIndex key_index;
};

// Describes, reference data, both orgs' rows by natural key, then the target's rows by key
// value; the first failure ends the reads.
std::expected<TransferReads, record_port::RecordPortError>
read_transfer_inputs(const record_port::RecordRestPort& port, const BundleTransferRequest& request,
                     const std::vector<TransferRecord>& records, const ProgressCallback& progress,
                     const concurrency::CancellationProbe& probe);

// Fails only when a read fails or the run is cancelled; a batch or record the target refuses
// becomes part of the report. Batches already sent stay applied whatever happens later.
std::expected<BundleTransferReport, record_port::RecordPortError>
transfer_bundle_records(const record_port::RecordRestPort& port,
                        const BundleTransferRequest& request, const ProgressCallback& progress,
                        const concurrency::CancellationProbe& probe);

} // namespace quillmark::bundle_transfer
