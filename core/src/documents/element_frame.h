// One open element as the readers that keep a stack of them remember it.
#pragma once

#include <string>
#include <string_view>

#include "xml/event.h"

namespace quillmark::documents {

// The part of the element's name after its first colon (the whole name without one), bytes that
// are not UTF-8 replaced by U+FFFD.
std::string element_local_name(const xml::Event& element);

struct ElementFrame {
  std::string local_name;
  bool in_metadata_namespace = false;

  static ElementFrame of(const xml::Event& element);

  // The element is `name` in the Metadata API namespace.
  bool is(std::string_view name) const { return in_metadata_namespace && local_name == name; }
};

} // namespace quillmark::documents
