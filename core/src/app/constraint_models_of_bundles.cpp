// Adding the tagging constraint models of selected bundles to a selection.
#include "app/constraint_models_of_bundles.h"

#include <fmt/format.h>

#include "revenue_documents/bundle_api_version.h"

namespace quillmark::app {

std::expected<void, app_ports::WorkflowError>
add_constraint_models_of_bundles(const BundleRelationReader& reader,
                                 domain::SelectionMap& selection, std::string_view source_username,
                                 std::string_view source_alias, std::string_view api_version,
                                 domain::DependencyWarnings& warnings, app_ports::Probe probe) {
  const auto bundles = selection.find(metadata_types::MetadataType::ProductBundle);
  // No bundle selected, or an empty bundle entry, succeeds without asking anything.
  if (bundles == selection.end() || bundles->second.empty()) {
    return {};
  }
  const std::set<std::string> bundle_names = bundles->second;
  // This gate comes before the cancellation check, so an unsupported API version succeeds even
  // when the run was cancelled.
  if (!revenue_documents::supports_bundle_documents(api_version)) {
    return {};
  }
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  auto models = reader(source_username, bundle_names, probe);
  if (!models) {
    // Only cancellation propagates; any other failure becomes a warning quoting the first message,
    // with nothing after the colon when the error has none, and the run goes on.
    if (models.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(models.error()));
    }
    const std::string first_message =
        models.error().messages.empty() ? std::string() : models.error().messages.front();
    domain::push_dependency_warning(
        warnings, fmt::format("Constraint models tagging the selected product bundles could not "
                              "be listed in {}: {}",
                              source_alias, first_message));
    return {};
  }
  if (!models->empty()) {
    // merge moves over only the names not yet in the model set and leaves duplicates in *models,
    // so a model already selected stays there once.
    selection[metadata_types::MetadataType::ConstraintModel].merge(*models);
  }
  return {};
}

} // namespace quillmark::app
