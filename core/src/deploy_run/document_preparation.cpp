// The target rejects a whole document for one reference it cannot resolve; cutting what it
// certainly lacks before the deploy spares a failed component and a retry.
#include "deploy_run/document_preparation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>
#include <variant>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "app_ports/app_ports.h"
#include "comparison/permission_message_recognizers.h"
#include "comparison/row_queries.h"
#include "deploy_run/missing_permission_references.h"
#include "deploy_run/permission_set_group_retry.h"
#include "deploy_run/target_component_listings.h"
#include "merging/context_definition_release.h"
#include "merging/permission_set_group_filter.h"
#include "merging/profile_reference_filter.h"
#include "merging/user_permission_filter.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "platform/unique_fd.h"

namespace quillmark::deploy_run {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// Used when either org's listing returned no user permission fields, even though the listing call
// itself succeeded.
constexpr std::string_view kNoUserPermissionFields =
    "The org's user permissions could not be listed: the PermissionSet describe reported no user "
    "permission fields.";

// The positions of the rows a step of `type` works on; edited rows are deployed as the user
// wrote them.
std::vector<std::size_t> qualifying_rows(const std::vector<domain::ComparisonRow>& rows,
                                         std::optional<MetadataType> type) {
  std::vector<std::size_t> indexes;
  // A type name the catalogue does not know gives no rows, so the calling step does nothing.
  if (!type) {
    return indexes;
  }
  const std::vector<ComponentKey> keys = comparison::unedited_metadata_row_keys(rows, *type);
  const std::set<ComponentKey> qualifying(keys.begin(), keys.end());
  // These are positions in the current vector. They go stale once rows are erased, which is why
  // TakeOut defers every erase until a loop over them ends.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (qualifying.contains(rows[i].key())) {
      indexes.push_back(i);
    }
  }
  return indexes;
}

DeployOutcomeRow failed_outcome_row(const domain::ComparisonRow& row, std::string message) {
  return {row.name(), row.type(), std::move(message), row.change, DeployOutcomeStatus::FAILED};
}

// Collects the rows a step takes out and removes them once the step has visited all its rows.
class TakeOut {
 public:
  // Holds a reference to the output, which must outlive this TakeOut.
  explicit TakeOut(PreparationOutput& output) : output_(output) {}

  // The failure is recorded at once, but the row stays in the vector until remove_from, so
  // positions stay valid during a loop.
  void take(const domain::ComparisonRow& row, std::string message) {
    output_.failures.push_back(failed_outcome_row(row, std::move(message)));
    keys_.insert(row.key());
  }

  // Every row of `indexes`, with one message: a listing they all needed failed.
  void take_all(std::vector<domain::ComparisonRow>& rows, const std::vector<std::size_t>& indexes,
                const std::string& message) {
    for (const auto index : indexes) {
      take(rows[index], message);
    }
    remove_from(rows);
  }

  // Erases by key, so every row with a taken key goes. The keys are cleared, so the same TakeOut
  // can serve a later phase.
  void remove_from(std::vector<domain::ComparisonRow>& rows) {
    std::erase_if(rows,
                  [&](const domain::ComparisonRow& row) { return keys_.contains(row.key()); });
    keys_.clear();
  }

 private:
  PreparationOutput& output_;
  std::set<ComponentKey> keys_;
};

std::string first_message(const app_ports::WorkflowError& error) {
  // With no messages, this returns an empty string.
  return error.messages.empty() ? std::string() : error.messages.front();
}

std::expected<void, app_ports::WorkflowError>
check_probe(const concurrency::CancellationProbe& probe) {
  if (auto cancelled = app_ports::check_cancelled(probe)) {
    return std::unexpected(std::move(*cancelled));
  }
  return {};
}

bool is_cancelled(const app_ports::WorkflowError& error) {
  return error.kind == app_ports::WorkflowErrorKind::Cancelled;
}

// *Context definition release versions.*

// Key → the version its target document holds; an entry without a version stands for a
// document that has none (or none that can be used), a missing entry for one that could not be
// read at all.
using TargetVersions = std::map<ComponentKey, std::optional<std::string>>;

enum class ReadFailure { Missing, Other };

// Read with the system calls themselves so that a missing file can be told from one that exists
// but cannot be read (a folder in its place, no permission).
std::expected<std::string, ReadFailure> read_target_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor from leaking into child processes, and UniqueFd closes it on
  // every return.
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only ENOENT counts as Missing. Any other open error, and any read error below, counts as
    // Other.
    return std::unexpected(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Other);
  }
  std::string text;
  std::array<char, 8192> buffer{};
  while (true) {
    const auto count = ::read(fd.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return std::unexpected(ReadFailure::Other);
    }
    // A count of zero is end of file.
    if (count == 0) {
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return text;
}

// Reads the target document for every session row of the type, not only the deployed ones, so the
// fallback can draw on all of them.
TargetVersions read_target_versions(const comparison::ComparisonSession& session,
                                    MetadataType type) {
  TargetVersions versions;
  const auto& workspace = session.workspace();
  const auto& path_template = metadata_types::type_descriptor(type).path_template;
  for (const auto& row : session.rows()) {
    if (row.type() != type) {
      continue;
    }
    const auto relative = metadata_types::component_path_for_deploy(path_template, row.name());
    // Rows with no usable path, or when there is no workspace, get no entry, so those rows fall
    // back to the highest version.
    if (!relative || !metadata_types::is_safe_relative_path(*relative, false)) {
      continue;
    }
    if (!workspace) {
      continue;
    }
    const auto text = read_target_file(workspace->target_project() / "force-app" / "main" /
                                       "default" / *relative);
    if (!text) {
      // A missing file records an entry without a version, so that row keeps its version. An
      // unreadable file records nothing and falls back.
      if (text.error() == ReadFailure::Missing) {
        versions[row.key()] = std::nullopt;
      }
      continue;
    }
    // The entry is created without a version first. It gains one only if the document yields a
    // version that parses as dotted.
    auto& version = versions[row.key()];
    const auto found = merging::read_context_definition_release_version(*text);
    if (found && *found && merging::parse_dotted_version((*found)->text)) {
      version = (*found)->text;
    }
  }
  return versions;
}

// The highest version; a longer version beats its own prefix and the later key wins a tie.
std::optional<std::string> fallback_version(const TargetVersions& versions) {
  std::optional<std::string> best;
  std::vector<std::uint64_t> best_parts;
  for (const auto& [key, version] : versions) {
    if (!version) {
      continue;
    }
    // Dereferencing is sound because only versions that parsed were stored above.
    auto parts = *merging::parse_dotted_version(*version);
    // The current version replaces the best unless it sorts strictly lower. "1.2.1" ([1,2,1])
    // beats "1.2" ([1,2]), and of two equal versions the later key in map order wins.
    if (!best || !std::ranges::lexicographical_compare(parts, best_parts)) {
      best = version;
      best_parts = std::move(parts);
    }
  }
  return best;
}

// *Permission sets and profiles.*

struct PermissionDocumentKind {
  std::string_view type_name;
  std::string_view parse_error;
};

// parse_error is a format string with one placeholder, filled at run time through fmt::runtime.
constexpr PermissionDocumentKind kPermissionSetDocuments{
    "PermissionSet", "Could not parse the permission set document: {}"};
constexpr PermissionDocumentKind kProfileDocuments{"Profile",
                                                   "Could not parse the profile document: {}"};

// Holds references only. Everything it refers to must outlive the call.
struct PermissionDocumentContext {
  const app_ports::AppPorts& ports;
  const comparison::ComparisonSession& session;
  const UserPermissionLoader& user_permissions;
  const concurrency::CancellationProbe& probe;
};

// The field map the user permission rule reads; only its field names count.
std::map<std::string, std::string> permission_field_map(const TargetUserPermissions& permissions) {
  std::map<std::string, std::string> fields;
  for (const std::string& field : permissions.permission_fields) {
    // Every value is empty, because the rule reads only the keys.
    fields.emplace_hint(fields.end(), field, std::string());
  }
  return fields;
}

TargetReferenceNames target_reference_names(const TargetComponentListings& listings) {
  TargetReferenceNames names;
  // Without an object_fields listing, the object and field sets stay empty.
  if (listings.object_fields) {
    names.objects_and_fields.objects = listings.object_fields->objects;
    names.objects_and_fields.field_references = listings.object_fields->fields;
  }
  names.listings = listings.component_names;
  return names;
}

documents::PermissionReferencesByKind to_reference_sets(const ReferenceNamesByKind& missing) {
  documents::PermissionReferencesByKind sets;
  for (const auto& [kind, names] : missing) {
    sets[kind].insert(names.begin(), names.end());
  }
  return sets;
}

// Works in phases, each ending with remove_from. The phases are: parse each document, list the
// user permissions of both orgs, list the target's objects and components, then cut what the
// target lacks and note it.
std::expected<PreparationOutput, app_ports::WorkflowError>
prepare_permission_kind(const PermissionDocumentKind& kind,
                        const PermissionDocumentContext& context,
                        std::vector<domain::ComparisonRow>& deploy_rows) {
  PreparationOutput output;
  const auto type = metadata_types::metadata_type_from_name(kind.type_name);
  const auto indexes = qualifying_rows(deploy_rows, type);
  if (indexes.empty()) {
    return output;
  }
  const auto parse_error = [&](std::string_view error) {
    return display_message(context.ports, fmt::format(fmt::runtime(kind.parse_error), error));
  };
  TakeOut take_out(output);
  std::map<ComponentKey, std::set<std::string>> user_permissions;
  DocumentReferences references;
  for (const auto index : indexes) {
    const auto& row = deploy_rows[index];
    // A document that cannot be parsed, whether for its user permissions or for its references, is
    // taken out with the parse message.
    const auto names = merging::list_document_user_permissions(row.snapshot.metadata);
    if (!names) {
      take_out.take(row, parse_error(names.error()));
      continue;
    }
    const auto row_references = documents::read_permission_references(row.snapshot.metadata);
    if (!row_references) {
      take_out.take(row, parse_error(row_references.error()));
      continue;
    }
    // Only non-empty results are stored, so an absent key means that row needs no check.
    if (!names->empty()) {
      user_permissions.emplace(row.key(), *names);
    }
    if (!row_references->empty()) {
      references.emplace(row.key(), *row_references);
    }
  }
  take_out.remove_from(deploy_rows);
  // If no row has anything to check, no org is asked for anything.
  if (user_permissions.empty() && references.empty()) {
    return output;
  }
  if (auto checked = check_probe(context.probe); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::map<std::string, std::string> source_fields;
  std::map<std::string, std::string> target_fields;
  if (!user_permissions.empty()) {
    const auto& contents = context.session.contents();
    auto source = context.user_permissions(contents.source_username, context.probe);
    // The target is listed only if the source listing succeeded. Otherwise the source's error
    // stands in for the target, so one check below covers both.
    auto target = source ? context.user_permissions(contents.target_username, context.probe)
                         : std::expected<TargetUserPermissions, app_ports::WorkflowError>(
                               std::unexpected(source.error()));
    std::optional<std::string> failure;
    if (!target) {
      // Cancellation aborts the whole step. Any other listing error only fails the affected rows.
      if (is_cancelled(target.error())) {
        return std::unexpected(std::move(target.error()));
      }
      failure = display_message(context.ports,
                                fmt::format("The org's user permissions could not be listed: {}",
                                            first_message(target.error())));
    } else if (source->permission_fields.empty() || target->permission_fields.empty()) {
      failure = std::string(kNoUserPermissionFields);
    }
    // On failure, every row with user permissions fails outright and is erased at once. It is also
    // dropped from references, so its objects are not listed.
    if (failure) {
      std::set<ComponentKey> keys;
      for (const auto& [key, names] : user_permissions) {
        keys.insert(key);
        references.erase(key);
      }
      user_permissions.clear();
      fail_rows_in_set(output.failures, deploy_rows, keys, *failure);
    } else {
      source_fields = permission_field_map(*source);
      target_fields = permission_field_map(*target);
    }
  }
  // std::get is reached only from prepare_permission_documents, which returns early unless the
  // target is an org.
  const auto& target_org = std::get<domain::AuthorizedOrg>(context.session.contents().target_side);
  auto listings = list_target_object_fields(context.ports, context.session, target_org.alias,
                                            references, context.probe);
  if (!listings) {
    return std::unexpected(std::move(listings.error()));
  }
  // A per-row listing failure takes that row out and drops it from both maps. Only the first row
  // with the key is recorded, but remove_from erases every row with it.
  for (const auto& [key, message] : listings->failures) {
    references.erase(key);
    user_permissions.erase(key);
    for (const auto& row : deploy_rows) {
      if (row.key() == key) {
        take_out.take(row, message);
        break;
      }
    }
  }
  take_out.remove_from(deploy_rows);
  const auto target_names = target_reference_names(*listings);
  // Names this same deployment carries count as present on the target, so references to them are
  // kept.
  const auto deployed = deployed_names_by_reference_kind(deploy_rows);
  for (auto& row : deploy_rows) {
    const auto row_permissions = user_permissions.find(row.key());
    const auto row_references = references.find(row.key());
    if (row_permissions == user_permissions.end() && row_references == references.end()) {
      continue;
    }
    std::string note;
    if (row_permissions != user_permissions.end()) {
      // A permission the source does not know either is the target's to judge.
      const std::vector<std::string> unknown = comparison::user_permissions_missing_in_second(
          row_permissions->second, source_fields, target_fields);
      if (!unknown.empty()) {
        auto filtered = merging::filter_user_permissions(
            row.snapshot.metadata, std::set<std::string>(unknown.begin(), unknown.end()));
        if (!filtered) {
          take_out.take(row, parse_error(filtered.error()));
          continue;
        }
        row.snapshot.metadata = std::move(filtered->text);
        // A filtered document with nothing to report leaves the note empty.
        note = comparison::kept_user_permissions_note(*filtered).value_or("");
      }
    }
    if (row_references != references.end()) {
      const auto missing =
          missing_references_by_kind(row_references->second, target_names, deployed);
      if (!missing.empty()) {
        auto filtered =
            merging::filter_profile_references(row.snapshot.metadata, to_reference_sets(missing));
        if (!filtered) {
          take_out.take(row, parse_error(filtered.error()));
          continue;
        }
        row.snapshot.metadata = std::move(filtered->text);
        if (auto reference_note = comparison::format_component_reference_retry_message(*filtered)) {
          // The reference note is appended to any user permission note, so one row can carry both.
          note = append_row_note(note, *reference_note);
        }
      }
    }
    // A row gets a note only when something was cut and reported.
    if (!note.empty()) {
      output.notes[row.key()] = std::move(note);
    }
  }
  // Rows whose filtering failed above are erased only now, after the loop.
  take_out.remove_from(deploy_rows);
  return output;
}

} // namespace

void fail_rows_in_set(std::vector<DeployOutcomeRow>& failures,
                      std::vector<domain::ComparisonRow>& deploy_rows,
                      const std::set<ComponentKey>& keys, const std::string& message) {
  // Each row with a listed key adds a failure row with the same message, and then all of them are
  // erased.
  for (const auto& row : deploy_rows) {
    if (keys.contains(row.key())) {
      failures.push_back(failed_outcome_row(row, message));
    }
  }
  std::erase_if(deploy_rows,
                [&](const domain::ComparisonRow& row) { return keys.contains(row.key()); });
}

std::expected<PermissionSetGroupPreparation, app_ports::WorkflowError>
prepare_permission_set_groups(const app_ports::AppPorts& ports,
                              const comparison::ComparisonSession& session,
                              std::vector<domain::ComparisonRow>& deploy_rows,
                              const concurrency::CancellationProbe& probe) {
  PermissionSetGroupPreparation preparation;
  const auto indexes =
      qualifying_rows(deploy_rows, metadata_types::metadata_type_from_name("PermissionSetGroup"));
  if (indexes.empty()) {
    return preparation;
  }
  // The probe is checked only when there are group rows to prepare.
  if (auto checked = check_probe(probe); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::vector<std::string> new_permission_sets;
  // Permission sets added by this same deployment count as available.
  if (const auto permission_set = metadata_types::metadata_type_from_name("PermissionSet")) {
    new_permission_sets = comparison::added_row_names_of_type(deploy_rows, *permission_set);
  }
  const auto& target = session.contents().target_side;
  const bool org_target = is_org_endpoint(target);
  std::expected<std::set<std::string>, app_ports::WorkflowError> listed;
  // An org target is listed by username. Any other target is read as a git endpoint through its
  // permission set files.
  if (org_target) {
    auto names = ports.permission_set_lister(session.contents().target_username, probe);
    listed = names ? std::expected<std::set<std::string>, app_ports::WorkflowError>(
                         std::set<std::string>(names->begin(), names->end()))
                   : std::unexpected(std::move(names.error()));
  } else {
    auto files = ports.git_permission_set_files(std::get<domain::GitEndpoint>(target));
    if (files) {
      listed = (*files)[domain::PermissionContainerKind::PermissionSet];
    } else {
      listed = std::unexpected(std::move(files.error()));
    }
  }
  TakeOut take_out(preparation.output);
  // A listing failure other than cancellation fails every group row with one message, and the step
  // still succeeds.
  if (!listed) {
    if (is_cancelled(listed.error())) {
      return std::unexpected(std::move(listed.error()));
    }
    take_out.take_all(
        deploy_rows, indexes,
        display_message(ports, fmt::format("The target's Permission Sets could not be listed: {}",
                                           first_message(listed.error()))));
    return preparation;
  }
  preparation.available_permission_sets = std::move(*listed);
  preparation.available_permission_sets.insert(new_permission_sets.begin(),
                                               new_permission_sets.end());
  for (const auto index : indexes) {
    auto& row = deploy_rows[index];
    // Each group document is filtered against the listed names plus the added ones. A parse
    // failure takes the row out.
    auto filtered = merging::filter_permission_set_group(
        row.snapshot.metadata, preparation.available_permission_sets, org_target, org_target);
    if (!filtered) {
      take_out.take(
          row, display_message(ports,
                               fmt::format("Could not parse the permission set group document: {}",
                                           filtered.error())));
      continue;
    }
    // A note is recorded only when the filter result yields one.
    if (auto note = kept_permission_sets_note(*filtered)) {
      preparation.output.notes[row.key()] = std::move(*note);
    }
    row.snapshot.metadata = std::move(filtered->text);
  }
  take_out.remove_from(deploy_rows);
  return preparation;
}

std::expected<PreparationOutput, app_ports::WorkflowError>
prepare_context_definition_release_versions(const app_ports::AppPorts& ports,
                                            const comparison::ComparisonSession& session,
                                            std::vector<domain::ComparisonRow>& deploy_rows,
                                            const concurrency::CancellationProbe& probe) {
  PreparationOutput output;
  const auto type = metadata_types::metadata_type_from_name("ContextDefinition");
  const auto indexes = qualifying_rows(deploy_rows, type);
  // Only org targets are rewritten. Any other target leaves every document as it is.
  if (!is_org_endpoint(session.contents().target_side) || indexes.empty()) {
    return output;
  }
  if (auto checked = check_probe(probe); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const auto versions = read_target_versions(session, *type);
  const auto fallback = fallback_version(versions);
  TakeOut take_out(output);
  for (const auto index : indexes) {
    auto& row = deploy_rows[index];
    const auto entry = versions.find(row.key());
    // A row without an entry uses the highest version found. A row whose entry has no version is
    // left unchanged.
    const auto version = entry == versions.end() ? fallback : entry->second;
    if (!version) {
      continue;
    }
    auto rewrite = merging::rewrite_release_version(row.snapshot.metadata, *version);
    if (!rewrite) {
      take_out.take(
          row,
          display_message(ports, fmt::format("Could not parse the context definition document: {}",
                                             rewrite.error())));
      continue;
    }
    // An empty result leaves the document unchanged and adds no note.
    if (!*rewrite) {
      continue;
    }
    output.notes[row.key()] = fmt::format("Release version {} rewritten to the target's {}.",
                                          (*rewrite)->former_version, (*rewrite)->new_version);
    row.snapshot.metadata = std::move((*rewrite)->text);
  }
  take_out.remove_from(deploy_rows);
  return output;
}

std::expected<ContextDefinitionPreparation, app_ports::WorkflowError>
prepare_context_definition_references(const app_ports::AppPorts& ports,
                                      const comparison::ComparisonSession& session,
                                      std::vector<domain::ComparisonRow>& deploy_rows,
                                      const concurrency::CancellationProbe& probe) {
  ContextDefinitionPreparation preparation;
  const auto& contents = session.contents();
  const auto type = metadata_types::metadata_type_from_name("ContextDefinition");
  // The step needs object listings from both orgs, so it runs only when the source and the target
  // are both orgs.
  if (!is_org_endpoint(contents.source_side) || !is_org_endpoint(contents.target_side) ||
      qualifying_rows(deploy_rows, type).empty()) {
    return preparation;
  }
  PreparationOutput step;
  TakeOut take_out(step);
  std::set<std::string> objects;
  // Collects the objects named by every parseable document into one set, so each org is listed
  // once.
  for (const auto index : qualifying_rows(deploy_rows, type)) {
    const auto& row = deploy_rows[index];
    const auto names = documents::list_context_definition_objects(row.snapshot.metadata);
    if (!names) {
      take_out.take(
          row,
          display_message(ports, fmt::format("Could not parse the context definition document: {}",
                                             names.error())));
      continue;
    }
    objects.insert(names->begin(), names->end());
  }
  take_out.remove_from(deploy_rows);
  // The positions are recomputed because the erase above made the earlier ones stale.
  const auto indexes = qualifying_rows(deploy_rows, type);
  if (!indexes.empty()) {
    if (auto checked = check_probe(probe); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    auto source = ports.object_field_lister(contents.source_username, objects, probe);
    // The target's fields are fetched only after the source listing succeeds, and that source
    // listing is passed on to the fetch.
    auto listed =
        source ? fetch_target_object_fields(ports, session, objects, probe, std::move(*source))
               : std::unexpected(std::move(source.error()));
    if (!listed) {
      if (is_cancelled(listed.error())) {
        return std::unexpected(std::move(listed.error()));
      }
      // If the listing fails, every remaining context definition fails with the same message.
      take_out.take_all(
          deploy_rows, indexes,
          display_message(ports, fmt::format("The org's object fields could not be listed: {}",
                                             first_message(listed.error()))));
    } else {
      ContextNameSets source_names{listed->first.fields, listed->first.objects};
      ContextNameSets target_names{listed->second.fields, listed->second.objects};
      // Objects and fields deployed in this same package count as present on the target.
      const auto deployed = deployed_objects_and_fields(deploy_rows);
      target_names.objects.insert(deployed.objects.begin(), deployed.objects.end());
      target_names.field_references.insert(deployed.field_references.begin(),
                                           deployed.field_references.end());
      // The filter's result replaces the whole preparation, so the name sets are stored after it.
      preparation = filter_context_definitions_before_deploy(deploy_rows, *type, source_names,
                                                             target_names, {}, ports);
      preparation.source_names = std::move(source_names);
      preparation.target_names = std::move(target_names);
    }
  }
  // The parse failures come first, then the filter's own outcome rows, all in extra_outcome_rows.
  step.failures.insert(step.failures.end(),
                       std::make_move_iterator(preparation.extra_outcome_rows.begin()),
                       std::make_move_iterator(preparation.extra_outcome_rows.end()));
  preparation.extra_outcome_rows = std::move(step.failures);
  return preparation;
}

std::expected<PermissionDocumentPreparation, app_ports::WorkflowError> prepare_permission_documents(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    std::vector<domain::ComparisonRow>& deploy_rows, domain::DeployMode mode,
    const UserPermissionLoader& user_permissions, const concurrency::CancellationProbe& probe) {
  PermissionDocumentPreparation preparation;
  const auto& contents = session.contents();
  // Runs only in Best Effort between two orgs. Otherwise both outputs stay empty.
  if (mode != domain::DeployMode::BEST_EFFORT || !is_org_endpoint(contents.source_side) ||
      !is_org_endpoint(contents.target_side)) {
    return preparation;
  }
  const PermissionDocumentContext context{ports, session, user_permissions, probe};
  auto permission_sets = prepare_permission_kind(kPermissionSetDocuments, context, deploy_rows);
  if (!permission_sets) {
    return std::unexpected(std::move(permission_sets.error()));
  }
  preparation.permission_sets = std::move(*permission_sets);
  // Profiles are prepared after permission sets, on the rows the permission set step left.
  auto profiles = prepare_permission_kind(kProfileDocuments, context, deploy_rows);
  if (!profiles) {
    return std::unexpected(std::move(profiles.error()));
  }
  preparation.profiles = std::move(*profiles);
  return preparation;
}

} // namespace quillmark::deploy_run
