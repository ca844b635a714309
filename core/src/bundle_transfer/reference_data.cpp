// Reading the target's relationship types, selling models and price books by name.
#include "bundle_transfer/reference_data.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "record_port/record_texts.h"

namespace quillmark::bundle_transfer {
namespace {

// The order of `kQueries` below fixes the order of the progress calls. It also fixes which query's
// error ends a load that fails more than once.
enum class ReferenceObject { relationship_types, selling_models, price_books };

struct ReferenceQuery {
  ReferenceObject object;
  std::string_view progress;
  // Each progress text holds one `{}`, which is filled with the target's label.
  std::string_view soql;
};

constexpr ReferenceQuery kQueries[] = {
    {ReferenceObject::relationship_types, "ProductRelationshipType records of {}",
     "SELECT Id, Name FROM ProductRelationshipType"},
    {ReferenceObject::selling_models, "ProductSellingModel records of {}",
     "SELECT Id, Name FROM ProductSellingModel"},
    {ReferenceObject::price_books, "Pricebook2 records of {}",
     "SELECT Id, Name, IsStandard FROM Pricebook2"},
};

// Price books are reached after the switch, so every path returns a reference into `data`.
std::map<std::string, std::string>& names_of(TransferReferenceData& data, ReferenceObject object) {
  switch (object) {
  case ReferenceObject::relationship_types:
    return data.relationship_types;
  case ReferenceObject::selling_models:
    return data.selling_models;
  case ReferenceObject::price_books:
    break;
  }
  return data.price_books;
}

// A row without an Id adds nothing. Among price books, the first row whose IsStandard is a JSON
// boolean true becomes the standard one, and later rows cannot replace it. A name seen twice keeps
// the Id of the last row.
void add_row(TransferReferenceData& data, ReferenceObject object, const json::Json& row) {
  const std::optional<std::string> id = record_port::record_text(row, "Id");
  if (!id.has_value()) {
    return;
  }
  if (object == ReferenceObject::price_books && !data.standard_price_book_id.has_value()) {
    const json::Json* standard = json::find_member(row, "IsStandard");
    if (standard != nullptr && standard->is_boolean() && standard->get<bool>()) {
      data.standard_price_book_id = *id;
    }
  }
  if (std::optional<std::string> name = record_port::record_text(row, "Name")) {
    names_of(data, object).insert_or_assign(std::move(*name), *id);
  }
}

} // namespace

void ignore_progress(std::string_view) {}

std::expected<TransferReferenceData, record_port::RecordPortError>
load_target_reference_data(const record_port::RecordRestPort& port, std::string_view target_alias,
                           std::string_view target_label, const ProgressCallback& progress,
                           const concurrency::CancellationProbe& probe) {
  TransferReferenceData data;
  for (const ReferenceQuery& query : kQueries) {
    // `fmt::runtime` is needed because the template is a runtime `string_view`, not a checked
    // format string.
    progress(fmt::format(fmt::runtime(query.progress), target_label));
    auto rows = port.query_records(target_alias, query.soql, probe);
    // The first failing query returns its error, and rows already read by earlier queries are
    // discarded.
    if (!rows.has_value()) {
      return std::unexpected(std::move(rows.error()));
    }
    for (const json::Json& row : *rows) {
      add_row(data, query.object, row);
    }
  }
  return data;
}

} // namespace quillmark::bundle_transfer
