// The wire name of what a deployment does to a component: add it, update it or leave it.
#pragma once

#include <string_view>

#include "domain/comparison_row.h"

namespace quillmark::protocol {

// "ADD", "UPDATE" or "NO_CHANGE".
std::string_view change_kind_wire_name(domain::ChangeKind change);

} // namespace quillmark::protocol
