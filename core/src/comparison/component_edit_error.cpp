// The sentences of refused component edits.
#include "comparison/component_edit_error.h"

#include <fmt/format.h>

#include "domain/row_repository_path.h"

namespace quillmark::comparison {

std::string component_edit_error_text(const ComponentEditError& error) {
  // Three kinds reuse the repository-path refusal sentences, so an edit refusal reads the same as
  // the matching path refusal. TooLong fills in `limit`, and NoContent puts the component name
  // from `text` into its sentence.
  switch (error.kind) {
  case ComponentEditErrorKind::NotInComparison:
    return "The requested component is not part of the active comparison.";
  case ComponentEditErrorKind::NotWholeDocument:
    return std::string(
        domain::repository_path_refusal_message(domain::RepositoryPathRefusal::NotSingleDocument));
  case ComponentEditErrorKind::NotDeployable:
    return std::string(
        domain::repository_path_refusal_message(domain::RepositoryPathRefusal::NotDeployable));
  case ComponentEditErrorKind::TooLong:
    return fmt::format("The edited document is longer than {} characters.", error.limit);
  case ComponentEditErrorKind::UnsafeName:
    return std::string(
        domain::repository_path_refusal_message(domain::RepositoryPathRefusal::UnsafePath));
  case ComponentEditErrorKind::NoContent:
    return fmt::format("The edited component {} carries no content to replace.", error.text);
  case ComponentEditErrorKind::SessionClosed:
    return "The comparison session has been closed; the workspace has been removed.";
  // Other, and any value outside the enum, return the stored text unchanged. For a file-system
  // failure that text already holds the whole sentence.
  case ComponentEditErrorKind::Other:
    break;
  }
  return error.text;
}

} // namespace quillmark::comparison
