// How a deployment treats components that fail.
#pragma once

#include <cstdint>

namespace quillmark::domain {

enum class DeployMode : std::uint8_t {
  BEST_EFFORT = 0,
  VALIDATE_ONLY = 1,
  ALL_OR_NOTHING = 2,
};

} // namespace quillmark::domain
