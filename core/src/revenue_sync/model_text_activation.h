// The model text (CML) of each version and the active version of a constraint model in the
// target, the steps after its tags.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "json/json.h"
#include "record_port/record_rest_port.h"
#include "revenue_documents/constraint_model_document.h"
#include "revenue_sync/transfer_ledger.h"

namespace quillmark::revenue_sync {

struct ModelTextResult {
  std::uint64_t written = 0;
  std::uint64_t unchanged = 0;
  std::vector<TransferIssue> refused;
};

struct TargetVersionRow {
  std::string id;
  std::string api_name;
  bool is_active = false;
};

struct ActivationResult {
  std::string text;
  // Cancellation was seen: no further model is attempted.
  bool stop_after = false;
};

// Fails only by cancellation, with its text.
std::expected<ModelTextResult, std::string>
transfer_model_text(const record_port::RecordRestPort& port, std::string_view alias,
                    std::string_view model_name,
                    const std::vector<revenue_documents::ConstraintModelVersion>& versions,
                    TransferLedger& ledger, const concurrency::CancellationProbe& probe);

// Never fails: every outcome is a sentence. The target's active version is switched off before
// the wanted one is switched on.
ActivationResult
activate_model_version(const record_port::RecordRestPort& port, std::string_view alias,
                       std::string_view model_name,
                       const std::vector<revenue_documents::ConstraintModelVersion>& versions,
                       TransferLedger& ledger, const concurrency::CancellationProbe& probe);

// (DeveloperName, Id), both trimmed and non-empty.
std::optional<std::pair<std::string, std::string>>
parse_definition_version_row(const json::Json& record);

std::optional<TargetVersionRow> parse_expression_set_version_row(const json::Json& record);

std::string activation_cancelled_text(const TargetVersionRow* current, std::string_view model_name);

} // namespace quillmark::revenue_sync
