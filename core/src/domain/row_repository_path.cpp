// Derives a row's repository path from its type's path template.
#include "domain/row_repository_path.h"

#include <array>
#include <optional>
#include <variant>

#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {
namespace {

using metadata_types::PathTemplate;

// Indexed by the RepositoryPathRefusal byte value, so the entries must stay in the enum's order:
// NotSingleDocument 0, NotDeployable 1, UnsafePath 2.
constexpr std::array<std::string_view, 3> kRefusalMessages = {
    "Only a metadata document that belongs entirely to this row can be edited.",
    "This row is not deployable, so its document cannot be edited.",
    "The component name does not render a safe file path.",
};

// Layout elements share their layout's file; bundle folders and container documents hold
// more than one component's text.
bool is_single_document_form(const PathTemplate& path_template) {
  // A template that is neither a container child nor a bundle folder counts as one document of the
  // component's own.
  return !std::holds_alternative<metadata_types::ContainerChild>(path_template) &&
         !std::holds_alternative<metadata_types::BundleFolder>(path_template);
}

} // namespace

// The checks run in a fixed order and a row failing several reports the first one, so a layout
// element that is also not deployable is refused as NotSingleDocument.
std::expected<std::string, RepositoryPathRefusal> row_repository_path(const ComparisonRow& row) {
  // Record rows have no metadata document at all.
  if (row.name().find("::") != std::string::npos || row.type().is_data_record()) {
    return std::unexpected(RepositoryPathRefusal::NotSingleDocument);
  }
  const PathTemplate& path_template = metadata_types::type_descriptor(row.type()).path_template;
  if (!is_single_document_form(path_template)) {
    return std::unexpected(RepositoryPathRefusal::NotSingleDocument);
  }
  // A deployable FULL row still needs a change, so a NO_CHANGE row is never editable here.
  if (!row.deployable || row.scope != DeployScope::FULL || row.change == ChangeKind::NO_CHANGE) {
    return std::unexpected(RepositoryPathRefusal::NotDeployable);
  }
  std::optional<std::string> path =
      metadata_types::component_path_for_deploy(path_template, row.name());
  // Both a name that renders no path and a path that fails the basic safety check give UnsafePath.
  if (!path || !metadata_types::is_safe_relative_path_basic(*path)) {
    return std::unexpected(RepositoryPathRefusal::UnsafePath);
  }
  return std::move(*path);
}

bool row_has_repository_path(const ComparisonRow& row) {
  return row_repository_path(row).has_value();
}

std::string_view repository_path_refusal_message(RepositoryPathRefusal refusal) {
  // at() throws std::out_of_range for a value outside the three enumerators rather than reading
  // past the table.
  return kRefusalMessages.at(static_cast<std::size_t>(refusal));
}

} // namespace quillmark::domain
