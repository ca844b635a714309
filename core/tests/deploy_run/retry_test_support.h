// Builders of the preparation and retry tests beside those of the run tests: rows and keys by
// type name, sessions, and an App whose package deployer answers from a script (failures
// included) and records what it was asked to deploy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "deploy_run/deploy_run_result.h"
#include "deploy_run/listing_cache.h"
#include "deploy_run/permission_retry.h"
#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"
#include "metadata_types/type_catalogue.h"
#include "packaging/single_package.h"
#include "run_test_support.h"

namespace quillmark::deploy_run::testing {

// A deployable row that changes the target, with the source document's text.
inline domain::ComparisonRow row(std::string_view type, std::string name,
                                 domain::ChangeKind change = domain::ChangeKind::UPDATE,
                                 std::string metadata = {}) {
  // Adds builders for the retry tests on top of run_test_support.h. Rows, keys and outcome rows
  // are named by metadata type name, a DeployRunResult starts marked as evaluated, and sessions
  // target either the second org or a Git branch. ScriptedDeployer fills the package_deployer port
  // with a lambda that copies each call into a shared DeployCall list and answers through a
  // DeployScript. answer_each and succeed_all build such scripts row by row. cached_loader and
  // names_of help tests build a loader and read the rows that were sent.
  return domain::ComparisonRow{
      .snapshot = {.key = {type_named(type), std::move(name)}, .metadata = std::move(metadata)},
      .deployable = true,
      .change = change,
  };
}

// Keys by type name and component name, in the same shape row() builds.
inline metadata_types::ComponentKey key(std::string_view type, std::string name) {
  return {type_named(type), std::move(name)};
}

inline packaging::DeployOutcomeRow outcome(std::string_view type, std::string name,
                                           packaging::DeployOutcomeStatus status,
                                           std::string message = {},
                                           domain::ChangeKind change = domain::ChangeKind::UPDATE) {
  // Fields go name, type, message, change, status. UPDATE is the default change, as it is for
  // row().
  return {std::move(name), type_named(type), std::move(message), change, status};
}

inline packaging::DeployOutcomeRow failed(std::string_view type, std::string name,
                                          std::string message,
                                          domain::ChangeKind change = domain::ChangeKind::UPDATE) {
  // A failure always carries a message, since the unexpected-error retry decides by its text.
  return outcome(type, std::move(name), packaging::DeployOutcomeStatus::FAILED, std::move(message),
                 change);
}

inline packaging::DeployOutcomeRow
succeeded(std::string_view type, std::string name,
          domain::ChangeKind change = domain::ChangeKind::UPDATE) {
  // Successes carry an empty message.
  return outcome(type, std::move(name), packaging::DeployOutcomeStatus::SUCCEEDED, "", change);
}

inline DeployRunResult evaluated_result(std::vector<packaging::DeployOutcomeRow> rows) {
  DeployRunResult result;
  result.outcome_rows = std::move(rows);
  // The result is marked evaluated because the retries skip a result whose package was not
  // evaluated, as the "not evaluated" case of the unexpected-error test shows.
  result.package_evaluated = true;
  return result;
}

// A comparison between the two orgs of the run tests, whose clean-up always succeeds.
inline std::shared_ptr<comparison::ComparisonSession>
org_session(bool retry_alone = false, std::shared_ptr<retrieval::Workspace> workspace = nullptr) {
  auto contents = org_contents({});
  // This turns on sending rows alone after Salesforce's unexpected error. It is off by default.
  contents.retry_unexpected_errors_alone = retry_alone;
  // The clean-up returns an empty optional, meaning no error, every time. The workspace is null
  // unless one is given.
  return std::make_shared<comparison::ComparisonSession>(
      std::move(contents),
      comparison::WorkspaceRelease{std::move(workspace),
                                   [] { return std::optional<app_ports::WorkflowError>(); }});
}

inline std::shared_ptr<comparison::ComparisonSession> git_target_session() {
  auto contents = org_contents({});
  // The target is a Git endpoint at /repo on branch main, and the target username is emptied. The
  // retry tests expect to skip such a target.
  contents.target_side = domain::GitEndpoint{"/repo", {.name = "main"}};
  contents.target_username.clear();
  return std::make_shared<comparison::ComparisonSession>(
      std::move(contents), comparison::WorkspaceRelease{
                               nullptr, [] { return std::optional<app_ports::WorkflowError>(); }});
}

// One package deploy as the deployer port saw it.
struct DeployCall {
  std::vector<domain::ComparisonRow> rows;
  domain::DeployMode mode;
  // This records only whether a test list was passed, not what it held.
  bool tests_requested;
  domain::FlsMode permission_mode;
  std::string target_org;
};

using DeployScript =
    std::function<std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>(
        const std::vector<domain::ComparisonRow>&)>;

// Answers every row with the outcome the function gives it.
inline DeployScript
answer_each(std::function<packaging::DeployOutcomeRow(const domain::ComparisonRow&)> answer) {
  // The answer is always marked evaluated and holds one outcome per sent row, in the order the
  // rows were sent.
  return [answer](const std::vector<domain::ComparisonRow>& rows) {
    packaging::PackageDeployResult result;
    result.package_evaluated = true;
    for (const auto& row : rows) {
      result.outcome_rows.push_back(answer(row));
    }
    return std::expected<packaging::PackageDeployResult, app_ports::WorkflowError>(result);
  };
}

inline DeployScript succeed_all() {
  return answer_each([](const domain::ComparisonRow& row) {
    // Each success mirrors the row's name, type and change, with an empty message.
    return packaging::DeployOutcomeRow{row.name(), row.type(), "", row.change,
                                       packaging::DeployOutcomeStatus::SUCCEEDED};
  });
}

// An App whose package deployer runs `script` and records each call.
struct ScriptedDeployer {
  // The list is shared, so the port lambda and the test read the same list even after the ports
  // are copied into the App.
  std::shared_ptr<std::vector<DeployCall>> calls = std::make_shared<std::vector<DeployCall>>();
  // The script is copied into the port when ports() runs. Assigning a new script afterwards does
  // not reach an App that is already built.
  DeployScript script = succeed_all();

  app_ports::AppPorts ports(app_ports::AppPorts base = app_ports::unfilled_app_ports()) const {
    // The lambda captures copies of the pointer and the script, so it can outlive this
    // ScriptedDeployer.
    base.package_deployer = [calls = calls, script = script](
                                const std::vector<domain::ComparisonRow>& rows,
                                const domain::FlsSelection&, domain::FlsMode permission_mode,
                                const std::optional<std::set<documents::PermissionComponentKey>>&,
                                domain::DeployMode mode,
                                const std::optional<std::vector<std::string>>& tests,
                                const domain::Endpoint&, std::string_view target_org,
                                std::string_view, app_ports::Probe) {
      // The call is recorded before the script answers, so it counts even when the script returns
      // an error.
      calls->push_back({rows, mode, tests.has_value(), permission_mode, std::string(target_org)});
      return script(rows);
    };
    return base;
  }

  std::shared_ptr<app::App> app(app_ports::AppPorts base = app_ports::unfilled_app_ports()) const {
    return app::new_app(ports(std::move(base)));
  }
};

// The deploy run's loader over its cache, as the run builds it.
inline UserPermissionLoader cached_loader(UserPermissionCache& cache,
                                          const app_ports::AppPorts& ports) {
  // The lister is copied from the ports. The cache is captured by reference and must outlive the
  // returned loader.
  ListingLoader<TargetUserPermissions> lister = ports.user_permission_lister;
  return [&cache, lister](std::string_view org, const concurrency::CancellationProbe& probe) {
    return cached_lookup_or_load(cache, lister, org, probe);
  };
}

// Returns names in the order sent, for ElementsAre checks.
inline std::vector<std::string> names_of(const std::vector<domain::ComparisonRow>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) {
    names.push_back(row.name());
  }
  return names;
}

} // namespace quillmark::deploy_run::testing
