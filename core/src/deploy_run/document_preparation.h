// Preparing, before the package deploy, the documents the target would reject for references it
// cannot resolve: Permission Set Groups, Context Definitions (release version and references),
// Permission Sets and Profiles. A row that cannot be prepared leaves the deploy rows with a
// FAILED outcome row; only a cancellation (or a failed target listing of Permission Set and
// Profile references) ends the run.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/context_definition_retry.h"
#include "deploy_run/permission_retry.h"
#include "deploy_run/retry_package.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run {

// What one preparation step leaves for the follow-ups.
struct PreparationOutput {
  // One FAILED row per component the step took out of the deploy rows.
  std::vector<packaging::DeployOutcomeRow> failures;
  StepNotes notes;
};

struct PermissionSetGroupPreparation {
  PreparationOutput output;
  // The permission sets the target lists and the new ones of this deployment; the group retry
  // keeps them.
  std::set<std::string> available_permission_sets;
};

struct PermissionDocumentPreparation {
  PreparationOutput permission_sets;
  PreparationOutput profiles;
};

// Each step checks its own conditions and does nothing when they do not hold; the deploy rows
// are edited in place.
std::expected<PermissionSetGroupPreparation, app_ports::WorkflowError>
prepare_permission_set_groups(const app_ports::AppPorts& ports,
                              const comparison::ComparisonSession& session,
                              std::vector<domain::ComparisonRow>& deploy_rows,
                              const concurrency::CancellationProbe& probe);

std::expected<PreparationOutput, app_ports::WorkflowError>
prepare_context_definition_release_versions(const app_ports::AppPorts& ports,
                                            const comparison::ComparisonSession& session,
                                            std::vector<domain::ComparisonRow>& deploy_rows,
                                            const concurrency::CancellationProbe& probe);

// The step's own failures are among the preparation's extra outcome rows.
std::expected<ContextDefinitionPreparation, app_ports::WorkflowError>
prepare_context_definition_references(const app_ports::AppPorts& ports,
                                      const comparison::ComparisonSession& session,
                                      std::vector<domain::ComparisonRow>& deploy_rows,
                                      const concurrency::CancellationProbe& probe);

// Best Effort between two orgs only.
std::expected<PermissionDocumentPreparation, app_ports::WorkflowError> prepare_permission_documents(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    std::vector<domain::ComparisonRow>& deploy_rows, domain::DeployMode mode,
    const UserPermissionLoader& user_permissions, const concurrency::CancellationProbe& probe);

// Adds a FAILED row with `message` for every deploy row whose key is in `keys`, in deploy-row
// order, and takes those rows out.
void fail_rows_in_set(std::vector<packaging::DeployOutcomeRow>& failures,
                      std::vector<domain::ComparisonRow>& deploy_rows,
                      const std::set<metadata_types::ComponentKey>& keys,
                      const std::string& message);

} // namespace quillmark::deploy_run
