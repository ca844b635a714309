// Layout element rows are named by their item key; whole-layout rows by the layout alone.
#include "deploy_run/layout_item_key.h"

namespace quillmark::deploy_run {

std::optional<metadata_types::LayoutItemKey>
build_layout_item_key(const domain::ComparisonRow& row) {
  if (row.type() != metadata_types::MetadataType::Layout) {
    return std::nullopt;
  }
  return metadata_types::parse_layout_item_key(row.name());
}

} // namespace quillmark::deploy_run
