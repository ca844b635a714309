// The synchronization request, its failure texts and the target licence state.
#include "permission_sync/fls_sync_request.h"

#include <algorithm>

#include <fmt/format.h>

#include "retrieval/workspace_error.h"

namespace quillmark::permission_sync {
namespace {

// Merges the lambdas below into one visitor with an overloaded call operator for `std::visit`.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for clang 16, which does not deduce aggregate template arguments by itself.
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

constexpr std::string_view kCancelledText = "Salesforce field workflow was cancelled";
// With 13 deployed containers, the first 10 are listed, then ", ... and 3 more".
constexpr std::size_t kListedContainerNames = 10;

} // namespace

PermissionRetrieve permission_retrieve_with(retrieval::RetrieveSettings settings) {
  // The settings are moved into the lambda, so the returned function owns them and every call
  // retrieves with the same settings.
  return
      [settings = std::move(settings)](std::string_view source_alias, std::string_view target_alias,
                                       const retrieval::PermissionKeys& source_keys,
                                       const retrieval::PermissionKeys& target_keys,
                                       const retrieval::PermissionSubjects& subjects,
                                       const concurrency::CancellationProbe& probe) {
        return retrieval::retrieve_permission_metadata(settings, source_alias, target_alias,
                                                       source_keys, target_keys, subjects, probe);
      };
}

// Rvalue-qualified, so it is used on a temporary or on `std::move(request)`. The request is moved
// out, and the source object must not be used afterwards.
PermissionSyncRequest PermissionSyncRequest::with_preset_source_documents(
    permission_sync::PermissionDocumentTexts documents) && {
  preset_source_documents = std::move(documents);
  return std::move(*this);
}

// Catalog and retrieve failures report their own cancellation. The generic lambda makes Message
// and WorkspaceError causes never count as cancelled.
bool FlsSyncError::is_cancelled() const {
  return std::visit(
      Overloaded{
          [](const Cancelled&) { return true; },
          [](const domain::PermissionCatalogError& error) { return error.is_cancelled(); },
          [](const retrieval::RetrieveFailure& failure) { return failure.error.is_cancelled(); },
          [](const auto&) { return false; },
      },
      cause);
}

FlsSyncError fls_message_error(std::string text) {
  return {FlsSyncError::Message{std::move(text)}, std::nullopt};
}

std::string display_fls_sync_error(const FlsSyncError& error) {
  std::string text = std::visit(
      Overloaded{
          [](const FlsSyncError::Cancelled&) { return std::string{kCancelledText}; },
          [](const domain::PermissionCatalogError& failure) {
            // A cancelled catalog error shows the same sentence as an explicit cancellation.
            return failure.is_cancelled() ? std::string{kCancelledText} : failure.message;
          },
          [](const retrieval::RetrieveFailure& failure) {
            std::string shown = retrieval::display_metadata_retrieve_error(failure.error);
            // Each clean-up failure of the retrieve is appended after a single space.
            for (const retrieval::WorkspaceError& cleanup : failure.cleanup_failures) {
              shown += ' ';
              shown += retrieval::display_workspace_error(cleanup);
            }
            return shown;
          },
          [](const FlsSyncError::Message& message) { return message.text; },
          [](const retrieval::WorkspaceError& failure) {
            return retrieval::display_workspace_error(failure);
          },
      },
      error.cause);
  // For example, "Salesforce field workflow was cancelled. Access was already deployed to these
  // permission containers before the cancellation: A, B."
  if (auto deployed = deployed_before_cancel_text(error)) {
    text += ". ";
    text += *deployed;
  }
  // The request-level clean-up failure always comes last, after any deployed-container sentence.
  if (error.cleanup_failure) {
    text += ' ';
    text += retrieval::display_workspace_error(*error.cleanup_failure);
  }
  return text;
}

std::optional<std::string> deployed_before_cancel_text(const FlsSyncError& error) {
  const auto* cancelled = std::get_if<FlsSyncError::Cancelled>(&error.cause);
  // There is no sentence for any other cause, or for a cancellation before anything was deployed.
  if (cancelled == nullptr || cancelled->deployed_containers.empty()) {
    return std::nullopt;
  }
  const std::vector<std::string>& names = cancelled->deployed_containers;
  std::string listed;
  for (std::size_t index = 0; index < names.size() && index < kListedContainerNames; ++index) {
    listed += (index == 0 ? "" : ", ") + names[index];
  }
  if (names.size() > kListedContainerNames) {
    listed += fmt::format(", ... and {} more", names.size() - kListedContainerNames);
  }
  return fmt::format(
      "Access was already deployed to these permission containers before the cancellation: {}.",
      listed);
}

std::expected<void, FlsSyncError>
ensure_target_licenses(const permission_sync::PermissionLicenseSource& source,
                       TargetLicenseState& state, const concurrency::CancellationProbe& probe) {
  // A listed or failed state returns at once, so the source is asked at most once while listings
  // succeed or fail with a message.
  if (!std::holds_alternative<LicensesNotListed>(state)) {
    return {};
  }
  auto listed = source.target_license_names(probe);
  if (listed) {
    state = std::move(*listed);
  } else if (!listed.error().message) {
    return std::unexpected(FlsSyncError{FlsSyncError::Cancelled{}, std::nullopt});
  } else {
    // A listing failure with a message is stored and the call still succeeds. The failure then
    // shows up through license_block_text instead.
    state = LicenseListingFailed{*listed.error().message};
  }
  return {};
}

std::optional<std::string> license_block_text(const TargetLicenseState& state,
                                              const std::string& license) {
  // A failed listing blocks every licence, since none can be confirmed.
  if (const auto* failed = std::get_if<LicenseListingFailed>(&state)) {
    return permission_sync::unlisted_licenses_text(failed->message);
  }
  // Nothing blocks while the state is still LicensesNotListed, so ensure_target_licenses has to
  // run first for this check to mean anything.
  if (const auto* names = std::get_if<std::set<std::string>>(&state);
      names != nullptr && !names->contains(license)) {
    return permission_sync::missing_license_text(license);
  }
  return std::nullopt;
}

std::vector<domain::PermissionSubject>
sorted_permission_subjects(const domain::FlsSelection& selection) {
  std::vector<domain::PermissionSubject> subjects;
  // Reserves exactly one slot per field plus one per other subject.
  subjects.reserve(selection.fields.size() + selection.other_subjects.size());
  for (const auto& [key, definition] : selection.fields) {
    subjects.emplace_back(domain::FieldSubject{key.object_api_name, key.field_api_name});
  }
  subjects.insert(subjects.end(), selection.other_subjects.begin(), selection.other_subjects.end());
  // Stable, so on equal subjects the field-derived entry stays ahead of the one from
  // `other_subjects`.
  std::ranges::stable_sort(subjects);
  return subjects;
}

} // namespace quillmark::permission_sync
