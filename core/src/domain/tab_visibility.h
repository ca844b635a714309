// The access level a permission container gives to a tab.
#pragma once

#include <cstdint>

namespace quillmark::domain {

// Ordered: a higher level grants more. Documents spell the levels by container kind
// (permission sets: None, Available, Visible; profiles: Hidden, DefaultOff, DefaultOn).
enum class TabVisibility : std::uint8_t {
  NotAvailable = 0,
  Available = 1,
  Visible = 2,
};

} // namespace quillmark::domain
