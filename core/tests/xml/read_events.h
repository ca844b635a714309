// Test helper: every event of a text, or the first error. Namespace URIs written with references
// live in the reader and are gone when this returns; tests of those keep their own reader.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "xml/pull_reader.h"

namespace quillmark::xml::testing {

inline std::expected<std::vector<Event>, Error> read_events(std::string_view text) {
  PullReader reader(text);
  std::vector<Event> events;
  while (true) {
    auto event = reader.next();
    if (!event) {
      return std::unexpected(event.error());
    }
    if (!*event) {
      return events;
    }
    events.push_back(**event);
  }
}

} // namespace quillmark::xml::testing
