// How a deployment transfers field-level security and the other permission grants.
#pragma once

#include <cstdint>

namespace quillmark::domain {

enum class FlsMode : std::uint8_t {
  // Nothing is transferred.
  NONE = 0,
  // The target keeps its access and gains the source's.
  ADDITIVE = 1,
  // The target's access is replaced by the source's.
  ALL = 2,
};

} // namespace quillmark::domain
