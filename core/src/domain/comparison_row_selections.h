// The parts of a row list that the compare run picks out, each in row order.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"

namespace quillmark::domain {

// The names of the rows of `type` (same tag, and same index for Generic and DataRecord).
std::vector<std::string> row_names_of_type(std::span<const ComparisonRow> rows,
                                           metadata_types::MetadataType type);

// The keys of the ConstraintModel rows that `recorded` holds, each key once.
template <typename Value>
std::vector<metadata_types::ComponentKey>
constraint_model_keys_in(std::span<const ComparisonRow> rows,
                         const std::map<metadata_types::ComponentKey, Value>& recorded) {
  std::vector<metadata_types::ComponentKey> keys;
  std::set<metadata_types::ComponentKey> seen;
  for (const ComparisonRow& row : rows) {
    if (row.type() == metadata_types::MetadataType::ConstraintModel &&
        recorded.contains(row.key()) && seen.insert(row.key()).second) {
      keys.push_back(row.key());
    }
  }
  return keys;
}

} // namespace quillmark::domain
