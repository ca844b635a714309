// The target rejects a whole Permission Set or Profile for one reference it cannot resolve, and
// names only some of them per answer; cutting what it named and sending the document again, a
// few times, gets most documents across.
#include "deploy_run/permission_retry.h"

#include <optional>
#include <set>

#include <fmt/format.h>

#include "comparison/permission_message_recognizers.h"
#include "comparison/row_queries.h"
#include "merging/profile_reference_filter.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::deploy_run {
namespace {

using documents::PermissionReferencesByKind;

// Per-type settings for the retry: `type_name` is looked up in the type catalogue, `pass_limit`
// caps the number of retry deploys, the flag turns on the standard-profile recognizer,
// `user_permission_prefix` goes before each left-out user permission in the note, and `title`
// opens that note.
struct RetryVariant {
  std::string_view type_name;
  int pass_limit;
  bool recognizes_standard_profile_permissions;
  std::string_view user_permission_prefix;
  std::string_view title;
};

// Permission Sets get three passes and no standard-profile recognition, and the note lists their
// user permissions by bare name.
constexpr RetryVariant kPermissionSetVariant{"PermissionSet", 3, false, "",
                                             kPermissionSetRetryTitle};
// Profiles get five passes, and the note lists a cut user permission named Foo as "userPermissions
// Foo".
constexpr RetryVariant kProfileVariant{"Profile", 5, true, "userPermissions ", kProfileRetryTitle};

// `knows` looks a name up in the target's permission fields with this prefix, so Foo is found as
// "PermissionsFoo".
constexpr std::string_view kRetriedPermissionFieldPrefix = "Permissions";

// The target's user permissions, loaded at most once per call and only when a message names a
// permission that needs resolving.
class TargetPermissions {
 public:
  // Keeps references to the input and the probe, so it must not outlive the call that built it.
  TargetPermissions(const PermissionRetryInput& input, const concurrency::CancellationProbe& probe)
      : input_(input), probe_(probe) {}

  // A failed load is dropped; the next candidate that needs the listing asks again.
  const TargetUserPermissions* get() {
    // `loaded_` is set only by a successful load, so after a failure each later `get()` calls the
    // loader again.
    if (!loaded_) {
      auto listing = input_.user_permissions(input_.session.contents().target_username, probe_);
      if (!listing) {
        return nullptr;
      }
      loaded_ = std::move(*listing);
      // Inverts the name-to-label listing so that labels shown in messages can be mapped back to
      // names; `emplace` keeps the first name seen when two names share a label.
      for (const auto& [name, label] : loaded_->labels) {
        names_by_label_.emplace(label, name);
      }
    }
    return &*loaded_;
  }

  bool is_loaded() const { return loaded_.has_value(); }

  // Reads `loaded_` unchecked, so it may only be called once the listing is loaded; `recognize`
  // reaches it only behind `is_loaded()`.
  bool knows(std::string_view name) const {
    return loaded_->permission_fields.contains(
        fmt::format("{}{}", kRetriedPermissionFieldPrefix, name));
  }

  const std::string* name_of_label(const std::string& label) const {
    const auto found = names_by_label_.find(label);
    return found == names_by_label_.end() ? nullptr : &found->second;
  }

  // An API name the target knows stays; a label becomes the name it stands for; anything else
  // is dropped.
  void resolve_dependent(const std::set<std::string>& dependent,
                         std::set<std::string>& names) const {
    for (const auto& name : dependent) {
      if (knows(name)) {
        names.insert(name);
      } else if (const auto* mapped = name_of_label(name)) {
        names.insert(*mapped);
      }
    }
  }

 private:
  const PermissionRetryInput& input_;
  const concurrency::CancellationProbe& probe_;
  std::optional<TargetUserPermissions> loaded_;
  std::map<std::string, std::string> names_by_label_;
};

// What one failure message named: user permissions by API name, and missing references grouped by
// kind.
struct RejectedNames {
  std::set<std::string> user_permissions;
  PermissionReferencesByKind references;
};

// The listing is fetched only when the standard or dependent recognizers found something, because
// only those names need mapping. If the load fails, only the names the message gives directly are
// kept.
RejectedNames recognize(const RetryVariant& variant, std::string_view message,
                        TargetPermissions& target) {
  RejectedNames rejected;
  const auto standard = variant.recognizes_standard_profile_permissions
                            ? comparison::recognize_standard_profile_permissions(message)
                            : std::set<std::string>{};
  const auto dependent = comparison::recognize_dependent_permissions(message);
  if (!standard.empty() || !dependent.empty()) {
    // The returned pointer is not needed; whether the load worked is read back through
    // `is_loaded()`.
    target.get();
  }
  rejected.user_permissions = comparison::recognize_unknown_user_permissions(message);
  if (target.is_loaded()) {
    // A standard profile's message shows labels only; a label the target does not map is
    // never taken as a name.
    for (const auto& label : standard) {
      if (const auto* name = target.name_of_label(label)) {
        rejected.user_permissions.insert(*name);
      }
    }
    target.resolve_dependent(dependent, rejected.user_permissions);
  }
  rejected.references = comparison::recognize_missing_references(message);
  return rejected;
}

// True as soon as any named user permission or reference has not yet been cut from this component.
// A message that names only names already cut means cutting did not help, so the component is not
// retried again.
bool has_new_names(const RejectedNames& rejected, const std::set<std::string>& removed_users,
                   const PermissionReferencesByKind& removed_references) {
  for (const auto& name : rejected.user_permissions) {
    if (!removed_users.contains(name)) {
      return true;
    }
  }
  for (const auto& [kind, names] : rejected.references) {
    const auto removed = removed_references.find(kind);
    for (const auto& name : names) {
      if (removed == removed_references.end() || !removed->second.contains(name)) {
        return true;
      }
    }
  }
  return false;
}

// Carried across passes. `documents` holds each candidate's current, possibly already cut, text.
// `failure_messages` holds the latest target message per key. The two `removed_` maps collect
// everything cut per component over all passes.
struct PermissionRetryState {
  StepNotes documents;
  MessagesByKey failure_messages;
  std::map<metadata_types::ComponentKey, std::set<std::string>> removed_user_permissions;
  std::map<metadata_types::ComponentKey, PermissionReferencesByKind> removed_references;
};

// Builds the entries of the left-out note. A set sorts the entries and collapses duplicates.
// References are flattened to (kind, name) pairs for `removed_reference_labels`.
std::set<std::string> left_out_texts(const RetryVariant& variant,
                                     const std::set<std::string>& user_permissions,
                                     const PermissionReferencesByKind& references) {
  std::set<std::string> texts;
  for (const auto& name : user_permissions) {
    texts.insert(fmt::format("{}{}", variant.user_permission_prefix, name));
  }
  std::set<std::pair<documents::PermissionReferenceKind, std::string>> pairs;
  for (const auto& [kind, names] : references) {
    for (const auto& name : names) {
      pairs.emplace(kind, name);
    }
  }
  for (std::string& label : comparison::removed_reference_labels(pairs)) {
    texts.insert(std::move(label));
  }
  return texts;
}

// Cuts the candidate's rejected names out of its document; none when nothing new could be cut.
std::optional<std::string> cut_rejected(const metadata_types::ComponentKey& key,
                                        const RejectedNames& rejected,
                                        PermissionRetryState& state) {
  // `operator[]` creates empty entries on a key's first visit; they remain even when nothing gets
  // cut.
  auto& removed_users = state.removed_user_permissions[key];
  auto& removed_references = state.removed_references[key];
  if (!has_new_names(rejected, removed_users, removed_references)) {
    return std::nullopt;
  }
  const auto document = state.documents.find(key);
  if (document == state.documents.end()) {
    return std::nullopt;
  }
  // The cut sets are cumulative: everything removed on earlier passes plus what this message
  // names, applied to the already-cut document.
  auto users_to_cut = removed_users;
  users_to_cut.insert(rejected.user_permissions.begin(), rejected.user_permissions.end());
  // A document the filter cannot read skips this component for this pass.
  auto users = merging::filter_user_permissions(document->second, users_to_cut);
  if (!users) {
    return std::nullopt;
  }
  auto references_to_cut = removed_references;
  for (const auto& [kind, names] : rejected.references) {
    references_to_cut[kind].insert(names.begin(), names.end());
  }
  auto text = std::move(users->text);
  merging::PermissionReferenceSet references_cut;
  // The reference filter runs only when there is something to cut, and it works on the text left
  // by the user-permission cut.
  if (!references_to_cut.empty()) {
    auto references = merging::filter_profile_references(text, references_to_cut);
    if (!references) {
      return std::nullopt;
    }
    text = std::move(references->text);
    references_cut = std::move(references->removed_references);
  }
  // The named items may not occur in the document at all; when neither filter removed anything
  // there is nothing new to send.
  if (users->removed_names.empty() && references_cut.empty()) {
    return std::nullopt;
  }
  // Only what the filters actually removed is recorded, not everything the message named, so the
  // notes list real cuts.
  removed_users.insert(users->removed_names.begin(), users->removed_names.end());
  for (const auto& reference : references_cut) {
    removed_references[reference.kind].insert(reference.name);
  }
  // Stored so that the next pass cuts from this text and not from the original snapshot.
  document->second = text;
  return text;
}

void retry_without_rejected(const RetryVariant& variant, const PermissionRetryInput& input,
                            DeployRunResult& result, const concurrency::CancellationProbe& probe) {
  // Retries apply only in best-effort mode toward an org endpoint with an evaluated package;
  // otherwise `result` is left untouched.
  if (input.mode != domain::DeployMode::BEST_EFFORT ||
      !is_org_endpoint(input.session.contents().target_side) || !result.package_evaluated) {
    return;
  }
  const auto type = metadata_types::metadata_type_from_name(variant.type_name);
  if (!type) {
    return;
  }
  // Edited documents are deployed as the user wrote them, never cut.
  const std::vector<metadata_types::ComponentKey> candidate_keys =
      comparison::unedited_metadata_row_keys(input.deploy_rows, *type);
  const std::set<metadata_types::ComponentKey> candidate_set(candidate_keys.begin(),
                                                             candidate_keys.end());
  std::vector<const domain::ComparisonRow*> candidates;
  // A copy, because each pass overwrites the messages of the rows it retried.
  PermissionRetryState state{.failure_messages = input.failure_messages};
  // Candidates keep the order of `deploy_rows`, and each document starts as the row's snapshot
  // metadata.
  for (const auto& row : input.deploy_rows) {
    if (candidate_set.contains(row.key())) {
      candidates.push_back(&row);
      state.documents.insert_or_assign(row.key(), row.snapshot.metadata);
    }
  }
  // One loader for all passes, so once a load succeeds the listing is fetched at most once for the
  // whole retry.
  TargetPermissions target(input, probe);
  // Each pass takes the candidates that still fail, cuts what their latest message names, and
  // deploys every cut document in one retry package. The loop ends early when no row could be cut
  // or when the deploy fails or is not evaluated, so Profiles make at most five retry deploys.
  for (int pass = 0; pass < variant.pass_limit; ++pass) {
    std::vector<domain::ComparisonRow> retry_rows;
    for (const auto* candidate : candidates) {
      const auto& key = candidate->key();
      // A candidate whose row a previous pass replaced with a success is skipped.
      if (first_failed_outcome_row(result.outcome_rows, key) == nullptr) {
        continue;
      }
      const auto message = state.failure_messages.find(key);
      if (message == state.failure_messages.end()) {
        continue;
      }
      const auto rejected = recognize(variant, message->second, target);
      if (rejected.user_permissions.empty() && rejected.references.empty()) {
        continue;
      }
      if (auto text = cut_rejected(key, rejected, state)) {
        retry_rows.push_back(with_document(*candidate, std::move(*text)));
      }
    }
    if (retry_rows.empty()) {
      return;
    }
    // A retry error is dropped; `result` keeps the rows of the last pass that answered.
    const auto answer = deploy_retry_package(input.ports, input.session, retry_rows, probe);
    if (!answer || !answer->package_evaluated) {
      return;
    }
    for_each_answered(
        retry_rows, *answer,
        [&](const domain::ComparisonRow& row, const packaging::DeployOutcomeRow& answer_row) {
          // The stored message is the target's text before any notes are added, so the next pass
          // recognizes only what the target said.
          auto message = display_message(input.ports, answer_row.message);
          state.failure_messages.insert_or_assign(row.key(), message);
          // The preparation note comes first, then the left-out note.
          if (const auto note = input.preparation_notes.find(row.key());
              note != input.preparation_notes.end()) {
            message = append_row_note(message, note->second);
          }
          // Lists everything cut from this component over all passes, not only this pass.
          const auto left_out = left_out_texts(variant, state.removed_user_permissions[row.key()],
                                               state.removed_references[row.key()]);
          if (!left_out.empty()) {
            message = append_row_note(
                message, fmt::format("{}: left out after the target named them: {}.", variant.title,
                                     merging::format_name_list(left_out)));
          }
          replace_outcome_row(result.outcome_rows, answer_row, std::move(message));
        });
  }
}

} // namespace

// Runs the shared retry with the Permission Set settings.
void retry_permission_sets_without_rejected(const PermissionRetryInput& input,
                                            DeployRunResult& result,
                                            const concurrency::CancellationProbe& probe) {
  retry_without_rejected(kPermissionSetVariant, input, result, probe);
}

// Runs the shared retry with the Profile settings.
void retry_profiles_without_rejected(const PermissionRetryInput& input, DeployRunResult& result,
                                     const concurrency::CancellationProbe& probe) {
  retry_without_rejected(kProfileVariant, input, result, probe);
}

} // namespace quillmark::deploy_run
