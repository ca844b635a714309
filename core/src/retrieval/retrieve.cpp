// The comparison retrieve of one org side, from the selection check to the
// judged CLI answer.
#include "retrieval/retrieve.h"

#include <cerrno>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "cli/secret_redaction.h"
#include "json/json.h"
#include "manifests/manifest_writer.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"
#include "platform/entry_path.h"
#include "retrieval/workspace_file.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using metadata_types::MetadataType;

// The reason text given when the CLI answer had no usable JSON. It goes into InvalidResponse after
// a clean exit, and into the last field of RetrieveFailed otherwise.
constexpr std::string_view kMalformedJson = "malformed or missing JSON";

// Wraps free text as the Message variant, which carries the selection and alias errors below.
MetadataRetrieveError message(std::string text) {
  return MetadataRetrieveError{MetadataRetrieveError::Message{std::move(text)}};
}

MetadataRetrieveError invalid_name(std::string_view name) {
  return message(fmt::format("Invalid Salesforce object API name: {}", name));
}

// A failure with an empty clean-up list. It is used where no workspace exists yet, or where the
// workspace belongs to the caller and is left in place.
RetrieveFailure without_cleanup(MetadataRetrieveError error) {
  return RetrieveFailure{std::move(error), {}};
}

// A manifest that cannot be written is reported as a workspace preparation I/O error that carries
// the OS error.
MetadataRetrieveError manifest_failure(const platform::OsError& error) {
  return MetadataRetrieveError{MetadataRetrieveError::WorkspacePreparation{
      WorkspaceError{WorkspaceError::Io{"Could not write retrieve manifest", error}}}};
}

// The object types: listed from the org's object catalogue (custom fields, objects, custom
// metadata types, platform events), so the catalogue tells which of them the org has.
bool is_catalogue_listed_type(MetadataType type) {
  // The answer comes only from the variant held in the type descriptor's listing_kind, not from
  // the type's name.
  return std::holds_alternative<metadata_types::ObjectCatalogue>(
      metadata_types::type_descriptor(type).listing_kind);
}

// A generic name is one or more "."-separated plain identifiers.
bool is_dotted_identifier(std::string_view name) {
  // Walks the segments between dots. For "Account.Name", "Account" is checked, the prefix up to
  // the dot is removed, then find gives npos and substr(0, npos) checks "Name" before returning
  // true. Empty segments, as in "A..B" or "A.", reach is_plain_identifier as empty strings and are
  // decided there.
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!metadata_types::is_plain_identifier(name.substr(0, dot))) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return true;
    }
    name.remove_prefix(dot + 1);
  }
}

// The order matters: Layout has its own rule, and any other non-generic type needs a plain
// identifier. Generic types are then split into profiles, container children and plain dotted
// names.
bool passes_name_rule(MetadataType type, std::string_view name) {
  if (type == MetadataType::Layout) {
    return metadata_types::is_safe_layout_name(name);
  }
  if (!type.is_generic()) {
    return metadata_types::is_plain_identifier(name);
  }
  const metadata_types::TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  // Profiles are matched by their package.xml name and checked as file stems rather than as
  // identifiers.
  if (descriptor.package_xml_name == "Profile") {
    return metadata_types::is_safe_file_stem(name);
  }
  if (const auto* child = std::get_if<metadata_types::ContainerChild>(&descriptor.path_template)) {
    // A fixed container document (custom labels) holds plain names; one
    // document per object holds "Object.Member" names.
    return metadata_types::is_valid_dotted_name(name, child->location.document_name.has_value());
  }
  return is_dotted_identifier(name);
}

// Only members of catalogue-listed types count. Because the result is a set, a name selected under
// two such types appears once.
std::set<std::string> object_names(const domain::SelectionMap& grouped) {
  std::set<std::string> names;
  for (const auto& [type, members] : grouped) {
    if (is_catalogue_listed_type(type)) {
      names.insert(members.begin(), members.end());
    }
  }
  return names;
}

// Every object name of the selection that the catalogue set lacks, whichever side is being
// planned.
std::set<std::string> missing_objects_of(const domain::SelectionMap& grouped,
                                         const std::set<std::string>& known_objects) {
  std::set<std::string> missing;
  for (const std::string& name : object_names(grouped)) {
    if (!known_objects.contains(name)) {
      missing.insert(name);
    }
  }
  return missing;
}

// The source side takes everything not yet retrieved; the target side only the
// objects its catalogue knows, since a retrieve of an object the org lacks
// would fail the whole command.
domain::SelectionMap side_components(const domain::SelectionMap& grouped,
                                     const std::set<std::string>& known_objects, bool target_side,
                                     const domain::SelectionMap& already_retrieved) {
  // A type whose members all drop out is left out entirely, so an empty map means there is nothing
  // to fetch. For example, with the target side, an object type holding {A, B}, another type
  // holding {C} and known {A}, the result keeps {A} and {C}.
  domain::SelectionMap side;
  for (const auto& [type, members] : grouped) {
    std::set<std::string> kept;
    for (const std::string& name : members) {
      // The target side ignores already_retrieved, and the source side ignores known_objects. A
      // source name is dropped only when its own type already lists it.
      const bool wanted =
          target_side
              ? (!is_catalogue_listed_type(type) || known_objects.contains(name))
              : !(already_retrieved.contains(type) && already_retrieved.at(type).contains(name));
      if (wanted) {
        kept.insert(name);
      }
    }
    if (!kept.empty()) {
      side.emplace(type, std::move(kept));
    }
  }
  return side;
}

// What one call fetches: the side's components, and the selection's objects the org lacks.
struct SidePlan {
  domain::SelectionMap components;
  std::set<std::string> missing_objects;
};

// The steps both entry points share, up to the side's components. `already_retrieved` counts
// only on the source side.
std::expected<SidePlan, MetadataRetrieveError>
plan_side(std::string_view source_alias, std::string_view target_alias,
          const domain::SelectionMap& selection, const std::set<std::string>& known_objects,
          bool target_side, const domain::SelectionMap& already_retrieved,
          const concurrency::CancellationProbe& probe) {
  // This checks the raw selection, before grouping. A selection of only standard tabs or product
  // bundles passes here, then groups to nothing and yields an empty plan.
  const bool any_name = std::any_of(selection.begin(), selection.end(),
                                    [](const auto& entry) { return !entry.second.empty(); });
  if (!any_name) {
    return std::unexpected(message("At least one source object must be selected"));
  }
  const domain::SelectionMap grouped = group_components_by_type(selection);
  // Validation sees the grouped selection, so names removed by grouping are never checked.
  if (auto valid = validate_retrieve_selection(source_alias, target_alias, grouped, known_objects);
      !valid) {
    return std::unexpected(valid.error());
  }
  // Cancellation is checked once, after validation and before the caller touches the disk.
  if (probe.is_cancelled()) {
    return std::unexpected(MetadataRetrieveError{MetadataRetrieveError::Cancelled{}});
  }
  // Missing objects come from the whole grouped selection on both sides, even when
  // already_retrieved removes the components.
  return SidePlan{side_components(grouped, known_objects, target_side,
                                  target_side ? domain::SelectionMap{} : already_retrieved),
                  missing_objects_of(grouped, known_objects)};
}

// This is the same absolute, normalised path that write_retrieve_manifest writes. It is decoded
// lossily to UTF-8 because the CLI arguments are strings.
std::string manifest_argument(const fs::path& project) {
  return text::decode_utf8_lossy(
      fs::absolute(project / "manifest" / "package.xml").lexically_normal().native());
}

// Maps the runner's error: Cancelled stays Cancelled, and ProcessFailure becomes CouldNotRun. A
// run that ended without usable JSON becomes InvalidResponse when it exited 0 without a timeout;
// otherwise it becomes RetrieveFailed with no status and the captured output.
MetadataRetrieveError run_failure(std::string_view alias, const process::CliRunError& error) {
  using Error = MetadataRetrieveError;
  const std::string owned_alias(alias);
  return std::visit(
      [&](const auto& failure) -> Error {
        using Failure = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<Failure, process::CliRunError::Cancelled>) {
          return Error{Error::Cancelled{}};
        } else if constexpr (std::is_same_v<Failure, process::CliRunError::ProcessFailure>) {
          return Error{Error::CouldNotRun{owned_alias, failure.message}};
        } else {
          if (failure.exit_code == 0 && !failure.timed_out) {
            return Error{Error::InvalidResponse{owned_alias, std::string(kMalformedJson)}};
          }
          return Error{Error::RetrieveFailed{owned_alias, failure.exit_code, std::nullopt,
                                             failure.timed_out, failure.stdout, failure.stderr,
                                             std::string(kMalformedJson)}};
        }
      },
      error.value);
}

// What Salesforce said about the retrieve: every non-empty "problem" text of
// its messages.
std::vector<std::string> reported_problems(const json::Json& answer) {
  // A missing "/result/messages" gives an empty list. An array is read entry by entry, a single
  // object as one entry, and any other shape gives nothing.
  std::vector<std::string> problems;
  const json::Json* messages = json::find_pointer(answer, "/result/messages");
  if (messages == nullptr) {
    return problems;
  }
  auto take = [&](const json::Json& entry) {
    if (const auto problem = json::string_member(entry, "problem"); problem && !problem->empty()) {
      // Each problem text passes through the CLI output sanitiser before it is kept.
      problems.push_back(cli::sanitize_cli_output(*problem));
    }
  };
  if (messages->is_array()) {
    for (const json::Json& entry : *messages) {
      take(entry);
    }
  } else if (messages->is_object()) {
    take(*messages);
  }
  return problems;
}

// The metadata root, looked at without following a link, must be a real folder
// holding at least one entry.
bool has_metadata_output(const fs::path& metadata_root) {
  // lstat is used, so a link to a folder counts as no output. A failing lstat also counts as no
  // output.
  struct stat status {};
  if (::lstat(platform::entry_path(metadata_root).c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return false;
  }
  std::error_code error;
  // An iterator that cannot open the folder counts as no output. Otherwise the begin differs from
  // the end only when the folder holds at least one entry.
  fs::directory_iterator entries(metadata_root, error);
  return !error && entries != fs::directory_iterator();
}

// A comparison retrieve runs one side per call, on the thread scope of a two-sided run.
std::expected<void, MetadataRetrieveError> run_side(const RetrieveSettings& settings,
                                                    std::string_view source_alias,
                                                    std::string_view target_alias, bool target_side,
                                                    const fs::path& project,
                                                    const concurrency::CancellationProbe& probe) {
  // Only the slot of the side being retrieved is filled, so run_retrieve_sides starts one thread.
  // The source side is run with require_output true.
  const RetrieveSideSpec spec{target_side ? target_alias : source_alias, project};
  return run_retrieve_sides(*settings.cli_gateway, settings.command_timeout,
                            target_side ? std::nullopt : std::optional(spec),
                            target_side ? std::optional(spec) : std::nullopt, probe);
}

} // namespace

// Product bundles and constraint models are skipped whole. Standard tab names are removed from the
// members of every type, not only tabs.
domain::SelectionMap group_components_by_type(const domain::SelectionMap& selection) {
  domain::SelectionMap grouped;
  for (const auto& [type, members] : selection) {
    if (type == MetadataType::ProductBundle || type == MetadataType::ConstraintModel) {
      continue;
    }
    std::set<std::string> kept;
    for (const std::string& name : members) {
      if (!metadata_types::is_standard_tab_name(name)) {
        kept.insert(name);
      }
    }
    if (!kept.empty()) {
      grouped.emplace(type, std::move(kept));
    }
  }
  return grouped;
}

bool retrieve_selection_has_members(const domain::SelectionMap& selection,
                                    const std::set<std::string>& known_objects,
                                    const domain::SelectionMap& retrieved_components,
                                    bool target_side) {
  // Uses the same grouping and side rules as plan_side, but without validation or the cancellation
  // check.
  return !side_components(group_components_by_type(selection), known_objects, target_side,
                          target_side ? domain::SelectionMap{} : retrieved_components)
              .empty();
}

std::set<std::string> selection_object_names(const domain::SelectionMap& selection) {
  return object_names(group_components_by_type(selection));
}

std::expected<void, MetadataRetrieveError>
validate_retrieve_selection(std::string_view source_alias, std::string_view target_alias,
                            const domain::SelectionMap& grouped,
                            const std::set<std::string>& known_objects) {
  // Trimming only tests for blankness; the alias is passed on untrimmed.
  if (text::trim_white_space(source_alias).empty()) {
    return std::unexpected(message("Source alias must not be blank"));
  }
  if (text::trim_white_space(target_alias).empty()) {
    return std::unexpected(message("Target alias must not be blank"));
  }
  for (const auto& [type, members] : grouped) {
    for (const std::string& name : members) {
      // The first failing name ends the check; later names are not reported.
      if (!passes_name_rule(type, name)) {
        return std::unexpected(invalid_name(name));
      }
    }
  }
  // Every known object name must be a plain identifier, even one the selection never mentions, so
  // one bad catalogue name fails the call.
  for (const std::string& name : known_objects) {
    if (!metadata_types::is_plain_identifier(name)) {
      return std::unexpected(invalid_name(name));
    }
  }
  return {};
}

std::expected<void, platform::OsError>
write_retrieve_manifest(const fs::path& project, std::string_view api_version,
                        const domain::SelectionMap& components) {
  // Existing folders are accepted by create_directories; only an error code makes the write fail.
  const fs::path manifest = fs::absolute(project / "manifest" / "package.xml").lexically_normal();
  std::error_code error;
  fs::create_directories(manifest.parent_path(), error);
  if (error) {
    return std::unexpected(platform::OsError{error.value()});
  }
  return write_workspace_file(manifest, manifests::write_package_xml(components, api_version));
}

std::expected<void, MetadataRetrieveError>
retrieve_metadata_side(const cli::CliGateway& gateway, std::string_view alias,
                       const fs::path& project, std::chrono::seconds timeout,
                       const concurrency::CancellationProbe& probe, bool require_output) {
  using Error = MetadataRetrieveError;
  // Runs `sf project retrieve start --manifest <path> --target-org <alias> --json`, with the
  // project as the working directory passed to the gateway.
  const std::vector<std::string> arguments = {
      "project",      "retrieve",         "start", "--manifest", manifest_argument(project),
      "--target-org", std::string(alias), "--json"};
  auto response = gateway.run_json_command(arguments, project, timeout, probe);
  if (!response) {
    return std::unexpected(run_failure(alias, response.error()));
  }
  // Success needs an integer status of 0, exit code 0 and no timeout. A clean exit with a missing
  // or non-integer status is InvalidResponse; any other mismatch, such as exit 0 with status 1 or
  // exit 1 with status 0, is RetrieveFailed.
  const json::Json* status_member = json::find_member(response->envelope(), "status");
  const std::optional<std::int64_t> status =
      status_member == nullptr ? std::nullopt : json::as_int64(*status_member);
  const bool clean_exit = response->exit_code == 0 && !response->timed_out;
  if (!(status == 0 && clean_exit)) {
    if (!status && clean_exit) {
      return std::unexpected(
          Error{Error::InvalidResponse{std::string(alias), "top-level integer status is missing"}});
    }
    return std::unexpected(Error{
        Error::RetrieveFailed{std::string(alias), response->exit_code, status, response->timed_out,
                              response->stdout, response->stderr, std::nullopt}});
  }
  // The target side skips the output check, so an empty retrieve there still succeeds.
  if (!require_output) {
    return {};
  }
  const fs::path metadata_root =
      fs::absolute(project / "force-app" / "main" / "default").lexically_normal();
  // A source retrieve that leaves force-app/main/default missing or empty fails, carrying
  // Salesforce's reported problems.
  if (!has_metadata_output(metadata_root)) {
    return std::unexpected(Error{Error::NoMetadataOutput{std::string(alias), metadata_root,
                                                         reported_problems(response->envelope())}});
  }
  return {};
}

std::expected<void, MetadataRetrieveError>
run_retrieve_sides(const cli::CliGateway& gateway, std::chrono::seconds timeout,
                   const std::optional<RetrieveSideSpec>& source,
                   const std::optional<RetrieveSideSpec>& target,
                   const concurrency::CancellationProbe& probe) {
  // Each side gets its own stop flag over the caller's probe. The caller's cancellation reaches
  // both sides, while the slot can stop one side alone.
  RetrieveFailureSlot slot;
  concurrency::StopFlagCancellation source_probe(probe);
  concurrency::StopFlagCancellation target_probe(probe);
  // Any failure, including a thrown exception, goes into the shared slot, which stops the other
  // side's flag.
  auto run_side = [&](const RetrieveSideSpec& spec, bool require_output,
                      concurrency::StopFlagCancellation& own,
                      concurrency::StopFlagCancellation& other) {
    try {
      auto retrieved =
          retrieve_metadata_side(gateway, spec.alias, spec.project, timeout, own, require_output);
      if (!retrieved) {
        slot.record(std::move(retrieved).error(), other);
      }
    } catch (...) {
      // A broken invariant ends this side only, reported like any failure of
      // the side.
      slot.record(MetadataRetrieveError{MetadataRetrieveError::CouldNotRun{
                      std::string(spec.alias), "metadata retrieve worker panicked"}},
                  other);
    }
  };
  {
    // Both threads capture locals by reference. Joining inside this block ensures both have ended
    // before the slot is read.
    std::optional<std::jthread> source_thread;
    std::optional<std::jthread> target_thread;
    if (source) {
      source_thread.emplace([&] { run_side(*source, true, source_probe, target_probe); });
    }
    if (target) {
      target_thread.emplace([&] { run_side(*target, false, target_probe, source_probe); });
    }
    if (source_thread) {
      source_thread->join();
    }
    if (target_thread) {
      target_thread->join();
    }
  }
  // At most one failure was kept; any that came later were dropped by record.
  if (auto failure = slot.take()) {
    return std::unexpected(std::move(*failure));
  }
  return {};
}

std::expected<NewWorkspaceRetrieve, RetrieveFailure> retrieve_metadata_to_new_workspace(
    const RetrieveSettings& settings, std::string_view source_alias, std::string_view target_alias,
    const domain::SelectionMap& selection, const std::set<std::string>& known_objects,
    bool target_side, const concurrency::CancellationProbe& probe) {
  // A fresh workspace holds nothing yet, so planning gets no already-retrieved components.
  auto plan =
      plan_side(source_alias, target_alias, selection, known_objects, target_side, {}, probe);
  if (!plan) {
    return std::unexpected(without_cleanup(std::move(plan).error()));
  }
  // The workspace is prepared only after planning, so a rejected selection or a cancellation
  // leaves nothing on disk.
  auto prepared = prepare_workspace(settings.workspace_location, settings.api_version);
  if (!prepared) {
    return std::unexpected(without_cleanup(
        MetadataRetrieveError{MetadataRetrieveError::WorkspacePreparation{prepared.error()}}));
  }
  std::shared_ptr<Workspace> workspace = std::move(*prepared);
  // A reference into the workspace, kept valid by the local shared pointer until the function
  // returns.
  const fs::path& project = target_side ? workspace->target_project() : workspace->source_project();
  // The source project always gets its manifest, even an empty one; an empty target side has
  // nothing to ask the org for.
  const bool runs = !plan->components.empty();
  // For example, a target side whose known objects exclude every selected object writes no
  // manifest and runs no command. It still returns the workspace and the missing objects.
  if (runs || !target_side) {
    if (auto written = write_retrieve_manifest(project, settings.api_version, plan->components);
        !written) {
      // From here on every failure removes the new workspace before it is returned.
      return std::unexpected(
          retrieve_failure_after_cleanup(manifest_failure(written.error()), workspace));
    }
  }
  if (runs) {
    if (auto run = run_side(settings, source_alias, target_alias, target_side, project, probe);
        !run) {
      return std::unexpected(retrieve_failure_after_cleanup(std::move(run).error(), workspace));
    }
  }
  return NewWorkspaceRetrieve{std::move(workspace), std::move(plan->missing_objects)};
}

std::expected<std::set<std::string>, RetrieveFailure> retrieve_metadata_to_workspace(
    const RetrieveSettings& settings, std::string_view source_alias, std::string_view target_alias,
    const Workspace& workspace, const domain::SelectionMap& retrieved_components,
    const domain::SelectionMap& selection, const std::set<std::string>& known_objects,
    bool target_side, const concurrency::CancellationProbe& probe) {
  auto plan = plan_side(source_alias, target_alias, selection, known_objects, target_side,
                        retrieved_components, probe);
  if (!plan) {
    return std::unexpected(without_cleanup(std::move(plan).error()));
  }
  // Nothing to fetch means no manifest and no command. Unlike a new workspace, even the source
  // side writes nothing here.
  if (plan->components.empty()) {
    return std::move(plan->missing_objects);
  }
  const fs::path& project = target_side ? workspace.target_project() : workspace.source_project();
  if (auto written = write_retrieve_manifest(project, settings.api_version, plan->components);
      !written) {
    // The workspace is the caller's, so failures here never attempt clean-up.
    return std::unexpected(without_cleanup(manifest_failure(written.error())));
  }
  if (auto run = run_side(settings, source_alias, target_alias, target_side, project, probe);
      !run) {
    return std::unexpected(without_cleanup(std::move(run).error()));
  }
  return std::move(plan->missing_objects);
}

RetrieveFailure retrieve_failure_after_cleanup(MetadataRetrieveError error,
                                               std::shared_ptr<Workspace> workspace) {
  RetrieveFailure failure{std::move(error), {}};
  // Clean-up is tried once. Its error is added beside the retrieve error and never replaces it.
  if (auto cleaned = cleanup_workspace(*workspace); !cleaned) {
    failure.cleanup_failures.push_back(cleaned.error());
  }
  // Drops this function's reference to the workspace.
  workspace.reset();
  return failure;
}

void RetrieveFailureSlot::record(MetadataRetrieveError failure,
                                 concurrency::StopFlagCancellation& other_side) {
  // The mutex orders the two sides' calls. Only the first call stores its failure and stops the
  // other side; later calls change nothing. For example, a source failure stops the target, and
  // the target's resulting Cancelled is dropped.
  const std::scoped_lock lock(mutex_);
  if (!failure_) {
    failure_.emplace(std::move(failure));
    other_side.stop();
  }
}

std::optional<MetadataRetrieveError> RetrieveFailureSlot::take() {
  const std::scoped_lock lock(mutex_);
  // Empties the slot, so a second take returns nothing.
  return std::exchange(failure_, std::nullopt);
}

} // namespace quillmark::retrieval
