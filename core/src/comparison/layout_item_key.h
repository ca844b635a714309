// Which page layout element a Layout comparison row stands for, when it stands for one.
#pragma once

#include <optional>

#include "domain/comparison_row.h"
#include "metadata_types/name_rules.h"

namespace quillmark::comparison {

// None for a row of another type and for a row that stands for a whole layout.
std::optional<metadata_types::LayoutItemKey>
build_layout_item_key(const domain::ComparisonRow& row);

} // namespace quillmark::comparison
