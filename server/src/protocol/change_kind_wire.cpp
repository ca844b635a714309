// The wire name of what a deployment does to a component: add it, update it or leave it.
#include "protocol/change_kind_wire.h"

#include <array>
#include <cstddef>

namespace quillmark::protocol {
namespace {

// Indexed by the enumeration's fixed byte values.
constexpr std::array<std::string_view, 3> kChangeKindWireNames{"ADD", "UPDATE", "NO_CHANGE"};

} // namespace

std::string_view change_kind_wire_name(domain::ChangeKind change) {
  return kChangeKindWireNames.at(static_cast<std::size_t>(change));
}

} // namespace quillmark::protocol
