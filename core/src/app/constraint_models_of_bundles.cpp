// Adding the tagging constraint models of selected bundles to a selection.
#include "app/constraint_models_of_bundles.h"

#include <fmt/format.h>

#include "data/bundles/bundle_api_version.h"

namespace quillmark::app {

std::expected<void, WorkflowError>
add_constraint_models_of_bundles(const BundleRelationReader& reader, SelectionMap& selection,
                                 std::string_view source_username, std::string_view source_alias,
                                 std::string_view api_version,
                                 dependency::DependencyWarnings& warnings, Probe probe) {
  const auto bundles = selection.find(metadata_types::MetadataType::ProductBundle);
  if (bundles == selection.end() || bundles->second.empty()) {
    return {};
  }
  const std::set<std::string> bundle_names = bundles->second;
  if (!data::bundles::supports_bundle_documents(api_version)) {
    return {};
  }
  if (auto cancelled = check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto models = reader(source_username, bundle_names, probe);
  if (!models) {
    if (models.error().kind == WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(models.error()));
    }
    const std::string first_message =
        models.error().messages.empty() ? std::string() : models.error().messages.front();
    dependency::push_dependency_warning(
        warnings, fmt::format("Constraint models tagging the selected product bundles could not "
                              "be listed in {}: {}",
                              source_alias, first_message));
    return {};
  }
  if (!models->empty()) {
    selection[metadata_types::MetadataType::ConstraintModel].merge(*models);
  }
  return {};
}

} // namespace quillmark::app
