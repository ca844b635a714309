// The run's order is fixed: each follow-up reads the outcome rows as the steps before it left
// them, and the workflow finds retried components by the notes the retries write.
#include "deploy_run/deploy_run.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app_ports/port_catalogue.h"
#include "deploy_run/bundle_record_step.h"
#include "deploy_run/definition_shells.h"
#include "deploy_run/deploy_checks.h"
#include "deploy_run/deploy_summary.h"
#include "deploy_run/document_preparation.h"
#include "deploy_run/edited_documents.h"
#include "deploy_run/expression_set_packaging.h"
#include "deploy_run/listing_cache.h"
#include "deploy_run/model_follow_ups.h"
#include "deploy_run/outcome_notes.h"
#include "deploy_run/permission_retry.h"
#include "deploy_run/permission_set_group_retry.h"
#include "deploy_run/reviewed_orgs.h"
#include "deploy_run/unexpected_error_retry.h"
#include "domain/row_permission_subject.h"

namespace quillmark::deploy_run {
namespace {

using domain::ComparisonRow;
using domain::DeployMode;
using metadata_types::MetadataType;
using packaging::DeployOutcomeRow;
using packaging::DeployOutcomeStatus;

// What the preparation steps leave for the roll-back abort and the follow-ups.
struct Preparations {
  PermissionSetGroupPreparation groups;
  PreparationOutput release_versions;
  ContextDefinitionPreparation context_references;
  PermissionDocumentPreparation permission_documents;
};

// What the expression set steps leave for the package and the follow-ups after it.
struct ExpressionSetPreparations {
  VersionRewriteResult versions;
  DefinitionShellResult shells;
  ModelPackagingResult models;
};

// The changed, deployable rows, split by where they go. metadata feeds the package. bundle_records
// are transferred before the package. model_records go to model packaging, whose definition rows
// are added to metadata afterwards.
struct SplitRows {
  std::vector<ComparisonRow> metadata;
  std::vector<ComparisonRow> bundle_records;
  std::vector<ComparisonRow> model_records;
};

bool is_changed_deployable(const ComparisonRow& row) {
  return row.deployable && row.change != domain::ChangeKind::NO_CHANGE;
}

// deploy_rows can hold unchanged rows for permission transfer, but they are dropped here. A
// RECORDS row of any type other than the two named ones, or a row of any other scope, lands in no
// list.
SplitRows split_rows(const std::vector<ComparisonRow>& rows) {
  SplitRows split;
  for (const ComparisonRow& row : rows) {
    if (!is_changed_deployable(row)) {
      continue;
    }
    if (row.scope == domain::DeployScope::FULL || row.scope == domain::DeployScope::TRACKING_ONLY) {
      split.metadata.push_back(row);
    } else if (row.scope == domain::DeployScope::RECORDS) {
      if (row.type() == MetadataType::ProductBundle) {
        split.bundle_records.push_back(row);
      } else if (row.type() == MetadataType::ConstraintModel) {
        split.model_records.push_back(row);
      }
    }
  }
  return split;
}

bool to_org(const comparison::ComparisonSession& session) {
  return std::holds_alternative<domain::AuthorizedOrg>(session.contents().target_side);
}

// NOT_ATTEMPTED, and any value the switch does not name, falls through to "NotAttempted".
std::string_view status_word(DeployOutcomeStatus status) {
  switch (status) {
  case DeployOutcomeStatus::SUCCEEDED:
    return "Succeeded";
  case DeployOutcomeStatus::FAILED:
    return "Failed";
  case DeployOutcomeStatus::NOT_ATTEMPTED:
    break;
  }
  return "NotAttempted";
}

// Tells the user which bundle records were already written when the package then failed.
std::string bundle_block(const std::vector<DeployOutcomeRow>& bundle_rows) {
  std::string block = "Product bundle rows processed before the package failed:";
  for (const DeployOutcomeRow& row : bundle_rows) {
    // Each row makes one line such as "Bundle A: Failed — message", using the em dash.
    block += fmt::format("\n{}: {} \u2014 {}", row.name, status_word(row.status), row.message);
  }
  return block;
}

// The four steps run in this order on the same deploy_rows. Each step may erase the rows it takes
// out and rewrite the documents it keeps, and the next step sees that. The first error returns,
// and whatever the earlier steps prepared is dropped.
std::expected<Preparations, app_ports::WorkflowError>
prepare_documents(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                  std::vector<ComparisonRow>& deploy_rows, DeployMode mode,
                  const UserPermissionLoader& user_permissions,
                  const concurrency::CancellationProbe& probe) {
  Preparations preparations;
  auto groups = prepare_permission_set_groups(ports, session, deploy_rows, probe);
  if (!groups) {
    return std::unexpected(std::move(groups.error()));
  }
  preparations.groups = std::move(*groups);
  auto releases = prepare_context_definition_release_versions(ports, session, deploy_rows, probe);
  if (!releases) {
    return std::unexpected(std::move(releases.error()));
  }
  preparations.release_versions = std::move(*releases);
  auto references = prepare_context_definition_references(ports, session, deploy_rows, probe);
  if (!references) {
    return std::unexpected(std::move(references.error()));
  }
  preparations.context_references = std::move(*references);
  auto documents =
      prepare_permission_documents(ports, session, deploy_rows, mode, user_permissions, probe);
  if (!documents) {
    return std::unexpected(std::move(documents.error()));
  }
  preparations.permission_documents = std::move(*documents);
  return preparations;
}

// In a roll-back mode toward an org, a component the preparation had to take out would leave a
// package the user did not ask for, so the whole deployment is refused.
std::optional<app_ports::WorkflowError>
roll_back_abort(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                DeployMode mode, const Preparations& preparations,
                const DefinitionShellResult& shells) {
  // Best Effort, or a target that is not an org, never aborts here.
  if (mode == DeployMode::BEST_EFFORT || !to_org(session)) {
    return std::nullopt;
  }
  // Only the first row of the first non-empty list is reported, with the lists checked in this
  // order. Permission documents are absent from the list because they are prepared only in Best
  // Effort, which has already returned.
  for (const auto* failures :
       {&preparations.groups.output.failures, &preparations.release_versions.failures,
        &preparations.context_references.extra_outcome_rows, &shells.failure_rows}) {
    if (!failures->empty()) {
      return app_ports::new_workflow_error(
          app_ports::WorkflowErrorKind::Operation,
          fmt::format("The package was not deployed: {}",
                      display_message(ports, failures->front().message)));
    }
  }
  return std::nullopt;
}

// The chosen containers less those this deployment carries as components; absent stays absent.
ContainerSelection containers_for_transfer(const comparison::ComparisonSession& session,
                                           const DeployRunRequest& request) {
  if (!request.containers) {
    return std::nullopt;
  }
  // Containers whose own rows are selected for this deployment are removed from the transfer set.
  // Every other chosen container is kept.
  const std::set<comparison::PermissionContainerRef> deployed =
      comparison::permission_container_rows(session.rows(), request.selection);
  std::set<documents::PermissionComponentKey> kept;
  for (const documents::PermissionComponentKey& container : *request.containers) {
    if (!deployed.contains({container.kind, container.full_name})) {
      kept.insert(container);
    }
  }
  return kept;
}

// deploy_rows holds NO_CHANGE rows only when copy_deploy_rows kept them for a permission mode
// other than NONE. A row that yields no permission subject adds nothing.
std::vector<domain::PermissionSubject>
unchanged_subjects(const std::vector<ComparisonRow>& deploy_rows) {
  std::vector<domain::PermissionSubject> subjects;
  for (const ComparisonRow& row : deploy_rows) {
    if (row.change == domain::ChangeKind::NO_CHANGE) {
      if (auto subject = domain::permission_subject_of_row(row)) {
        subjects.push_back(std::move(*subject));
      }
    }
  }
  return subjects;
}

// Every outcome row's component to its message; of several rows, the last one's.
MessagesByKey outcome_messages(const DeployRunResult& result) {
  MessagesByKey messages;
  for (const DeployOutcomeRow& row : result.outcome_rows) {
    // insert_or_assign lets a later row for the same component overwrite an earlier message.
    messages.insert_or_assign(metadata_types::ComponentKey{row.type, row.name}, row.message);
  }
  return messages;
}

void run_follow_ups(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                    const std::vector<ComparisonRow>& deploy_rows, DeployMode mode,
                    Preparations& preparations, ExpressionSetPreparations& expression_sets,
                    const UserPermissionLoader& user_permissions, DeployRunResult& result,
                    const concurrency::CancellationProbe& probe) {
  // This is taken before any note or retry touches the outcome rows, so the permission set and
  // profile retries judge the package's own messages.
  const MessagesByKey failure_messages = outcome_messages(result);

  PermissionDocumentPreparation& documents = preparations.permission_documents;
  // Notes and preparation failures go into the result before each retry, so the retry sees the
  // rows the preparation took out.
  apply_preparation_notes(documents.permission_sets.notes,
                          std::move(documents.permission_sets.failures), result);
  retry_permission_sets_without_rejected({ports, session, deploy_rows, mode,
                                          documents.permission_sets.notes, failure_messages,
                                          user_permissions},
                                         result, probe);
  apply_preparation_notes(documents.profiles.notes, std::move(documents.profiles.failures), result);
  retry_profiles_without_rejected({ports, session, deploy_rows, mode, documents.profiles.notes,
                                   failure_messages, user_permissions},
                                  result, probe);

  apply_step_notes(result, preparations.groups.output.notes,
                   std::move(preparations.groups.output.failures));
  retry_permission_set_groups(ports, session, deploy_rows, result, mode,
                              preparations.groups.available_permission_sets, probe);

  // This is taken again after the permission and group retries, so the context definition retry
  // reads the messages as those retries left them.
  const MessagesByKey context_messages = outcome_messages(result);
  apply_step_notes(result, preparations.release_versions.notes,
                   std::move(preparations.release_versions.failures));
  ContextDefinitionPreparation& context = preparations.context_references;
  apply_step_notes(result, context.notes, std::move(context.extra_outcome_rows));
  retry_context_definitions({ports, session, deploy_rows, mode, context.source_names,
                             context.target_names, context.unfiltered_texts, context_messages,
                             preparations.release_versions.notes},
                            result, probe);

  apply_step_notes(result, expression_sets.versions.notes,
                   std::move(expression_sets.versions.failure_rows));
  apply_step_notes(result, expression_sets.shells.notes,
                   std::move(expression_sets.shells.failure_rows));

  // The count returned here tells retry_rows_alone how many rows the unexpected-error retry
  // already sent.
  const std::size_t rows_sent = retry_after_unexpected_error(ports, session, deploy_rows, result,
                                                             mode, outcome_messages(result), probe);
  retry_rows_alone(ports, session, deploy_rows, result, mode, rows_sent, probe);

  // Activation and model reporting run after every retry, so they read the final outcome rows.
  activate_versions(ports, ports.expression_set_version_activator, session.contents(),
                    expression_sets.versions.pending_activations, result.outcome_rows, mode, probe);
  report_model_transfer(ports, ports.model_transferrer, session.contents(),
                        expression_sets.models.models, result.outcome_rows, probe);

  // The summary is built last. It empties the notes and extra lines the steps above added.
  build_deploy_summary(ports.text_sanitizer, result);
}

std::expected<DeployRunResult, app_ports::WorkflowError>
deploy(const app_ports::AppPorts& ports, comparison::ComparisonSession& session,
       const DeployRunRequest& request, UserPermissionCache& user_permission_cache,
       const concurrency::CancellationProbe& probe) {
  // A mode refusal becomes a Validation error before any row is copied or any port is called.
  if (const auto refusal = check_deploy_mode(session, request.deploy_mode, request.selection)) {
    return std::unexpected(
        app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Validation, *refusal));
  }
  if (auto missing = check_missing_target_objects(session, request.selection)) {
    return std::unexpected(std::move(*missing));
  }
  std::vector<ComparisonRow> deploy_rows =
      copy_deploy_rows(session.rows(), request.selection, request.permission_mode);
  // Edited documents are loaded into the copied rows before preparation, so every later step works
  // on those rows.
  if (auto edited = load_edited_documents(session, deploy_rows); !edited) {
    return std::unexpected(
        app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                      comparison::component_edit_error_text(edited.error())));
  }

  // The lambda captures the lister and the per-run cache by reference. Both outlive every call
  // made during deploy, and each loader call in this run shares the one cache.
  const ListingLoader<TargetUserPermissions> lister = ports.user_permission_lister;
  const UserPermissionLoader user_permissions =
      [&user_permission_cache, &lister](std::string_view org,
                                        const concurrency::CancellationProbe& loader_probe) {
        return cached_lookup_or_load(user_permission_cache, lister, org, loader_probe);
      };
  auto preparations =
      prepare_documents(ports, session, deploy_rows, request.deploy_mode, user_permissions, probe);
  if (!preparations) {
    return std::unexpected(std::move(preparations.error()));
  }
  ExpressionSetPreparations expression_sets;
  auto versions =
      rewrite_version_status(ports, session.contents(), deploy_rows, request.deploy_mode, probe);
  if (!versions) {
    return std::unexpected(std::move(versions.error()));
  }
  expression_sets.versions = std::move(*versions);
  // This step cannot fail as a whole. Per-row failures go to failure_rows, which roll_back_abort
  // checks next.
  expression_sets.shells =
      strip_nested_versions_and_release_tags(ports.text_sanitizer, session.contents(), deploy_rows);
  // The abort is checked after all preparation but before anything is written to the target, that
  // is, before the bundle transfer and the package.
  if (auto abort = roll_back_abort(ports, session, request.deploy_mode, *preparations,
                                   expression_sets.shells)) {
    return std::unexpected(std::move(*abort));
  }

  // The split comes after preparation, so rows the steps took out are not deployed.
  SplitRows split = split_rows(deploy_rows);
  if (auto confirmed = confirm_reviewed_orgs(ports.org_lister, session, probe); !confirmed) {
    return std::unexpected(std::move(confirmed.error()));
  }
  auto models = package_versions_and_models(ports, session.contents(), split.model_records, probe);
  if (!models) {
    return std::unexpected(std::move(models.error()));
  }
  expression_sets.models = std::move(*models);
  // Definition rows produced by model packaging are deployed inside the same metadata package.
  split.metadata.insert(split.metadata.end(), expression_sets.models.definition_rows.begin(),
                        expression_sets.models.definition_rows.end());
  std::vector<DeployOutcomeRow> bundle_rows;
  // Bundle records are written before the package. If the package then fails, bundle_block lists
  // which of them were already processed.
  if (!split.bundle_records.empty()) {
    auto transferred = transfer_bundle_records(ports, session, split.bundle_records, probe);
    if (!transferred) {
      return std::unexpected(std::move(transferred.error()));
    }
    bundle_rows = std::move(*transferred);
  }

  const ContainerSelection containers = containers_for_transfer(session, request);
  const std::vector<domain::PermissionSubject> unchanged = unchanged_subjects(deploy_rows);
  auto result = prepare_object_field_deployment(ports, session,
                                                {deploy_rows, split.metadata, unchanged,
                                                 request.permission_mode, containers,
                                                 request.deploy_mode, request.apex_tests},
                                                probe);
  if (!result) {
    if (!bundle_rows.empty()) {
      result.error().messages.push_back(bundle_block(bundle_rows));
    }
    return std::unexpected(std::move(result.error()));
  }
  map_definition_outcomes(result->outcome_rows, expression_sets.models.models,
                          std::move(expression_sets.models.failure_rows));
  // The bundle outcome rows are put in front of the package's rows, so the summary lists them
  // first.
  if (!bundle_rows.empty()) {
    bundle_rows.insert(bundle_rows.end(), std::make_move_iterator(result->outcome_rows.begin()),
                       std::make_move_iterator(result->outcome_rows.end()));
    result->outcome_rows = std::move(bundle_rows);
  }
  run_follow_ups(ports, session, deploy_rows, request.deploy_mode, *preparations, expression_sets,
                 user_permissions, *result, probe);
  return result;
}

} // namespace

std::expected<DeployRunResult, app_ports::WorkflowError>
run_deployment(const app_ports::AppPorts& ports, comparison::ComparisonSession& session,
               const DeployRunRequest& request, const concurrency::CancellationProbe& probe) {
  // The cache lives for one run only, so a later run lists user permissions afresh.
  UserPermissionCache user_permission_cache;
  auto result = deploy(ports, session, request, user_permission_cache, probe);
  if (!result) {
    return std::unexpected(append_cleanup_failures(std::move(result.error()), session));
  }
  // After a successful deploy, a clean-up failure is stored beside the result and does not replace
  // it.
  result->cleanup_failure = take_cleanup_failure(session);
  return result;
}

} // namespace quillmark::deploy_run
