// Layout element rows are named by their item key; whole-layout rows by the layout alone.
#include "comparison/layout_item_key.h"

namespace quillmark::comparison {

std::optional<metadata_types::LayoutItemKey>
build_layout_item_key(const domain::ComparisonRow& row) {
  if (row.type() != metadata_types::MetadataType::Layout) {
    return std::nullopt;
  }
  return metadata_types::parse_layout_item_key(row.name());
}

} // namespace quillmark::comparison
