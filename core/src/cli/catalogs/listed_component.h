// One component an org listing offers for selection.
#pragma once

#include <cstdint>
#include <string>

namespace quillmark::cli::catalogs {

enum class ComponentOrigin : std::uint8_t {
  // The org's own component, or a standard one.
  Own = 0,
  // Belongs to a package namespace.
  Namespaced = 1,
  // A standard tab from the org's tab definitions.
  StandardTab = 2,
};

struct ListedComponent {
  // As the org wrote it; never blank.
  std::string api_name;
  // What the selection screen shows; the API name when the org gives no label.
  std::string label;
  ComponentOrigin origin = ComponentOrigin::Own;

  friend bool operator==(const ListedComponent&, const ListedComponent&) = default;
};

} // namespace quillmark::cli::catalogs
