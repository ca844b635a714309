// A group fails with the first member the target lacks, so a group whose members failed in this
// deployment (or deployed only on their own retry, after the group) is worth one more try.
#include "deploy_run/permission_set_group_retry.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "comparison/row_queries.h"
#include "deploy_run/permission_retry.h"
#include "documents/value_set_reader.h"
#include "merging/user_permission_filter.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::deploy_run {
namespace {

using packaging::DeployOutcomeStatus;

// `not_deployed` holds Permission Set names the outcome rows report as undeployed.
// `deployed_on_retry` holds added sets that only their own retry deployed. `keep` holds the names
// a group may keep as members.
struct GroupRetryState {
  std::set<std::string> not_deployed;
  std::set<std::string> deployed_on_retry;
  std::set<std::string> keep;
};

GroupRetryState build_state(const std::vector<packaging::DeployOutcomeRow>& outcome_rows,
                            metadata_types::MetadataType permission_set_type,
                            const std::set<std::string>& available_permission_sets) {
  // `keep` starts from what the target already lists.
  GroupRetryState state{.keep = available_permission_sets};
  for (std::string& name :
       comparison::undeployed_names_of_type(outcome_rows, permission_set_type)) {
    state.not_deployed.insert(std::move(name));
  }
  for (const auto& row : outcome_rows) {
    if (row.type != permission_set_type) {
      continue;
    }
    if (deployed_on_permission_set_retry(row)) {
      state.deployed_on_retry.insert(row.name);
    }
    // An added Permission Set that succeeded, on the first deploy or on a retry, now exists on the
    // target, so groups may keep it.
    if (row.change == domain::ChangeKind::ADD && row.status == DeployOutcomeStatus::SUCCEEDED) {
      state.keep.insert(row.name);
    }
  }
  return state;
}

} // namespace

// The title occurs only in the note the Permission Set retry appends when it left something out,
// so this matches retried sets that were cut. It returns false when the catalogue has no
// PermissionSet type.
bool deployed_on_permission_set_retry(const packaging::DeployOutcomeRow& row) {
  const auto permission_set = metadata_types::metadata_type_from_name("PermissionSet");
  return permission_set && row.type == *permission_set && row.change == domain::ChangeKind::ADD &&
         row.status == DeployOutcomeStatus::SUCCEEDED &&
         row.message.find(kPermissionSetRetryTitle) != std::string::npos;
}

std::optional<std::string>
kept_permission_sets_note(const merging::PermissionSetGroupFilterResult& result) {
  if (result.removed.empty()) {
    return std::nullopt;
  }
  // The kept count is clamped at zero. With a total of 4 and 1 removed the note reads "Kept 3 of 4
  // permission sets in this group; 1 left out: …".
  const auto removed = result.removed.size();
  return fmt::format("Kept {} of {} permission sets in this group; {} left out: {}.",
                     result.total > removed ? result.total - removed : 0, result.total, removed,
                     merging::format_name_list(result.removed));
}

// Used when the filter removed nothing. It names the group's members that deployed on their own
// retry, or gives the fixed sentence when there are none.
std::string psg_retry_note(const std::set<std::string>& members,
                           const std::set<std::string>& deployed_on_retry) {
  std::set<std::string> retried;
  for (const auto& member : members) {
    if (deployed_on_retry.contains(member)) {
      retried.insert(member);
    }
  }
  if (retried.empty()) {
    return "Every referenced Permission Set failed in this deployment.";
  }
  return fmt::format("no reference was left out; {} deployed on its own retry in this run.",
                     merging::format_name_list(retried));
}

void retry_permission_set_groups(const app_ports::AppPorts& ports,
                                 const comparison::ComparisonSession& session,
                                 const std::vector<domain::ComparisonRow>& deploy_rows,
                                 DeployRunResult& result, domain::DeployMode mode,
                                 const std::set<std::string>& available_permission_sets,
                                 const concurrency::CancellationProbe& probe) {
  // Both types must be in the catalogue, otherwise nothing is retried.
  const auto group_type = metadata_types::metadata_type_from_name("PermissionSetGroup");
  const auto permission_set_type = metadata_types::metadata_type_from_name("PermissionSet");
  if (!retries_apply(session, mode, result) || !group_type || !permission_set_type) {
    return;
  }
  const auto state =
      build_state(result.outcome_rows, *permission_set_type, available_permission_sets);
  // With no failed and no retried Permission Set, no group has a reason to be retried.
  if (state.not_deployed.empty() && state.deployed_on_retry.empty()) {
    return;
  }
  StepNotes notes;
  std::vector<domain::ComparisonRow> retry_rows;
  for (const auto& row : deploy_rows) {
    // Only groups that still have a failed outcome row are considered.
    if (row.type() != *group_type ||
        first_failed_outcome_row(result.outcome_rows, row.key()) == nullptr) {
      continue;
    }
    // Members are read from the group's snapshot; an unreadable or empty member list skips the
    // group.
    const auto members = documents::read_permission_set_group_members(
        std::filesystem::path(row.name()), row.snapshot.metadata);
    if (!members || members->empty()) {
      continue;
    }
    // Only groups that reference a set that failed, or that needed its own retry, are retried.
    const bool touched = std::ranges::any_of(*members, [&](const std::string& member) {
      return state.not_deployed.contains(member) || state.deployed_on_retry.contains(member);
    });
    if (!touched) {
      continue;
    }
    // Keeps only the members in `state.keep`; a document the filter cannot read skips the group.
    auto filtered =
        merging::filter_permission_set_group(row.snapshot.metadata, state.keep, true, true);
    if (!filtered) {
      continue;
    }
    // `value_or` builds the retry note even when the kept note is used.
    const auto note = kept_permission_sets_note(*filtered).value_or(
        psg_retry_note(*members, state.deployed_on_retry));
    // Stored by key so that the answer callback can attach it to the replaced row.
    notes[row.key()] = fmt::format("{}: {}", kPermissionSetGroupRetryTitle, note);
    retry_rows.push_back(with_document(row, std::move(filtered->text)));
  }
  if (retry_rows.empty()) {
    return;
  }
  // All selected groups go in one retry deploy, made once; a failure or an unevaluated answer
  // leaves `result` unchanged.
  const auto answer = deploy_retry_package(ports, session, retry_rows, probe);
  if (!answer || !answer->package_evaluated) {
    return;
  }
  for_each_answered(retry_rows, *answer,
                    [&](const domain::ComparisonRow& row, const packaging::DeployOutcomeRow& r) {
                      // `notes` has an entry for every retry row, so this lookup never adds an
                      // empty note.
                      replace_outcome_row(
                          result.outcome_rows, r,
                          append_row_note(display_message(ports, r.message), notes[row.key()]));
                    });
}

} // namespace quillmark::deploy_run
