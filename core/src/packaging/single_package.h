// The deployment of chosen comparison rows, together with the permission sets
// and profiles a permission plan changed, as one metadata package to one target
// org: a temporary SFDX project, its files, one deployment through the deploy
// gateway, and one outcome row per requested row plus one permission row per
// planned grant.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "documents/permission_models.h"
#include "domain/comparison_row.h"
#include "domain/deploy_mode.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"
#include "domain/permission_transfer_row.h"
#include "metadata_types/metadata_type.h"
#include "packaging/deploy_gateway.h"
#include "packaging/deploy_reply.h"
#include "regex/re2.h"

namespace quillmark::packaging {

// The byte values are fixed.
enum class DeployOutcomeStatus : std::uint8_t {
  SUCCEEDED = 0,
  FAILED = 1,
  NOT_ATTEMPTED = 2,
};

// The outcome of one requested row.
struct DeployOutcomeRow {
  std::string name;
  metadata_types::MetadataType type = metadata_types::MetadataType::CustomField;
  std::string message;
  domain::ChangeKind change = domain::ChangeKind::NO_CHANGE;
  DeployOutcomeStatus status = DeployOutcomeStatus::NOT_ATTEMPTED;

  friend bool operator==(const DeployOutcomeRow&, const DeployOutcomeRow&) = default;
};

// A validation that ran Apex tests, which a later quick deploy can send on.
struct ValidatedDeployment {
  // Trimmed, never empty.
  std::string job_id;
  // The target org name exactly as the deployment used it.
  std::string target_alias;
  std::uint64_t component_count = 0;

  friend bool operator==(const ValidatedDeployment&, const ValidatedDeployment&) = default;
};

struct PlannedPermissionGrant {
  domain::PermissionSubject subject;
  domain::PermissionGrant grant;

  friend bool operator==(const PlannedPermissionGrant&, const PlannedPermissionGrant&) = default;
};

// A permission set or profile the permission plan changed or created, deployed
// in the package. Begins with its key, so that it can stand wherever a
// container key is read.
struct PlannedPermissionContainer {
  documents::PermissionComponentKey key;
  std::string label;
  // The complete document to deploy.
  std::string document_text;
  // The grants whose rows wait for this document's outcome, in plan order.
  std::vector<PlannedPermissionGrant> grants;
};

struct PackageDeployResult {
  std::optional<std::uint64_t> deployed_component_count;
  // Exactly one per requested row, in request order.
  std::vector<DeployOutcomeRow> outcome_rows;
  // The given permission rows, then one per planned grant.
  std::vector<domain::PermissionTransferRow> permission_rows;
  std::optional<std::string> test_failure_text;
  std::optional<ValidatedDeployment> validated_deployment;
  std::optional<DeployTestCounts> test_counts;
  // The target answered per component (or nothing had to be deployed).
  bool package_evaluated = false;
};

// One package deployment. The rows are already filtered by the caller: a row
// that is not deployable metadata, a repeated key or a name that may not be
// deployed is a programming fault (std::logic_error).
struct SinglePackageRequest {
  const std::vector<domain::ComparisonRow>& rows;
  const std::vector<PlannedPermissionContainer>& planned_containers;
  // Rows the permission plan already decided; the result extends them.
  std::vector<domain::PermissionTransferRow> permission_rows;
  // The project's force-app folder; files go below its main/default.
  std::filesystem::path source_directory;
  // The project root, the CLI's working directory.
  std::filesystem::path project_directory;
  // An alias or a username, passed to the CLI exactly as given.
  std::string target_org;
  domain::DeployMode mode = domain::DeployMode::BEST_EFFORT;
  std::string api_version;
};

// Builds the project and deploys it. Only a failure to build the package ends
// the call (with its text); every answer of the deployment, a cancellation
// included, becomes rows. The project folder is left for the caller to remove.
std::expected<PackageDeployResult, std::string>
deploy_single_package(DeployGateway& gateway, SinglePackageRequest request,
                      const concurrency::CancellationProbe& probe);

// The outcome of each packaged row, in row order, from the deployment's answer: a row's own
// rejection, else what the answer as a whole means for it; a rejected object child fails the
// other rows of its object that would have succeeded.
std::vector<DeployOutcomeRow>
packaged_outcome_rows(const std::vector<domain::ComparisonRow>& packaged,
                      const std::expected<DeployReply, DeployError>& answer,
                      domain::DeployMode mode);

// The row's package.xml type name and its API name.
PackageMember component_deploy_key(const domain::ComparisonRow& row);

// One outcome row per requested row, in request order: the left-out row's own
// outcome where its key matches, else the next packaged row's outcome.
std::vector<DeployOutcomeRow> merge_outcome_rows(const std::vector<domain::ComparisonRow>& rows,
                                                 std::vector<DeployOutcomeRow> left_out,
                                                 std::vector<DeployOutcomeRow> packaged);

// "^[A-Za-z][A-Za-z0-9_]*$", compiled once.
const RE2& package_api_name_regex();

} // namespace quillmark::packaging
