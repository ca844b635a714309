// Why an edit of a component body in a comparison session was refused, with its sentence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmark::comparison {

enum class ComponentEditErrorKind : std::uint8_t {
  NotInComparison,
  NotWholeDocument,
  NotDeployable,
  // `limit` holds the longest accepted body in characters (Unicode scalar values).
  TooLong,
  UnsafeName,
  // `text` holds the component's name.
  NoContent,
  SessionClosed,
  // A file-system failure; `text` holds its whole sentence.
  Other,
};

struct ComponentEditError {
  ComponentEditErrorKind kind;
  std::size_t limit = 0;
  std::string text{};

  friend bool operator==(const ComponentEditError&, const ComponentEditError&) = default;
};

std::string component_edit_error_text(const ComponentEditError& error);

} // namespace quillmark::comparison
