// Toward an org in Best Effort, access is transferred after the deploy and only for what the
// target accepted; in a roll-back mode it travels inside the package, so that it rolls back
// with it.
#include "deploy_run/package_step.h"

#include <stdexcept>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "deploy_run/deploy_summary.h"
#include "deploy_run/package_preparation.h"
#include "deploy_run/reviewed_orgs.h"
#include "documents/permission_models.h"
#include "domain/endpoint_label.h"
#include "domain/field_record_conversion.h"
#include "domain/row_permission_subject.h"

namespace quillmark::deploy_run {
namespace {

using domain::ComparisonRow;
using domain::DeployMode;
using domain::PermissionSubject;
using domain::PermissionTransferRow;
using metadata_types::ComponentKey;
using packaging::DeployOutcomeRow;

// Message of every NOT_ATTEMPTED row built after a failed permission transfer in Best Effort.
constexpr std::string_view kInventoryFailedText =
    "Permission transfer was not attempted because the container inventory failed.";

// Operation-kind error whose text is the first preparation failure, prefixed and passed through
// display_message.
app_ports::WorkflowError not_deployed(const app_ports::AppPorts& ports,
                                      std::string_view first_failure) {
  return app_ports::new_workflow_error(
      app_ports::WorkflowErrorKind::Operation,
      display_message(ports, fmt::format("The package was not deployed: {}", first_failure)));
}

// Any endpoint that does not hold AuthorizedOrg is handled as a git branch further down.
bool is_org(const domain::Endpoint& endpoint) {
  return std::holds_alternative<domain::AuthorizedOrg>(endpoint);
}

// Each merged layout outcome goes back to its element rows; the preparation failures follow.
std::vector<DeployOutcomeRow> assemble_outcomes(const app_ports::AppPorts& ports,
                                                std::vector<DeployOutcomeRow> deployed,
                                                const PreparedPackage& prepared) {
  // E.g. a SUCCEEDED merged Layout outcome standing for two element rows becomes two rows keyed by
  // those element rows, each with its own change and the layout's message and status. Unmatched
  // outcomes pass through, then the layout failures, then the tracking failures, each failure
  // message going through display_message.
  std::vector<DeployOutcomeRow> rows;
  for (DeployOutcomeRow& outcome : deployed) {
    const auto merged = prepared.merged_layouts.find(ComponentKey{outcome.type, outcome.name});
    if (merged == prepared.merged_layouts.end()) {
      rows.push_back(std::move(outcome));
      continue;
    }
    for (const LayoutElementEntry& entry : merged->second) {
      rows.push_back(
          {entry.key.name, entry.key.type, outcome.message, entry.change, outcome.status});
    }
  }
  for (const auto* failures : {&prepared.layout_failures, &prepared.tracking_failures}) {
    for (DeployOutcomeRow failure : *failures) {
      failure.message = display_message(ports, failure.message);
      rows.push_back(std::move(failure));
    }
  }
  return rows;
}

// Runs display_message over each outcome message in place.
void sanitize_messages(const app_ports::AppPorts& ports, std::vector<DeployOutcomeRow>& rows) {
  for (DeployOutcomeRow& row : rows) {
    row.message = display_message(ports, row.message);
  }
}

// Messages go through display_message before sort_permission_rows orders the rows.
void sanitize_and_sort(const app_ports::AppPorts& ports, std::vector<PermissionTransferRow>& rows) {
  for (PermissionTransferRow& row : rows) {
    row.message = display_message(ports, row.message);
  }
  sort_permission_rows(rows);
}

// Empty only when neither a field nor any other subject was selected.
bool is_empty(const domain::FlsSelection& selection) {
  return selection.fields.empty() && selection.other_subjects.empty();
}

// The permission rows: the deploy rows less the tracking-only fields that failed.
std::vector<ComparisonRow> permission_rows_of(const std::vector<ComparisonRow>& deploy_rows,
                                              const PreparedPackage& prepared) {
  // Matched by (type, name). Only tracking failures remove rows, so an element row whose layout
  // failed still counts for permissions.
  std::set<ComponentKey> failed;
  for (const DeployOutcomeRow& failure : prepared.tracking_failures) {
    failed.insert(ComponentKey{failure.type, failure.name});
  }
  std::vector<ComparisonRow> rows;
  for (const ComparisonRow& row : deploy_rows) {
    if (!failed.contains(row.key())) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Permission documents are built only when a permission mode is set, the selection is non-empty
// and containers are given. Any error, cancellation included, aborts before the commit.
std::expected<DeployRunResult, app_ports::WorkflowError>
deploy_to_branch(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                 const PackageStepRequest& request, const PreparedPackage& prepared,
                 const std::vector<ComparisonRow>& permission_rows,
                 const concurrency::CancellationProbe& probe) {
  const comparison::ComparisonContents& contents = session.contents();
  // std::get throws unless the target is a GitEndpoint; the dispatcher calls this only for non-org
  // targets.
  const auto& branch = std::get<domain::GitEndpoint>(contents.target_side);
  std::vector<app_ports::PermissionContainerDocument> documents;
  if (request.permission_mode != domain::FlsMode::NONE) {
    const domain::FlsSelection input = build_permission_transfer_input(permission_rows);
    if (!is_empty(input) && request.containers && !request.containers->empty()) {
      // Cancellation is checked before each of the two retrievals.
      if (auto cancelled = app_ports::check_cancelled(probe)) {
        return std::unexpected(std::move(*cancelled));
      }
      // Source containers are read for the requested containers with the selection, and the
      // branch's profile files are read for the same containers.
      auto source = ports.permission_container_retriever(contents.source_side, *request.containers,
                                                         input, probe);
      if (!source) {
        return std::unexpected(std::move(source.error()));
      }
      if (auto cancelled = app_ports::check_cancelled(probe)) {
        return std::unexpected(std::move(*cancelled));
      }
      auto target = ports.git_profile_files(branch, *request.containers, probe);
      if (!target) {
        return std::unexpected(std::move(target.error()));
      }
      // The comparer's documents replace the empty list that the commit would otherwise carry.
      auto merged =
          ports.permission_model_comparer(*source, *target, input, request.permission_mode);
      if (!merged) {
        return std::unexpected(std::move(merged.error()));
      }
      documents = std::move(*merged);
    }
  }
  // Commits the prepared rows and any permission documents, labelled with the source endpoint.
  auto committed = ports.git_branch_deployer(branch, prepared.rows, documents,
                                             domain::endpoint_label(contents.source_side), probe);
  if (!committed) {
    return std::unexpected(std::move(committed.error()));
  }
  // A branch result has no deployed count or test counts and always reports BEST_EFFORT, whatever
  // mode the request asked for.
  DeployRunResult result;
  result.outcome_rows = assemble_outcomes(ports, std::move(committed->outcome_rows), prepared);
  result.notes.push_back(fmt::format("Committed to {} as {}.",
                                     domain::endpoint_label(contents.target_side),
                                     committed->commit_reference));
  result.package_evaluated = true;
  result.deploy_mode = DeployMode::BEST_EFFORT;
  return result;
}

// Best Effort: the subjects whose components the target accepted, after the unchanged ones.
std::vector<PermissionSubject>
accepted_subjects(const std::vector<PermissionSubject>& unchanged,
                  const std::vector<DeployOutcomeRow>& outcomes,
                  const std::vector<ComparisonRow>& permission_rows) {
  // Unchanged subjects come first, then those of succeeded outcomes in outcome order, each only
  // once. E.g. outcomes Field A SUCCEEDED and Field B FAILED add only A's subject; an outcome
  // matching no permission row, or a row without a subject, adds nothing.
  std::vector<PermissionSubject> subjects;
  const auto add = [&subjects](const PermissionSubject& subject) {
    if (std::find(subjects.begin(), subjects.end(), subject) == subjects.end()) {
      subjects.push_back(subject);
    }
  };
  for (const PermissionSubject& subject : unchanged) {
    add(subject);
  }
  for (const DeployOutcomeRow& outcome : outcomes) {
    if (outcome.status != packaging::DeployOutcomeStatus::SUCCEEDED) {
      continue;
    }
    const ComponentKey key{outcome.type, outcome.name};
    for (const ComparisonRow& row : permission_rows) {
      // Only the first permission row with the outcome's key is considered.
      if (row.key() == key) {
        if (auto subject = domain::permission_subject_of_row(row)) {
          add(*subject);
        }
        break;
      }
    }
  }
  return subjects;
}

// Field subjects take their definition from input and throw when it has none; other subjects are
// added as they are.
domain::FlsSelection restrict_input(const domain::FlsSelection& input,
                                    const std::vector<PermissionSubject>& subjects) {
  domain::FlsSelection restricted;
  for (const PermissionSubject& subject : subjects) {
    if (const auto* field = std::get_if<domain::FieldSubject>(&subject)) {
      const domain::FieldKey key{field->object, field->field};
      const auto definition = input.fields.find(key);
      if (definition == input.fields.end()) {
        throw std::logic_error("selected field subject must have a source definition");
      }
      restricted.fields.emplace(key, definition->second);
    } else {
      restricted.other_subjects.insert(subject);
    }
  }
  return restricted;
}

// One row per container and subject, fields first in map order and then the other subjects; e.g. 2
// containers and 3 subjects give 6 rows, each with an empty grant.
std::vector<PermissionTransferRow>
not_attempted_rows(const std::set<documents::PermissionComponentKey>& containers,
                   const domain::FlsSelection& input) {
  std::vector<PermissionSubject> subjects;
  for (const auto& [key, definition] : input.fields) {
    subjects.emplace_back(domain::FieldSubject{key.object_api_name, key.field_api_name});
  }
  subjects.insert(subjects.end(), input.other_subjects.begin(), input.other_subjects.end());
  std::vector<PermissionTransferRow> rows;
  for (const documents::PermissionComponentKey& container : containers) {
    for (const PermissionSubject& subject : subjects) {
      rows.push_back({container.full_name, container.full_name, container.kind, subject,
                      domain::empty_permission_grant(subject),
                      domain::PermissionTransferStatus::NOT_ATTEMPTED,
                      std::string(kInventoryFailedText)});
    }
  }
  return rows;
}

std::expected<DeployRunResult, app_ports::WorkflowError>
deploy_best_effort(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                   const PackageStepRequest& request, const PreparedPackage& prepared,
                   const std::vector<ComparisonRow>& permission_rows,
                   const concurrency::CancellationProbe& probe) {
  const comparison::ComparisonContents& contents = session.contents();
  // The package goes out with no permission selection, mode NONE and no containers. Permissions
  // follow only for accepted subjects, so subjects of rejected components are left out unless they
  // are among the unchanged ones.
  auto deployed = ports.package_deployer(
      prepared.rows, domain::FlsSelection{}, domain::FlsMode::NONE, std::nullopt,
      DeployMode::BEST_EFFORT, request.test_classes, contents.source_side, contents.target_username,
      contents.api_version, probe);
  if (!deployed) {
    return std::unexpected(std::move(deployed.error()));
  }
  sanitize_messages(ports, deployed->outcome_rows);
  DeployRunResult result;
  // Counts and the evaluated flag come straight from the deployer; deploy_mode is fixed to
  // BEST_EFFORT.
  result.deployed_component_count = deployed->deployed_component_count;
  result.test_counts = deployed->test_counts;
  result.package_evaluated = deployed->package_evaluated;
  result.deploy_mode = DeployMode::BEST_EFFORT;
  // A test failure becomes a note, not an error.
  if (deployed->test_failure_text) {
    result.notes.push_back(*deployed->test_failure_text);
  }

  const std::vector<PermissionSubject> subjects =
      accepted_subjects(request.unchanged_subjects, deployed->outcome_rows, permission_rows);
  // Skipped when the mode is NONE or no subject was accepted, which leaves permission_rows empty.
  if (request.permission_mode != domain::FlsMode::NONE && !subjects.empty()) {
    const domain::FlsSelection input =
        restrict_input(build_permission_transfer_input(permission_rows), subjects);
    auto transferred =
        ports.permission_synchronizer(contents.source_side, contents.target_side, input,
                                      request.permission_mode, request.containers, probe);
    if (transferred) {
      result.permission_rows = std::move(*transferred);
    } else if (transferred.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(transferred.error()));
    } else {
      result.notes.push_back(fmt::format("Permission transfer failed: {}",
                                         app_ports::workflow_error_text(transferred.error())));
      if (request.containers) {
        result.permission_rows = not_attempted_rows(*request.containers, input);
      }
    }
    sanitize_and_sort(ports, result.permission_rows);
  }
  // Assembled last because accepted_subjects reads outcome_rows before they are moved out.
  result.outcome_rows = assemble_outcomes(ports, std::move(deployed->outcome_rows), prepared);
  return result;
}

std::expected<DeployRunResult, app_ports::WorkflowError>
deploy_rolling_back(const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
                    const PackageStepRequest& request, const PreparedPackage& prepared,
                    const std::vector<ComparisonRow>& permission_rows,
                    const concurrency::CancellationProbe& probe) {
  const comparison::ComparisonContents& contents = session.contents();
  // With mode NONE an empty selection goes in; otherwise the permissions travel in the same deploy
  // as the rows, in the requested mode.
  const domain::FlsSelection input = request.permission_mode == domain::FlsMode::NONE
                                         ? domain::FlsSelection{}
                                         : build_permission_transfer_input(permission_rows);
  auto deployed =
      ports.package_deployer(prepared.rows, input, request.permission_mode, request.containers,
                             request.deploy_mode, request.test_classes, contents.source_side,
                             contents.target_username, contents.api_version, probe);
  if (!deployed) {
    return std::unexpected(std::move(deployed.error()));
  }
  sanitize_messages(ports, deployed->outcome_rows);
  DeployRunResult result;
  result.deployed_component_count = deployed->deployed_component_count;
  result.outcome_rows = assemble_outcomes(ports, std::move(deployed->outcome_rows), prepared);
  // The deployer's permission rows and validated deployment are passed on as they are, apart from
  // the message pass and sorting.
  result.permission_rows = std::move(deployed->permission_rows);
  sanitize_and_sort(ports, result.permission_rows);
  result.validated_deployment = std::move(deployed->validated_deployment);
  result.test_counts = deployed->test_counts;
  result.package_evaluated = deployed->package_evaluated;
  // The requested mode is echoed back, unlike on the other two paths.
  result.deploy_mode = request.deploy_mode;
  return result;
}

} // namespace

// Rows without a permission subject are skipped. Field subjects are keyed by object and field and
// carry the entry built from the row's snapshot, while other subjects go into a set. A second row
// for the same key throws logic_error rather than overwriting the first.
domain::FlsSelection build_permission_transfer_input(const std::vector<ComparisonRow>& rows) {
  domain::FlsSelection input;
  for (const ComparisonRow& row : rows) {
    const auto subject = domain::permission_subject_of_row(row);
    if (!subject) {
      continue;
    }
    if (const auto* field = std::get_if<domain::FieldSubject>(&*subject)) {
      const domain::FieldKey key{field->object, field->field};
      if (!input.fields.emplace(key, domain::field_entry_from_row(row.snapshot)).second) {
        throw std::logic_error(
            fmt::format("Duplicate selected field key: {}.{}", field->object, field->field));
      }
    } else if (!input.other_subjects.insert(*subject).second) {
      throw std::logic_error(fmt::format("Duplicate selected permission subject: {}",
                                         documents::format_permission_subject(*subject)));
    }
  }
  return input;
}

std::expected<DeployRunResult, app_ports::WorkflowError> prepare_object_field_deployment(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    const PackageStepRequest& request, const concurrency::CancellationProbe& probe) {
  // Runs before any retrieval, so a failed confirmation stops the run with nothing read from the
  // target.
  if (auto confirmed = confirm_reviewed_orgs(ports.org_lister, session, probe); !confirmed) {
    return std::unexpected(std::move(confirmed.error()));
  }
  const bool to_org = is_org(session.contents().target_side);
  // A branch target never rolls back whatever the mode, so its preparation failures become outcome
  // rows instead of stopping the run.
  const bool rolls_back = to_org && request.deploy_mode != DeployMode::BEST_EFFORT;
  auto prepared = prepare_layouts(ports, session, request.package_rows, probe);
  if (!prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  if (rolls_back && !prepared->layout_failures.empty()) {
    // Stops before the tracking fields are retrieved; only the first failure's message is
    // reported.
    return std::unexpected(not_deployed(ports, prepared->layout_failures.front().message));
  }
  if (auto tracked = prepare_tracking_fields(ports, session, *prepared, probe); !tracked) {
    return std::unexpected(std::move(tracked.error()));
  }
  if (rolls_back && !prepared->tracking_failures.empty()) {
    return std::unexpected(not_deployed(ports, prepared->tracking_failures.front().message));
  }
  const std::vector<ComparisonRow> permission_rows =
      permission_rows_of(request.deploy_rows, *prepared);
  if (!to_org) {
    return deploy_to_branch(ports, session, request, *prepared, permission_rows, probe);
  }
  // Every other org mode takes the roll-back path.
  if (request.deploy_mode == DeployMode::BEST_EFFORT) {
    return deploy_best_effort(ports, session, request, *prepared, permission_rows, probe);
  }
  return deploy_rolling_back(ports, session, request, *prepared, permission_rows, probe);
}

} // namespace quillmark::deploy_run
