// Transfers deployed constraint models into the target model by model: tags, model text and
// the active version, with one plain message per model. Only cancellation stops the models
// after it; changes already made in the target stay.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"
#include "revenue_sync/transfer_ledger.h"

namespace quillmark::revenue_sync {

struct ModelTransferOutcome {
  std::string model_name;
  std::string message;
  bool succeeded = false;
  friend bool operator==(const ModelTransferOutcome&, const ModelTransferOutcome&) = default;
};

struct ModelPartsOutcome {
  ModelTransferOutcome outcome;
  bool stop_after = false;
};

using ModelProgress = std::function<void(std::string_view model_name)>;

// Models by name (byte order) to their constraint-model document texts. Never fails.
std::vector<ModelTransferOutcome>
transfer_constraint_model(const record_port::RecordRestPort& port, std::string_view alias,
                          const std::map<std::string, std::string>& models,
                          const ModelProgress& progress,
                          const concurrency::CancellationProbe& probe);

// One model; the error is a cancellation text.
std::expected<ModelPartsOutcome, std::string>
transfer_model_parts(const record_port::RecordRestPort& port, std::string_view alias,
                     std::string_view model_name, std::string_view document_text,
                     const concurrency::CancellationProbe& probe);

// The first 10 issues as "{} → {}" joined with "; ", then "; and {} more".
std::string format_issue_list(const std::vector<TransferIssue>& issues);

} // namespace quillmark::revenue_sync
