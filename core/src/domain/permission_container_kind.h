// The two kinds of component that hold permission grants.
#pragma once

#include <cstdint>

namespace quillmark::domain {

// Permission sets order before profiles.
enum class PermissionContainerKind : std::uint8_t {
  PermissionSet = 0,
  Profile = 1,
};

} // namespace quillmark::domain
