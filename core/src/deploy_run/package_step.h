// The package step of the deploy run: prepares layouts and tracking-only fields, deploys the
// package to the target org (or commits it to the target branch), transfers access for what
// was deployed, and builds the deploy result's outcome and permission rows.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_ports/app_ports.h"
#include "app_ports/workflow_error.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "documents/permission_models.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "domain/fls_mode.h"
#include "domain/fls_selection.h"
#include "domain/permission_subject.h"

namespace quillmark::deploy_run {

using ContainerSelection = std::optional<std::set<documents::PermissionComponentKey>>;

struct PackageStepRequest {
  // The deploy run's copies of the chosen rows: the source of the permission transfer.
  const std::vector<domain::ComparisonRow>& deploy_rows;
  // The rows that go into the package.
  const std::vector<domain::ComparisonRow>& package_rows;
  // The subjects of the chosen rows that did not change.
  const std::vector<domain::PermissionSubject>& unchanged_subjects;
  domain::FlsMode permission_mode = domain::FlsMode::NONE;
  // Absent when the user chose no containers.
  const ContainerSelection& containers;
  domain::DeployMode deploy_mode = domain::DeployMode::BEST_EFFORT;
  const std::optional<std::vector<std::string>>& test_classes;
};

// Fails on cancellation, on an org that is no longer the reviewed one, on a failing deployer,
// and in a roll-back mode toward an org when a layout or field could not be prepared.
std::expected<DeployRunResult, app_ports::WorkflowError> prepare_object_field_deployment(
    const app_ports::AppPorts& ports, const comparison::ComparisonSession& session,
    const PackageStepRequest& request, const concurrency::CancellationProbe& probe);

// Fields by their key with their definition, every other subject in the set. A row repeated
// in `rows` is a programming fault (std::logic_error).
domain::FlsSelection
build_permission_transfer_input(const std::vector<domain::ComparisonRow>& rows);

} // namespace quillmark::deploy_run
