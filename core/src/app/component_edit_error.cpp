// The sentences of refused component edits.
#include "app/component_edit_error.h"

#include <fmt/format.h>

namespace quillmark::app {

std::string component_edit_error_text(const ComponentEditError& error) {
  // Each fixed kind has its own sentence; TooLong puts error.limit into its sentence and NoContent
  // puts error.text, so a limit of 100000 reads "longer than 100000 characters".
  switch (error.kind) {
  case ComponentEditErrorKind::NotInComparison:
    return "The requested component is not part of the active comparison.";
  case ComponentEditErrorKind::NotWholeDocument:
    return "Only a metadata document that belongs entirely to this row can be edited.";
  case ComponentEditErrorKind::NotDeployable:
    return "This row is not deployable, so its document cannot be edited.";
  case ComponentEditErrorKind::TooLong:
    return fmt::format("The edited document is longer than {} characters.", error.limit);
  case ComponentEditErrorKind::UnsafeName:
    return "The component name does not render a safe file path.";
  case ComponentEditErrorKind::NoContent:
    return fmt::format("The edited component {} carries no content to replace.", error.text);
  case ComponentEditErrorKind::SessionClosed:
    return "The comparison session has been closed; the workspace has been removed.";
  case ComponentEditErrorKind::Other:
    break;
  }
  // Reached for Other, and for any value outside the listed kinds, so that the caller's own text
  // is shown unchanged.
  return error.text;
}

} // namespace quillmark::app
