// The two-sided permission retrieve, from the input checks to the validated files.
#include "retrieval/permission_retrieve.h"

#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "text/case_mapping.h"
#include "text/white_space.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using Error = MetadataRetrieveError;

// Failures before the workspace exists have no workspace to clean up, hence the empty second
// member.
std::unexpected<RetrieveFailure> fail_early(std::string text) {
  return std::unexpected(RetrieveFailure{Error{Error::Message{std::move(text)}}, {}});
}

// A full name becomes a file name inside the project, so it must stay one path segment.
bool is_safe_full_name(std::string_view name) {
  // Rejects empty names, NUL, either slash, and the names "." and "..". For example, "../Admin"
  // fails on the slash.
  return !name.empty() && name.find('\0') == std::string_view::npos &&
         name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name != "." && name != "..";
}

// Two names that differ only in letter case would land on one file on a case-insensitive
// disk, so one side may not ask for both.
std::expected<void, std::string> reject_duplicate_permission_keys(const PermissionKeys& keys,
                                                                  std::string_view side) {
  // Pairs the kind with the lower-cased name, so "Admin" and "ADMIN" of one kind clash, while a
  // profile and a permission set with the same name do not.
  std::set<std::pair<domain::PermissionContainerKind, std::string>> seen;
  for (const documents::PermissionComponentKey& key : keys) {
    if (!seen.emplace(key.kind, text::to_lower_full(key.full_name)).second) {
      return std::unexpected(
          fmt::format("Duplicate {} permission metadata component identity", side));
    }
  }
  return {};
}

template <typename T>
class GuardedSlot {
 public:
  void store(T value) {
    const std::scoped_lock lock(mutex_);
    value_.emplace(std::move(value));
  }
  std::optional<T> take() {
    const std::scoped_lock lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

// Holds references only; the objects belong to retrieve_permission_metadata and must outlive the
// worker threads.
struct SideRun {
  std::string_view alias;
  const fs::path& project;
  // A mutex-guarded optional that hands one value from a worker thread to the caller. store
  // replaces any earlier value; take empties the slot and returns nullopt when nothing was stored.
  const PermissionKeys& keys;
  const std::optional<ProjectRootIdentity>& identity;
};

void run_permission_retrieve_workers(const RetrieveSettings& settings, const SideRun& source,
                                     const SideRun& target,
                                     const concurrency::CancellationProbe& probe,
                                     RetrieveFailureSlot& failure,
                                     GuardedSlot<PermissionFiles>& source_files,
                                     GuardedSlot<PermissionFiles>& target_files) {
  // Each side gets its own stop flag built on the caller's probe. A side's failure is recorded
  // together with the other side's flag.
  concurrency::StopFlagCancellation source_probe(probe);
  concurrency::StopFlagCancellation target_probe(probe);
  auto worker = [&](const SideRun& side, GuardedSlot<PermissionFiles>& files,
                    concurrency::StopFlagCancellation& own,
                    concurrency::StopFlagCancellation& other) {
    // Each run ends either with files stored in the side's slot or with a failure recorded,
    // including when the side throws.
    try {
      auto retrieved = retrieve_permission_side(*settings.cli_gateway, side.alias, side.project,
                                                side.keys, side.identity, settings.command_timeout,
                                                own, *settings.directory_lister);
      if (retrieved) {
        files.store(std::move(*retrieved));
      } else {
        failure.record(std::move(retrieved.error()), other);
      }
    } catch (...) {
      // A broken invariant ends this side only, reported like any failure of the side.
      failure.record(Error{Error::CouldNotRun{std::string(side.alias),
                                              "permission metadata retrieve worker panicked"}},
                     other);
    }
  };
  // The lambdas capture by reference, so both threads are joined before the function returns and
  // the caller reads the slots.
  std::jthread source_thread([&] { worker(source, source_files, source_probe, target_probe); });
  std::jthread target_thread([&] { worker(target, target_files, target_probe, source_probe); });
  source_thread.join();
  target_thread.join();
}

} // namespace

RetrieveSettings new_permission_retrieve_settings(WorkspaceLocation location,
                                                  std::shared_ptr<const cli::CliGateway> gateway) {
  // Defaults: API version 65.0, a ten-minute command timeout, and one directory lister shared by
  // both sides.
  return RetrieveSettings{.workspace_location = std::move(location),
                          .api_version = "65.0",
                          .command_timeout = std::chrono::seconds(600),
                          .cli_gateway = std::move(gateway),
                          .directory_lister = new_directory_lister()};
}

std::expected<PermissionFiles, MetadataRetrieveError>
retrieve_permission_side(const cli::CliGateway& gateway, std::string_view alias,
                         const fs::path& project_root, const PermissionKeys& keys,
                         const std::optional<ProjectRootIdentity>& identity,
                         std::chrono::seconds timeout, const concurrency::CancellationProbe& probe,
                         const DirectoryLister& lister) {
  // A side with no keys runs no CLI command and needs no identity; its result is an empty map.
  if (keys.empty()) {
    return PermissionFiles{};
  }
  if (!identity) {
    throw std::logic_error("root identity is required whenever keys are non-empty");
  }
  const documents::PermissionComponentKey& named = *keys.begin();
  // The root is checked before the CLI retrieve, again after it, and once more inside validation,
  // so a root replaced while the command ran is refused.
  if (auto same = recheck_project_root_identity(*identity, alias, named); !same) {
    return std::unexpected(std::move(same.error()));
  }
  if (auto retrieved = retrieve_metadata_side(gateway, alias, project_root, timeout, probe, false);
      !retrieved) {
    return std::unexpected(std::move(retrieved.error()));
  }
  if (auto same = recheck_project_root_identity(*identity, alias, named); !same) {
    return std::unexpected(std::move(same.error()));
  }
  return validate_retrieved_permission_files(alias, project_root, keys, *identity, lister);
}

std::expected<PermissionRetrieveResult, RetrieveFailure>
retrieve_permission_metadata(const RetrieveSettings& settings, std::string_view source_alias,
                             std::string_view target_alias, const PermissionKeys& source_keys,
                             const PermissionKeys& target_keys, const PermissionSubjects& subjects,
                             const concurrency::CancellationProbe& probe) {
  // The input checks run in this order and stop at the first failure, before anything is written
  // to disk.
  if (text::trim_white_space(source_alias).empty()) {
    return fail_early("Source alias must not be blank");
  }
  if (text::trim_white_space(target_alias).empty()) {
    return fail_early("Target alias must not be blank");
  }
  // One empty side is allowed; only both sides empty is refused.
  if (source_keys.empty() && target_keys.empty()) {
    return fail_early("At least one source or target permission component must be selected");
  }
  for (const PermissionKeys* keys : {&source_keys, &target_keys}) {
    for (const documents::PermissionComponentKey& key : *keys) {
      if (!is_safe_full_name(key.full_name)) {
        return fail_early("Invalid permission metadata full name");
      }
    }
  }
  for (const auto& [keys, side] : {std::pair{&source_keys, "source"}, {&target_keys, "target"}}) {
    if (auto unique = reject_duplicate_permission_keys(*keys, side); !unique) {
      return fail_early(std::move(unique.error()));
    }
  }
  // Cancellation is checked once here, before the workspace is made; after that, cancellation is
  // left to the workers' probes.
  if (probe.is_cancelled()) {
    return std::unexpected(RetrieveFailure{Error{Error::Cancelled{}}, {}});
  }
  auto prepared = prepare_workspace(settings.workspace_location, settings.api_version);
  if (!prepared) {
    return std::unexpected(
        RetrieveFailure{Error{Error::WorkspacePreparation{std::move(prepared.error())}}, {}});
  }
  // From here on, every failure goes through retrieve_failure_after_cleanup together with the
  // workspace.
  std::shared_ptr<Workspace> workspace = std::move(*prepared);

  const std::pair<const fs::path*, const PermissionKeys*> sides[] = {
      {&workspace->source_project(), &source_keys}, {&workspace->target_project(), &target_keys}};
  // A manifest is written for both sides, even for a side with no keys, whose manifest then lists
  // only the subjects. Its path is made absolute.
  for (const auto& [project, keys] : sides) {
    auto written = write_permission_manifest(
        settings.api_version, fs::absolute(*project / "manifest" / "package.xml"),
        std::vector<documents::PermissionComponentKey>(keys->begin(), keys->end()), subjects);
    if (!written) {
      return std::unexpected(retrieve_failure_after_cleanup(
          Error{Error::WorkspacePreparation{WorkspaceError{
              WorkspaceError::Io{std::move(written.error().message), written.error().error}}}},
          std::move(workspace)));
    }
  }
  std::optional<ProjectRootIdentity> source_identity;
  std::optional<ProjectRootIdentity> target_identity;
  // An identity is captured only for sides with keys. This matches capture_project_root_identity,
  // which throws on an empty key set, and retrieve_permission_side, which requires an identity
  // whenever keys exist.
  for (auto [project, keys, identity, alias] :
       {std::tuple{&workspace->source_project(), &source_keys, &source_identity, source_alias},
        std::tuple{&workspace->target_project(), &target_keys, &target_identity, target_alias}}) {
    if (keys->empty()) {
      continue;
    }
    auto captured = capture_project_root_identity(alias, *project, *keys);
    if (!captured) {
      return std::unexpected(
          retrieve_failure_after_cleanup(std::move(captured.error()), std::move(workspace)));
    }
    identity->emplace(std::move(*captured));
  }

  RetrieveFailureSlot failure;
  GuardedSlot<PermissionFiles> source_files;
  GuardedSlot<PermissionFiles> target_files;
  run_permission_retrieve_workers(
      settings, {source_alias, workspace->source_project(), source_keys, source_identity},
      {target_alias, workspace->target_project(), target_keys, target_identity}, probe, failure,
      source_files, target_files);
  // A recorded failure takes precedence over any files a side stored.
  if (auto failed = failure.take()) {
    return std::unexpected(
        retrieve_failure_after_cleanup(std::move(*failed), std::move(workspace)));
  }
  // Without a failure, each worker stored its files (an empty side stores an empty map), so a
  // missing result is a broken invariant.
  auto source = source_files.take();
  if (!source) {
    throw std::logic_error("source retrieve finished without result or failure");
  }
  auto target = target_files.take();
  if (!target) {
    throw std::logic_error("target retrieve finished without result or failure");
  }
  // The workspace goes to the caller along with the files, since the returned paths lie inside it.
  return PermissionRetrieveResult{std::move(workspace), std::move(*source), std::move(*target)};
}

} // namespace quillmark::retrieval
