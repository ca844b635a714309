// Where a row's own document lies in a source tree, which decides whether the user may edit
// its body in the comparison session.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "domain/comparison_row.h"

namespace quillmark::domain {

// Why a row has no repository path. The byte values are fixed.
enum class RepositoryPathRefusal : std::uint8_t {
  // A layout element, or a type whose files are not one document of the component's own.
  NotSingleDocument = 0,
  // Not deployable, not a FULL deployment, or nothing changed.
  NotDeployable = 1,
  // The name renders no path, or none that stays inside the source tree.
  UnsafePath = 2,
};

// The document of the object/folder family, or the source file (not its -meta.xml companion)
// of a source-file type; relative to the package directory and checked for safety.
std::expected<std::string, RepositoryPathRefusal> row_repository_path(const ComparisonRow& row);

// The row is editable.
bool row_has_repository_path(const ComparisonRow& row);

// The sentence with which an edit of such a row is refused.
std::string_view repository_path_refusal_message(RepositoryPathRefusal refusal);

} // namespace quillmark::domain
