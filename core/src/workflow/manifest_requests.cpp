// The package.xml requests of the selection screen: export the selection, clear it, import one.
#include <fmt/format.h>

#include "app_ports/app_ports.h"
#include "logging/session_logger.h"
#include "manifests/manifest_reader.h"
#include "manifests/manifest_selection.h"
#include "manifests/manifest_writer.h"
#include "metadata_types/type_catalogue.h"
#include "text/utf8.h"
#include "user_data/file_replacement.h"
#include "workflow/workflow_engine.h"

namespace quillmark::workflow {
namespace {

// User-facing texts of the manifest requests; the "{}" and "{0}" marks are where the error
// description goes.
constexpr std::string_view kExportOffScreenText =
    "Manifest export is only available on the selection screen.";
constexpr std::string_view kExportNothingText = "Select at least one component to export.";
constexpr std::string_view kManifestWriteText = "Could not write the manifest file: {0}";
constexpr std::string_view kClearOffScreenText =
    "Clearing the selection is only available on the selection screen.";
constexpr std::string_view kManifestNeedsSourceText = "Select a source org or git repository.";
constexpr std::string_view kManifestTooLargeText = "The manifest file is too large (limit 5 MB).";
constexpr std::string_view kManifestReadText = "Could not read the manifest file: {}";
constexpr std::string_view kManifestParseText = "Could not parse package.xml: {}";
// The API version written into exported manifests.
constexpr std::string_view kManifestApiVersion = "65.0";

// Allowed only while the workflow is open and the published screen is the selection screen.
bool on_selection_screen(const EngineState& state) {
  return !state.closed && state.published->kind() == StateKind::Selecting;
}

// A too-large file gets the fixed text and a read failure quotes its message. Parse breaks out of
// the switch, so it, and any kind outside the switch, gets the parse text.
std::string manifest_read_failure_text(const manifests::ManifestReadError& error) {
  switch (error.kind) {
  case manifests::ManifestReadErrorKind::TooLarge:
    return std::string(kManifestTooLargeText);
  case manifests::ManifestReadErrorKind::Read:
    return fmt::format(fmt::runtime(kManifestReadText), error.message);
  case manifests::ManifestReadErrorKind::Parse:
    break;
  }
  return fmt::format(fmt::runtime(kManifestParseText), error.message);
}

} // namespace

// Stores the client's selection for the current type into the state and publishes it first, so the
// screen reflects that selection even when the export fails. The file is then written from a copy,
// outside the lock.
std::expected<void, std::string>
WorkflowEngine::export_manifest(const std::string& path, std::set<std::string> current_selection) {
  domain::SelectionMap selection;
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!on_selection_screen(state_)) {
      return std::unexpected(std::string(kExportOffScreenText));
    }
    set_type_selection(state_.selection, state_.current_type, std::move(current_selection));
    notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
    selection = state_.selection;
  }
  post_state_notification(std::move(notification));
  // Product bundles and constraint models are records, not metadata a manifest can name.
  selection.erase(metadata_types::MetadataType::ProductBundle);
  selection.erase(metadata_types::MetadataType::ConstraintModel);
  // Checked after the record types are removed, so a selection of only records writes no file.
  if (selection.empty()) {
    return std::unexpected(std::string(kExportNothingText));
  }
  const std::string text = manifests::write_package_xml(selection, kManifestApiVersion);
  // Written beside the file and renamed over it, so a failed write keeps the user's old file.
  if (auto written = user_data::replace_file_at_path(path, text); !written) {
    // The "{0}" mark is replaced by hand rather than through fmt, so braces inside the description
    // are never read as format fields. The search resumes after the inserted text, so a "{0}"
    // inside the description is not replaced again.
    std::string message(kManifestWriteText);
    const std::string description = app_->sanitize_display_message(written.error().text());
    for (std::size_t at = message.find("{0}"); at != std::string::npos;
         at = message.find("{0}", at + description.size())) {
      message.replace(at, 3, description);
    }
    return std::unexpected(std::move(message));
  }
  return {};
}

// Clears the selection of every type, not only the current one, and republishes the selection
// screen.
std::expected<void, std::string> WorkflowEngine::clear_manifest_selection() {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!on_selection_screen(state_)) {
      return std::unexpected(std::string(kClearOffScreenText));
    }
    state_.selection.clear();
    notification = replace_published_state(state_, build_workflow_view(state_, std::nullopt));
  }
  post_state_notification(std::move(notification));
  return {};
}

// Copies the orgs and endpoints under the lock, requires a source, then begins an ImportManifest
// operation that collects comparisons for clean-up but takes no deferred clean-up. Returns nullopt
// when off the selection screen, when no source is set (an error message is published) or when the
// begin is refused.
std::optional<OperationId> WorkflowEngine::begin_import_manifest(std::string path) {
  std::vector<domain::AuthorizedOrg> orgs;
  std::optional<domain::Endpoint> source;
  std::optional<domain::Endpoint> target;
  {
    std::scoped_lock lock(state_mutex_);
    if (!on_selection_screen(state_)) {
      return std::nullopt;
    }
    orgs = state_.orgs;
    source = state_.source;
    target = state_.target;
  }
  if (!source) {
    publish_error_message(std::string(kManifestNeedsSourceText));
    return std::nullopt;
  }
  std::optional<BegunOperation> begun =
      begin_operation(OperationKind::ImportManifest, true, false, std::nullopt);
  if (!begun) {
    return std::nullopt;
  }
  const OperationId id = begun->id;
  // The loading screen is published before the clean-up runs, so the client sees progress at once.
  publish_state(WorkflowState{LoadingComponentsState{std::move(orgs), *source, std::move(target)}});
  auto self = shared_from_this();
  spawn_after_cleanup(
      std::move(*begun), [self, id, path = std::move(path), source = std::move(*source)]() mutable {
        self->submit_work(id, [self, id, path = std::move(path), source = std::move(source)](
                                  const concurrency::CancellationProbe& probe) mutable {
          self->run_import_manifest(id, std::move(path), std::move(source), probe);
        });
      });
  return id;
}

// Runs on the background thread. The listing cache is copied under the lock so the slow listing
// calls run without it, and each result, success or failure, travels through post_import_result.
void WorkflowEngine::run_import_manifest(OperationId id, std::filesystem::path path,
                                         domain::Endpoint source,
                                         const concurrency::CancellationProbe& probe) {
  auto sections = manifests::read_package_xml_file(path);
  if (!sections) {
    // Read failures are sanitized here because they skip describe_operation_failure, which
    // sanitizes listing failures.
    post_import_result(id, std::unexpected(app_->sanitize_display_message(
                               manifest_read_failure_text(sections.error()))));
    return;
  }
  manifests::ManifestSelection resolved = manifests::resolve_manifest_sections(*sections);
  const ListingCache cache = with_locked_state([](EngineState& state) { return state.listings; });
  auto applied =
      apply_manifest_selection(*app_, std::move(resolved.selection), resolved.whole_types,
                               std::move(resolved.warnings), cache, source, probe);
  if (!applied) {
    post_import_result(id, std::unexpected(describe_operation_failure(applied.error())));
    return;
  }
  post_import_result(id, ImportOutcome{std::move(applied->selection), std::move(applied->loaded),
                                       std::move(applied->warnings), std::nullopt});
}

// Both outcomes are applied on the UI dispatcher, and a failure reuses the session-import failure
// path.
void WorkflowEngine::post_import_result(OperationId id,
                                        std::expected<ImportOutcome, std::string> result) {
  auto self = shared_from_this();
  if (!result) {
    post_completion(id, [self, id, text = std::move(result.error())]() mutable {
      self->fail_import_session(id, std::move(text));
    });
    return;
  }
  post_completion(id, [self, id, outcome = std::move(*result)]() mutable {
    self->complete_import(id, std::move(outcome));
  });
}

// Merges the loaded listings into the cache, overwriting any listing already held under the same
// key; the interrupted mark is cleared only when something was loaded.
void WorkflowEngine::complete_import(OperationId id, ImportOutcome outcome) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    const bool loaded_any = !outcome.loaded.empty();
    for (auto& [key, listing] : outcome.loaded) {
      state_.listings[key] = std::move(listing);
    }
    if (loaded_any) {
      state_.listing_interrupted = false;
    }
    std::uint64_t imported = 0;
    // An imported selection replaces the whole previous selection, and the current type becomes
    // the first selectable type in the selection's map order. For example, two names of one type
    // plus one of another count as 3 imported names.
    if (outcome.selection) {
      for (const auto& [type, names] : *outcome.selection) {
        if (metadata_types::is_selectable_type(type)) {
          state_.current_type = type;
          break;
        }
      }
      imported = count_selected_names(*outcome.selection);
      state_.selection = std::move(*outcome.selection);
    }
    if (outcome.scenario) {
      state_.pending_scenario = std::move(outcome.scenario);
    }
    // Findings quote what the file held, which may be megabytes in one name: each is cut as
    // the screens cut error texts.
    for (std::string& finding : outcome.findings) {
      // Each finding is cut to kDisplayMessageMaxScalarValues scalar values; the prefix's byte
      // size is used, so a multi-byte character is never split.
      finding.resize(
          text::take_scalar_values(finding, app_ports::kDisplayMessageMaxScalarValues).size());
    }
    finish_operation(state_);
    notification = replace_published_state(
        state_, build_workflow_view(state_, std::nullopt,
                                    ImportSummary{imported, std::move(outcome.findings)}));
  }
  deliver_state_notification(notification);
}

// A failed import returns to the workflow view with the text as its note rather than an error
// screen, and the listing is marked as interrupted.
void WorkflowEngine::fail_import_session(OperationId id, std::string text) {
  Notification notification;
  {
    std::scoped_lock lock(state_mutex_);
    if (!is_current(state_, id)) {
      return;
    }
    logger_->log_failure(text);
    state_.listing_interrupted = true;
    finish_operation(state_);
    notification = replace_published_state(state_, build_workflow_view(state_, std::move(text)));
  }
  deliver_state_notification(notification);
}

} // namespace quillmark::workflow
