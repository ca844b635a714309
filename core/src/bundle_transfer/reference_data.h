// The target records a bundle refers to but the transfer never creates: relationship types,
// selling models and price books, read once by name.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer {

// Told the subject of each read before it starts; the health check counts its steps with it.
using ProgressCallback = std::function<void(std::string_view)>;

// The transfer reports its own progress per step and ignores the reads' subjects.
void ignore_progress(std::string_view text);

// Names and Ids trimmed; names case-sensitive.
struct TransferReferenceData {
  std::optional<std::string> standard_price_book_id;
  std::map<std::string, std::string> relationship_types;
  std::map<std::string, std::string> selling_models;
  // Standard and other price books alike.
  std::map<std::string, std::string> price_books;
  friend bool operator==(const TransferReferenceData&, const TransferReferenceData&) = default;
};

// Three queries; the first failing one ends the load with its error.
std::expected<TransferReferenceData, record_port::RecordPortError>
load_target_reference_data(const record_port::RecordRestPort& port, std::string_view target_alias,
                           std::string_view target_label, const ProgressCallback& progress,
                           const concurrency::CancellationProbe& probe);

} // namespace quillmark::bundle_transfer
