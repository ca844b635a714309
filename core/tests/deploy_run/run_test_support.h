// Builders shared by the deploy run tests: a comparison session between two orgs, rows, and
// App ports that record what the run asks of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "comparison/comparison_session.h"
#include "concurrency/cancellation_probe.h"
#include "domain/comparison_row.h"
#include "metadata_types/type_catalogue.h"
#include "packaging/single_package.h"

namespace quillmark::deploy_run::testing {

// Shared fixtures for the deploy run tests. A probe the test can flip, metadata type lookup by
// name, row and org builders, and ComparisonContents between a fixed source and target org make up
// the inputs. SessionFixture wraps those contents in a ComparisonSession whose clean-up replays
// queued answers and counts its calls. RecordingPorts fills the org lister and package deployer
// ports with lambdas that record what the run asked for and answer through a replaceable function,
// which succeeds on every row by default.
struct SettableProbe : concurrency::CancellationProbe {
  // Tests set this before a call, or during one through a pointer held by a port, so the run stops
  // at its next check.
  bool cancelled = false;
  bool is_cancelled() const override { return cancelled; }
};

inline metadata_types::MetadataType type_named(std::string_view name) {
  // The result is dereferenced without a check, so the name must be one the type catalogue knows.
  return *metadata_types::metadata_type_from_name(name);
}

// A deployable row that changes the target, with the source document's text.
inline domain::ComparisonRow row(metadata_types::MetadataType type, std::string name,
                                 domain::ChangeKind change = domain::ChangeKind::UPDATE,
                                 std::string metadata = "<doc/>") {
  // The default document here is "<doc/>". The name-based row() in the retry support defaults to
  // empty text instead.
  return domain::ComparisonRow{
      .snapshot = {.key = {type, std::move(name)}, .metadata = std::move(metadata)},
      .deployable = true,
      .change = change,
  };
}

inline domain::AuthorizedOrg org(std::string alias, std::string username, std::string org_id) {
  return {.alias = std::move(alias), .username = std::move(username), .org_id = std::move(org_id)};
}

// The deploy and field-listing calls are expected to receive the username, not the alias.
inline const domain::AuthorizedOrg kSourceOrg = org("src", "source@example.com", "00D000000000001");
inline const domain::AuthorizedOrg kTargetOrg = org("tgt", "target@example.com", "00D000000000002");

inline comparison::ComparisonContents org_contents(std::vector<domain::ComparisonRow> rows) {
  comparison::ComparisonContents contents;
  contents.source_side = kSourceOrg;
  contents.target_side = kTargetOrg;
  contents.source_username = kSourceOrg.username;
  contents.target_username = kTargetOrg.username;
  contents.source_org_id = kSourceOrg.org_id;
  contents.target_org_id = kTargetOrg.org_id;
  contents.rows = std::move(rows);
  // Every session built here gets the same API version and a non-production target class.
  contents.api_version = "65.0";
  contents.target_org_class = comparison::TargetOrgClass::NonProduction;
  return contents;
}

// The clean-up answers from `cleanup_answers` in turn (nothing once they run out) and counts
// its calls.
struct SessionFixture {
  // The count and the answers sit behind shared pointers, so the clean-up lambda held by the
  // session and the test see the same values.
  std::shared_ptr<int> cleanup_calls = std::make_shared<int>(0);
  std::shared_ptr<std::vector<std::optional<app_ports::WorkflowError>>> cleanup_answers =
      std::make_shared<std::vector<std::optional<app_ports::WorkflowError>>>();
  std::shared_ptr<comparison::ComparisonSession> session;

  explicit SessionFixture(comparison::ComparisonContents contents) {
    comparison::ComparisonCleanup cleanup = [calls = cleanup_calls, answers = cleanup_answers]() {
      // The count goes up after its old value is read, so call n (from 0) answers answers[n]. With
      // one error queued, the first call returns it and the second returns no error.
      const std::size_t call = static_cast<std::size_t>((*calls)++);
      return call < answers->size() ? (*answers)[call] : std::nullopt;
    };
    session = std::make_shared<comparison::ComparisonSession>(
        std::move(contents), comparison::WorkspaceRelease{nullptr, std::move(cleanup)});
  }
};

struct PackageCall {
  std::vector<metadata_types::ComponentKey> keys;
  std::vector<std::string> documents;
  // These defaults matter only for a default-built PackageCall, because the recording port sets
  // each field from its call.
  domain::FlsMode permission_mode = domain::FlsMode::NONE;
  domain::FlsSelection transfer;
  std::optional<std::set<documents::PermissionComponentKey>> containers;
  domain::DeployMode mode = domain::DeployMode::BEST_EFFORT;
  std::string target_org;
};

// Every packaged row succeeds unless `answer` says otherwise; the calls are recorded.
struct RecordingPorts {
  std::vector<PackageCall> package_calls;
  int org_listings = 0;
  // Replace this to script failures. The default answers each row SUCCEEDED with "Deployed.",
  // counts every row as deployed and marks the package evaluated.
  std::function<packaging::PackageDeployResult(const std::vector<domain::ComparisonRow>&)> answer =
      [](const std::vector<domain::ComparisonRow>& rows) {
        packaging::PackageDeployResult result;
        for (const domain::ComparisonRow& packaged : rows) {
          result.outcome_rows.push_back({packaged.name(), packaged.type(), "Deployed.",
                                         packaged.change,
                                         packaging::DeployOutcomeStatus::SUCCEEDED});
        }
        result.deployed_component_count = rows.size();
        result.package_evaluated = true;
        return result;
      };

  app_ports::AppPorts ports() {
    app_ports::AppPorts ports = app_ports::unfilled_app_ports();
    // Both lambdas capture this, so the RecordingPorts must stay alive and in place while the
    // ports are in use.
    ports.org_lister = [this](const concurrency::CancellationProbe&)
        -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
      ++org_listings;
      // Always lists both fixed orgs and counts each listing.
      return std::vector<domain::AuthorizedOrg>{kSourceOrg, kTargetOrg};
    };
    ports.package_deployer =
        [this](const std::vector<domain::ComparisonRow>& rows, const domain::FlsSelection& transfer,
               domain::FlsMode permission_mode,
               const std::optional<std::set<documents::PermissionComponentKey>>& containers,
               domain::DeployMode mode, const std::optional<std::vector<std::string>>&,
               const domain::Endpoint&, std::string_view target_org, std::string_view,
               const concurrency::CancellationProbe&)
        -> std::expected<packaging::PackageDeployResult, app_ports::WorkflowError> {
      // Keys and documents are filled in below, row by row, in the order the rows were sent.
      PackageCall call{{},         {},   permission_mode,        transfer,
                       containers, mode, std::string(target_org)};
      for (const domain::ComparisonRow& packaged : rows) {
        call.keys.push_back(packaged.key());
        call.documents.push_back(packaged.snapshot.metadata);
      }
      package_calls.push_back(std::move(call));
      // Answers after recording, through whatever answer holds at the time of the call.
      return answer(rows);
    };
    return ports;
  }
};

} // namespace quillmark::deploy_run::testing
