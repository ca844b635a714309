// Packaging the chosen rows and planned permission containers into one project,
// deploying it once, and turning the answer into outcome and permission rows.
#include "packaging/single_package.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "documents/local_layouts.h"
#include "documents/object_creation_document.h"
#include "domain/row_summary.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"
#include "packaging/component_batch.h"
#include "packaging/permission_batch.h"
#include "platform/os_error.h"
#include "regex/pattern.h"
#include "retrieval/workspace.h"
#include "retrieval/workspace_error.h"
#include "text/white_space.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;
using domain::ComparisonRow;
using domain::DeployMode;
using domain::PermissionTransferStatus;
using metadata_types::TypeDescriptor;

// Given to every packaged component without its own rejection when an ALL_OR_NOTHING deployment
// comes back with component rejections.
constexpr std::string_view kRolledBack =
    "Deployment failed; no components were deployed (transaction rolled back).";
// The permission success text is the same in every mode, while component_texts words a
// VALIDATE_ONLY success differently.
constexpr std::string_view kPermissionDeployed = "Permission metadata deployed successfully.";
constexpr std::string_view kNamespaced = "Namespaced components cannot be deployed";
constexpr std::string_view kInvalidNames = "Component API names are invalid";

// The header treats rows that break these rules as programming faults, so they throw instead of
// becoming outcome rows.
[[noreturn]] void invariant(const std::string& text) {
  throw std::logic_error(text);
}

// Splits on every dot and keeps empty pieces. For example, "Account.Rating__c" gives ["Account",
// "Rating__c"], "a..b" gives ["a", "", "b"], a trailing dot gives an empty last piece, and an
// empty name gives one empty piece, which check_row_name then rejects as blank.
std::vector<std::string_view> split_dots(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('.', start);
    // When no dot is left, end is npos and substr(start, npos) takes the rest of the name.
    // Otherwise the length is end - start.
    parts.push_back(name.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// Returns the whole name when it has no dot, so "Account.Rating__c" gives "Rating__c" and
// "Account" gives "Account".
std::string_view after_first_dot(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// find returns npos when there is no dot, and substr(0, npos) then gives the whole name.
std::string_view before_first_dot(std::string_view name) {
  return name.substr(0, name.find('.'));
}

// The name rule of a deployable component, by the form of its type.
void check_row_name(const ComparisonRow& row) {
  // Picks one of three checks by the type's form: the component API name validator for Profile,
  // container children and layout files; otherwise a per-segment regex check. The namespace test
  // used depends on the form too. The first rule that fails throws.
  const TypeDescriptor& descriptor = metadata_types::type_descriptor(row.type());
  const std::string& name = row.name();
  const auto& form = descriptor.path_template;
  // invariant takes a std::string, so the string_view texts are copied only when a rule fails.
  const auto require = [](bool holds, std::string_view text) {
    if (!holds) {
      invariant(std::string(text));
    }
  };
  // Profiles and container children are checked on the whole name with the general validator and
  // namespace test, and no dot splitting is done.
  if (descriptor.package_xml_name == "Profile" ||
      std::holds_alternative<metadata_types::ContainerChild>(form)) {
    require(is_valid_component_api_name(descriptor, name), kInvalidNames);
    require(!metadata_types::is_namespaced_name(name), kNamespaced);
    return;
  }
  if (std::holds_alternative<metadata_types::LayoutFile>(form)) {
    require(is_valid_component_api_name(descriptor, name), kInvalidNames);
    require(!documents::is_namespaced_component_name(name), kNamespaced);
    return;
  }
  // For every other form, each dot-separated segment must be non-blank and match
  // package_api_name_regex. For example, "Account.My Field" fails on the space and "Account..X"
  // fails as blank.
  const std::vector<std::string_view> segments = split_dots(name);
  for (std::string_view segment : segments) {
    require(!segment.empty(), "Component API names must not be blank");
    require(RE2::FullMatch(segment, package_api_name_regex()), kInvalidNames);
  }
  if (std::holds_alternative<metadata_types::ObjectChild>(form)) {
    // For an object child, only the part after the first dot is tested, so the owning object's
    // name does not decide the namespace rule.
    require(!metadata_types::is_namespaced_name(after_first_dot(name)), kNamespaced);
  } else if (std::holds_alternative<metadata_types::FieldUnderObject>(form)) {
    // A managed package's field keeps its history tracking settable from here.
    require(row.scope == domain::DeployScope::TRACKING_ONLY ||
                !metadata_types::is_namespaced_custom_name(segments.back()),
            kNamespaced);
  } else {
    // For the remaining forms, any segment that is a namespaced custom name rejects the whole row.
    require(std::ranges::none_of(segments, metadata_types::is_namespaced_custom_name), kNamespaced);
  }
}

// Checks run in a fixed order and the first failure throws: blank target, then deployability of
// every row, then duplicate keys, then names. Nothing is written to disk before all of them pass.
void check_preconditions(const SinglePackageRequest& request) {
  if (text::is_blank(request.target_org)) {
    invariant("Target Salesforce alias must not be blank");
  }
  for (const ComparisonRow& row : request.rows) {
    if (!domain::can_deploy_metadata(row)) {
      invariant(fmt::format("{} cannot be deployed as metadata: {}", row.name(),
                            domain::row_status_with_requirement(row)));
    }
  }
  // insert reports false for a key already present, which is how a repeated key is found.
  std::set<metadata_types::ComponentKey> keys;
  for (const ComparisonRow& row : request.rows) {
    if (!keys.insert(row.key()).second) {
      invariant("Duplicate component keys cannot be deployed");
    }
  }
  for (const ComparisonRow& row : request.rows) {
    check_row_name(row);
  }
}

// Copies name, type and change kind from the row, so the outcome can be matched back to its row by
// type and name in merge_outcome_rows.
DeployOutcomeRow outcome_of(const ComparisonRow& row, DeployOutcomeStatus status,
                            std::string message) {
  return DeployOutcomeRow{.name = row.name(),
                          .type = row.type(),
                          .message = std::move(message),
                          .change = row.change,
                          .status = status};
}

// The rows and snapshots that go into the package, and the outcomes of rows
// left out.
struct Packaging {
  // Rows that went into the package, in request order. snapshots holds the matching entry at the
  // same index.
  std::vector<ComparisonRow> rows;
  std::vector<domain::ComponentSnapshot> snapshots;
  // Outcomes of rows left out, in request order. merge_outcome_rows relies on that order.
  std::vector<DeployOutcomeRow> left_out;
  // The package members to deploy. Permission containers are added to it later in
  // deploy_single_package.
  DeployRequest request;
};

// Only a newly added, unedited object takes the reduced creation document. An edited or changed
// object deploys its full snapshot.
bool takes_creation_document(const ComparisonRow& row) {
  return row.change == domain::ChangeKind::ADD && !row.edited &&
         metadata_types::is_object_type(row.type());
}

// In BEST_EFFORT mode, a row whose creation document cannot be written is left out with a FAILED
// outcome and the rest still package. In any other mode, the first such failure ends packaging
// with its text.
std::expected<Packaging, std::string> package_rows(const SinglePackageRequest& request) {
  Packaging packaging;
  for (const ComparisonRow& row : request.rows) {
    // The snapshot is copied so that replacing its metadata with the creation document leaves the
    // caller's row untouched.
    domain::ComponentSnapshot snapshot = row.snapshot;
    if (takes_creation_document(row)) {
      // A new object goes in with only what creates it; its fields follow as
      // their own rows.
      auto document = documents::write_object_creation_document(
          metadata_types::type_descriptor(row.type()), row.snapshot);
      if (!document) {
        if (request.mode != DeployMode::BEST_EFFORT) {
          return std::unexpected(std::move(document.error()));
        }
        packaging.left_out.push_back(
            outcome_of(row, DeployOutcomeStatus::FAILED, std::move(document.error())));
        continue;
      }
      snapshot.metadata = std::move(*document);
    }
    packaging.snapshots.push_back(std::move(snapshot));
    packaging.request.insert(component_deploy_key(row));
    packaging.rows.push_back(row);
  }
  return packaging;
}

// A format pattern whose {} takes the container's full name. Any kind other than Profile is
// written as a permission set.
std::string_view permission_folder_path(domain::PermissionContainerKind kind) {
  return kind == domain::PermissionContainerKind::Profile
             ? "profiles/{}.profile-meta.xml"
             : "permissionsets/{}.permissionset-meta.xml";
}

// Validates the name, builds the relative path, requires it to be safe, creates the folders, then
// creates the file. For example, a profile named "Admin" lands at
// source_directory/main/default/profiles/Admin.profile-meta.xml.
std::expected<void, std::string>
write_permission_container(const PlannedPermissionContainer& planned,
                           const fs::path& source_directory) {
  if (auto valid = validate_permission_file_name(planned.key.full_name); !valid) {
    return std::unexpected(
        permission_deploy_failure_text(kPermissionPackagingFailed, valid.error()));
  }
  const std::string relative =
      fmt::format(fmt::runtime(permission_folder_path(planned.key.kind)), planned.key.full_name);
  if (!metadata_types::is_safe_relative_path(relative, false)) {
    return std::unexpected(
        std::string("Permission container destination path is not a safe relative path"));
  }
  const fs::path destination = source_directory / "main" / "default" / relative;
  const fs::path parent = destination.parent_path();
  // An empty parent would leave create_directories nothing to create, so it is refused before any
  // file system call.
  if (parent.empty()) {
    return std::unexpected(std::string("Permission destination has no parent"));
  }
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) {
    return std::unexpected(platform::OsError{error.value()}.text());
  }
  if (auto created = create_new_package_file(destination, planned.document_text); !created) {
    // EEXIST gets its own text in place of the operating system's message. Other creation failures
    // pass their text through.
    if (created.error().number == EEXIST) {
      return std::unexpected(std::string("Permission container destination already exists in the "
                                         "package workspace"));
    }
    return std::unexpected(std::move(created.error().text));
  }
  return {};
}

PackageMember as_member(const PermissionDeployKey& key) {
  return PackageMember{key.type_name, key.full_name};
}

// The rejections of one answer by member, built once: an answer can reject thousands of rows,
// and each packaged row looks its own rejection up. The first rejection of a member counts.
class RejectionIndex {
 public:
  RejectionIndex() = default;
  // The keys are string_views into the rejection vector, so this index must not outlive the answer
  // it was built from.
  explicit RejectionIndex(const std::vector<ComponentRejection>& rejections) {
    for (const ComponentRejection& rejection : rejections) {
      // try_emplace leaves an existing entry alone, which is how the first rejection of a member
      // wins over later ones.
      by_member_.try_emplace({rejection.type_name, rejection.member_name}, &rejection);
    }
  }

  const ComponentRejection* find(const PackageMember& member) const {
    const auto found = by_member_.find({member.type_name, member.member_name});
    // Returns nullptr when the member has no rejection. Callers then fall back to what the answer
    // as a whole means.
    return found == by_member_.end() ? nullptr : found->second;
  }

 private:
  std::map<std::pair<std::string_view, std::string_view>, const ComponentRejection*> by_member_;
};

// A successful answer, or an error alternative without a rejections member, gives an empty index.
// The requires check picks the case per alternative at compile time.
RejectionIndex rejections_of(const std::expected<DeployReply, DeployError>& answer) {
  if (answer) {
    return {};
  }
  return std::visit(
      [](const auto& error) {
        if constexpr (requires { error.rejections; }) {
          return RejectionIndex(error.rejections);
        } else {
          return RejectionIndex();
        }
      },
      answer.error().value);
}

struct Verdict {
  DeployOutcomeStatus status;
  std::string message;
};

// Steps shared by component and permission rows: the texts of success and of an
// unmatched failure differ between the two.
struct VerdictTexts {
  std::string_view success;
  std::string_view unmatched_prefix;
};

// For a ComponentsRejected answer, the member's own rejection wins. Otherwise ALL_OR_NOTHING fails
// it as rolled back, unattributed failures fail it with the prefix and the error message, and with
// none of these it succeeds. Other error kinds fail it with the error's message.
Verdict verdict_for(const std::expected<DeployReply, DeployError>& answer,
                    const RejectionIndex& rejections, const PackageMember& member, DeployMode mode,
                    VerdictTexts texts, bool consult_target_rejections) {
  const Verdict success{DeployOutcomeStatus::SUCCEEDED, std::string(texts.success)};
  if (answer) {
    return success;
  }
  const auto failed = [](std::string message) {
    return Verdict{DeployOutcomeStatus::FAILED, std::move(message)};
  };
  return std::visit(
      [&](const auto& error) -> Verdict {
        using Kind = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<Kind, DeployError::ComponentsRejected>) {
          if (const ComponentRejection* own = rejections.find(member)) {
            return failed(own->message);
          }
          // In a mode that is not all or nothing, an unrejected member still counts as deployed
          // unless some failure could not be attributed.
          if (mode == DeployMode::ALL_OR_NOTHING) {
            return failed(std::string(kRolledBack));
          }
          if (error.some_unattributed) {
            return failed(fmt::format("{} {}", texts.unmatched_prefix, error.message));
          }
          return success;
        } else if constexpr (std::is_same_v<Kind, DeployError::TargetRejected>) {
          // Permission containers pass false here, so a target rejection always gives them the
          // whole error message, even when one of the rejections names them.
          if (consult_target_rejections) {
            if (const ComponentRejection* own = rejections.find(member)) {
              return failed(own->message);
            }
          }
          return failed(error.message);
        } else {
          return failed(error.message);
        }
      },
      answer.error().value);
}

// Only the success text depends on the mode. The unmatched-failure prefix is the same in every
// mode.
constexpr VerdictTexts component_texts(DeployMode mode) {
  return VerdictTexts{
      mode == DeployMode::VALIDATE_ONLY ? "Component would deploy successfully."
                                        : "Component deployed successfully.",
      "Component was not checked or deployed because the target's response "
      "included failures "
      "that could not be matched to a specific component.",
  };
}

constexpr VerdictTexts kPermissionTexts{
    kPermissionDeployed,
    "Permission container was not checked or deployed because the target's "
    "response included "
    "failures that could not be matched to a specific component.",
};

// The object a row belongs to when Salesforce deploys it as part of that
// object; none for every other type.
std::optional<std::string_view> object_of(const ComparisonRow& row) {
  // For an object child, the object is the part before the first dot: "Account.Rating__c" belongs
  // to "Account". An object row belongs to itself.
  if (metadata_types::is_object_child_type(row.type())) {
    return before_first_dot(row.name());
  }
  if (metadata_types::is_object_type(row.type())) {
    return std::string_view(row.name());
  }
  return std::nullopt;
}

// Salesforce deploys an object and its children as one component: one rejected
// child fails the object and its other children in the package too.
void fail_object_siblings(const std::vector<ComparisonRow>& packaged,
                          const RejectionIndex& rejections, DeployMode mode,
                          std::vector<DeployOutcomeRow>& outcomes) {
  // For each object, the names and messages of its rejected packaged rows. The views point into
  // the packaged rows and the rejections, which outlive this map.
  std::map<std::string_view, std::vector<std::pair<std::string_view, std::string_view>>> by_object;
  for (const ComparisonRow& row : packaged) {
    const auto object = object_of(row);
    if (!object) {
      continue;
    }
    if (const ComponentRejection* own = rejections.find(component_deploy_key(row))) {
      by_object[*object].emplace_back(row.name(), own->message);
    }
  }
  for (auto& [object, entries] : by_object) {
    // Sorting by row name makes the rejection quoted in the message the alphabetically first one.
    // Stable sort keeps the first-found order among equal names.
    std::ranges::stable_sort(entries, {}, &std::pair<std::string_view, std::string_view>::first);
  }
  const std::string_view label =
      mode == DeployMode::VALIDATE_ONLY ? "Would not deploy" : "Not deployed";
  // outcomes must be index-aligned with packaged. Only rows still SUCCEEDED are rewritten, so a
  // row that was already rejected keeps its own message.
  for (std::size_t index = 0; index < packaged.size(); ++index) {
    DeployOutcomeRow& outcome = outcomes[index];
    const auto object = object_of(packaged[index]);
    if (outcome.status != DeployOutcomeStatus::SUCCEEDED || !object) {
      continue;
    }
    const auto found = by_object.find(*object);
    if (found == by_object.end()) {
      continue;
    }
    const auto& entries = found->second;
    // For example, with rejections of Account.A ("bad") and Account.B, a succeeding Account row
    // becomes "Not deployed: ... rejected Account.A (and 1 more): bad".
    const std::string more =
        entries.size() == 1 ? std::string() : fmt::format(" (and {} more)", entries.size() - 1);
    outcome.status = DeployOutcomeStatus::FAILED;
    outcome.message = fmt::format("{}: Salesforce deploys an object and its children as one "
                                  "component and rejected {}{}: {}",
                                  label, entries.front().first, more, entries.front().second);
  }
}

// Layout element rows stand for their layout, which deploys once.
std::uint64_t validated_component_count(const std::vector<ComparisonRow>& rows) {
  // For example, two layout items of one layout plus one field row count as 2. A Layout row whose
  // name does not parse as an item key counts as one on its own.
  std::uint64_t count = 0;
  std::set<std::string> layouts;
  for (const ComparisonRow& row : rows) {
    if (row.type() == metadata_types::MetadataType::Layout) {
      if (auto item = metadata_types::parse_layout_item_key(row.name())) {
        if (layouts.insert(std::move(item->layout_name)).second) {
          ++count;
        }
        continue;
      }
    }
    ++count;
  }
  return count;
}

void append_permission_rows(const std::vector<PlannedPermissionContainer>& planned,
                            const std::expected<DeployReply, DeployError>& answer, DeployMode mode,
                            std::vector<domain::PermissionTransferRow>& rows) {
  // The index points into answer, which the caller keeps alive for the whole loop.
  const RejectionIndex rejections = rejections_of(answer);
  for (const PlannedPermissionContainer& container : planned) {
    const Verdict verdict =
        verdict_for(answer, rejections, as_member(permission_container_deploy_key(container.key)),
                    mode, kPermissionTexts, false);
    // Every grant of a container shares the container's status and message, because the container
    // deploys as one document.
    const PermissionTransferStatus status = verdict.status == DeployOutcomeStatus::SUCCEEDED
                                                ? PermissionTransferStatus::UPDATED
                                                : PermissionTransferStatus::FAILED;
    for (const PlannedPermissionGrant& grant : container.grants) {
      rows.push_back(domain::PermissionTransferRow{
          .container = container.key.full_name,
          .container_label = container.label,
          .kind = container.key.kind,
          .subject = grant.subject,
          .grant = grant.grant,
          .status = status,
          .message = verdict.message,
      });
    }
  }
}

} // namespace

std::expected<PackageDeployResult, std::string>
deploy_single_package(DeployGateway& gateway, SinglePackageRequest request,
                      const concurrency::CancellationProbe& probe) {
  // Throws on broken preconditions before anything is written.
  check_preconditions(request);
  if (auto written =
          retrieval::write_sfdx_project_file(request.project_directory, request.api_version);
      !written) {
    return std::unexpected(retrieval::display_workspace_error(written.error()));
  }
  // A packaging failure outside BEST_EFFORT stops here, after the project file is written but
  // before any component file.
  auto packaging = package_rows(request);
  if (!packaging) {
    return std::unexpected(std::move(packaging.error()));
  }
  if (auto written = write_component_package_files(packaging->snapshots, request.source_directory);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  for (const PlannedPermissionContainer& planned : request.planned_containers) {
    if (auto written = write_permission_container(planned, request.source_directory); !written) {
      return std::unexpected(std::move(written.error()));
    }
    // Each container's member is added only after its file was written. A failed write returns
    // before the deployment, with the written files left in place.
    packaging->request.insert(as_member(permission_container_deploy_key(planned.key)));
  }
  // This is empty only when every row was left out and no container was planned. left_out then
  // already holds one outcome per row in order, so no merge is needed.
  if (packaging->request.empty()) {
    PackageDeployResult result;
    result.outcome_rows = std::move(packaging->left_out);
    result.permission_rows = std::move(request.permission_rows);
    result.package_evaluated = true;
    return result;
  }

  const std::expected<DeployReply, DeployError> answer =
      gateway.deploy_with_cli(request.source_directory, request.project_directory,
                              request.target_org, packaging->request, probe);

  std::optional<ValidatedDeployment> validated;
  // A quick-deployable validation is recorded only in VALIDATE_ONLY mode, on a successful answer
  // that ran tests and has a non-blank job id.
  if (request.mode == DeployMode::VALIDATE_ONLY && answer && answer->run_tests_enabled) {
    const std::string_view job_id = text::trim_white_space(answer->job_id);
    if (!job_id.empty()) {
      validated = ValidatedDeployment{std::string(job_id), request.target_org,
                                      validated_component_count(request.rows)};
    }
  }

  std::vector<DeployOutcomeRow> packaged_outcomes =
      packaged_outcome_rows(packaging->rows, answer, request.mode);
  // New permission rows go after the ones the request already carried.
  append_permission_rows(request.planned_containers, answer, request.mode, request.permission_rows);

  PackageDeployResult result;
  result.outcome_rows = merge_outcome_rows(request.rows, std::move(packaging->left_out),
                                           std::move(packaged_outcomes));
  result.permission_rows = std::move(request.permission_rows);
  result.validated_deployment = std::move(validated);
  // True on success, or when the target answered per component. Any other error, such as a
  // cancellation, leaves it false.
  result.package_evaluated =
      answer || std::holds_alternative<DeployError::ComponentsRejected>(answer.error().value);
  // These three values are read from the gateway after the deployment call.
  result.test_counts = gateway.deploy_test_counts();
  result.test_failure_text = gateway.deploy_test_failure_text();
  result.deployed_component_count = gateway.deployed_component_count();
  return result;
}

std::vector<DeployOutcomeRow>
packaged_outcome_rows(const std::vector<ComparisonRow>& packaged,
                      const std::expected<DeployReply, DeployError>& answer, DeployMode mode) {
  // The index keeps pointers into answer, which outlives it here.
  const RejectionIndex rejections = rejections_of(answer);
  std::vector<DeployOutcomeRow> outcomes;
  outcomes.reserve(packaged.size());
  for (const ComparisonRow& row : packaged) {
    Verdict verdict = verdict_for(answer, rejections, component_deploy_key(row), mode,
                                  component_texts(mode), true);
    outcomes.push_back(outcome_of(row, verdict.status, std::move(verdict.message)));
  }
  // Only a per-component answer can fail an object through one of its children.
  if (!answer && std::holds_alternative<DeployError::ComponentsRejected>(answer.error().value)) {
    fail_object_siblings(packaged, rejections, mode, outcomes);
  }
  return outcomes;
}

PackageMember component_deploy_key(const ComparisonRow& row) {
  return PackageMember{metadata_types::type_descriptor(row.type()).package_xml_name, row.name()};
}

// A two-pointer merge: both input lists keep request order. Each row takes the next left-out
// outcome if its type and name match, otherwise the next packaged outcome. For example, with rows
// [A, B, C] and B left out, the result is packaged[0], left_out[0], packaged[1]. The unique keys
// checked earlier keep the name match unambiguous.
std::vector<DeployOutcomeRow> merge_outcome_rows(const std::vector<ComparisonRow>& rows,
                                                 std::vector<DeployOutcomeRow> left_out,
                                                 std::vector<DeployOutcomeRow> packaged) {
  std::vector<DeployOutcomeRow> merged;
  merged.reserve(rows.size());
  auto next_left_out = left_out.begin();
  auto next_packaged = packaged.begin();
  for (const ComparisonRow& row : rows) {
    if (next_left_out != left_out.end() && next_left_out->type == row.type() &&
        next_left_out->name == row.name()) {
      merged.push_back(std::move(*next_left_out++));
    } else if (next_packaged != packaged.end()) {
      merged.push_back(std::move(*next_packaged++));
    } else {
      // Reached only if there are fewer packaged outcomes than rows that were not left out.
      invariant("every packaged row must have a mapped result");
    }
  }
  return merged;
}

const RE2& package_api_name_regex() {
  // The function-local static is built once on first call, and C++ makes that construction
  // thread-safe. For example, "Rating__c" matches, while "1Field" and "My Field" do not.
  static const regex::Pattern kPattern{R"(^[A-Za-z][A-Za-z0-9_]*$)"};
  return kPattern;
}

} // namespace quillmark::packaging
