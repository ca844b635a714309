// Picks names out of a row list.
#include "domain/comparison_row_selections.h"

namespace quillmark::domain {

std::vector<std::string> row_names_of_type(std::span<const ComparisonRow> rows,
                                           metadata_types::MetadataType type) {
  std::vector<std::string> names;
  for (const ComparisonRow& row : rows) {
    if (row.type() == type) {
      names.push_back(row.name());
    }
  }
  return names;
}

} // namespace quillmark::domain
