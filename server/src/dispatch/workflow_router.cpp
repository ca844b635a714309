// Routing the `workflow/*` requests of a running server to the workflow's operations.
#include "dispatch/workflow_router.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dispatch/session_log.h"
#include "dispatch/state_notifications.h"

namespace quillmark::server {
namespace {

using json::Json;
using Outcome = std::expected<Json, protocol::RpcError>;
using workflow::ComponentEditErrorKind;

// The workflow's own refusals use kRequestRefused with the workflow's message; malformed
// parameters instead return the parser's error unchanged.
std::unexpected<protocol::RpcError> refused_request(std::string message) {
  return std::unexpected(protocol::RpcError{protocol::kRequestRefused, std::move(message)});
}

// For example, single_member("written", true) gives {"written": true}.
Json single_member(std::string_view name, Json value) {
  Json object = Json::object();
  object[name] = std::move(value);
  return object;
}

// Every method that may start work answers {"operationId": id}, or {"operationId": null} when no
// operation was begun.
Outcome begun(std::optional<workflow::OperationId> operation_id) {
  return operation_id_result(operation_id);
}

// Methods that begin work.

Outcome load_orgs(const RouteTarget& t, const Json&) {
  return begun(t.workflow.begin_load_orgs());
}

Outcome new_comparison(const RouteTarget& t, const Json&) {
  return begun(t.workflow.begin_new_comparison());
}

Outcome select_source(const RouteTarget& t, const Json& params) {
  // The user's repository path is expanded by the server's expander before the workflow sees the
  // endpoint; a parse failure is returned as the parser built it.
  auto endpoint = parse_endpoint_param(params, t.services.expand_repository_path);
  if (!endpoint) {
    return std::unexpected(std::move(endpoint.error()));
  }
  return begun(t.workflow.select_source_endpoint(std::move(*endpoint)));
}

Outcome select_target(const RouteTarget& t, const Json& params) {
  auto endpoint = parse_endpoint_param(params, t.services.expand_repository_path);
  if (!endpoint) {
    return std::unexpected(std::move(endpoint.error()));
  }
  // Selecting the target starts no operation, so the answer always carries a null operationId.
  t.workflow.select_target_endpoint(std::move(*endpoint));
  return begun(std::nullopt);
}

Outcome select_metadata_type(const RouteTarget& t, const Json& params) {
  // The type is checked before the selection, so a request with both wrong reports the type's
  // error.
  const auto type = parse_selectable_type_param(params);
  if (!type) {
    return std::unexpected(type.error());
  }
  auto selection = parse_current_selection(params);
  if (!selection) {
    return std::unexpected(std::move(selection.error()));
  }
  return begun(t.workflow.select_metadata_type(*type, std::move(*selection)));
}

Outcome compare(const RouteTarget& t, const Json& params) {
  // Parameters are checked in this order: selection, layout, the best-effort flag, then the retry
  // flag. The first failure is the answer, and the workflow is not called.
  auto selection = parse_current_selection(params);
  if (!selection) {
    return std::unexpected(std::move(selection.error()));
  }
  const auto layout_mode = parse_layout_mode_param(params);
  if (!layout_mode) {
    return std::unexpected(layout_mode.error());
  }
  const auto allow_best_effort = parse_flag_param(params, "allowBestEffortOnProduction");
  if (!allow_best_effort) {
    return std::unexpected(allow_best_effort.error());
  }
  const auto retry_alone = parse_flag_param(params, "retryUnexpectedErrorsAlone");
  if (!retry_alone) {
    return std::unexpected(retry_alone.error());
  }
  return begun(t.workflow.begin_compare(std::move(*selection), *layout_mode, *allow_best_effort,
                                        *retry_alone));
}

Outcome deploy(const RouteTarget& t, const Json& params) {
  auto selected = parse_selected_components(params);
  if (!selected) {
    return std::unexpected(std::move(selected.error()));
  }
  const auto fls_mode = parse_fls_mode(params);
  if (!fls_mode) {
    return std::unexpected(fls_mode.error());
  }
  const auto deploy_mode = parse_deploy_mode(params);
  if (!deploy_mode) {
    return std::unexpected(deploy_mode.error());
  }
  // An absent deployMode becomes BEST_EFFORT here, while confirmTests and confirmFlsContainers
  // pass the optional on unresolved.
  return begun(t.workflow.begin_deploy(std::move(*selected), *fls_mode,
                                       deploy_mode->value_or(workflow::DeployMode::BEST_EFFORT)));
}

Outcome confirm_target_health(const RouteTarget& t, const Json& params) {
  auto action = parse_target_health_decision(params);
  if (!action) {
    return std::unexpected(std::move(action.error()));
  }
  return begun(t.workflow.confirm_target_health(std::move(*action)));
}

Outcome confirm_tests(const RouteTarget& t, const Json& params) {
  auto decoded = parse_confirm_tests_params(params);
  if (!decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return begun(t.workflow.confirm_tests(std::move(decoded->tests), decoded->deploy_mode));
}

Outcome confirm_fls_containers(const RouteTarget& t, const Json& params) {
  auto containers = parse_permission_containers(params);
  if (!containers) {
    return std::unexpected(std::move(containers.error()));
  }
  const auto deploy_mode = parse_deploy_mode(params);
  if (!deploy_mode) {
    return std::unexpected(deploy_mode.error());
  }
  return begun(t.workflow.confirm_fls_containers(std::move(*containers), *deploy_mode));
}

Outcome quick_deploy(const RouteTarget& t, const Json&) {
  return begun(t.workflow.begin_quick_deploy());
}

Outcome back(const RouteTarget& t, const Json&) {
  return begun(t.workflow.go_back());
}

Outcome back_to_review(const RouteTarget& t, const Json&) {
  // Returning to review starts no operation; the answer is always {"operationId": null}.
  t.workflow.back_to_review();
  return begun(std::nullopt);
}

Outcome import_session(const RouteTarget& t, const Json& params) {
  auto path = require_string_param(params, "path");
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  return begun(t.workflow.begin_import_session(std::move(*path)));
}

Outcome import_manifest(const RouteTarget& t, const Json& params) {
  auto path = require_string_param(params, "path");
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  return begun(t.workflow.begin_import_manifest(std::move(*path)));
}

Outcome inspect_org_preparation(const RouteTarget& t, const Json&) {
  return begun(t.workflow.inspect_org_preparation());
}

Outcome apply_org_preparation(const RouteTarget& t, const Json&) {
  return begun(t.workflow.apply_org_preparation());
}

Outcome create_org_alias(const RouteTarget& t, const Json& params) {
  // The side flag is true for the target side; then alias and instanceUrl must both be strings.
  const auto target_side = parse_side_param(params);
  if (!target_side) {
    return std::unexpected(target_side.error());
  }
  auto alias = require_string_param(params, "alias");
  if (!alias) {
    return std::unexpected(std::move(alias.error()));
  }
  auto instance_url = require_string_param(params, "instanceUrl");
  if (!instance_url) {
    return std::unexpected(std::move(instance_url.error()));
  }
  return begun(
      t.workflow.begin_create_org_alias(*target_side, std::move(*alias), std::move(*instance_url)));
}

// Methods answered at once.

Outcome cancel(const RouteTarget& t, const Json& params) {
  // The operation id is optional and never refuses the request; a missing id reaches the workflow
  // as std::nullopt, and the workflow's result becomes the "cancelled" member.
  return single_member("cancelled", t.workflow.cancel_operation(parse_operation_id_param(params)));
}

Outcome get_state(const RouteTarget& t, const Json&) {
  // Built with the same envelope as `workflow/stateChanged`, so `activeOperation` appears here
  // exactly when the snapshot has an active operation.
  const auto snapshot = t.workflow.get_workflow_state();
  return make_state_envelope(t.services.serialize_workflow_state, snapshot.state,
                             snapshot.active_operation);
}

Outcome component_source(const RouteTarget& t, const Json& params) {
  const auto request = parse_component_identity(params);
  if (!request) {
    return std::unexpected(request.error());
  }
  // The source view is a server service; its result or error is passed through as the answer.
  return t.services.component_source_view(t.workflow, *request);
}

// One row of the table that chooses the error code of an edit refusal by its kind.
struct EditErrorCode {
  ComponentEditErrorKind kind;
  std::int64_t code;
};

// Refusals about the edit itself are invalid parameters; the others refuse the request.
constexpr std::array<EditErrorCode, 8> kEditErrorCodes{{
    {ComponentEditErrorKind::NotInComparison, protocol::kRequestRefused},
    {ComponentEditErrorKind::NotWholeDocument, protocol::kInvalidParams},
    {ComponentEditErrorKind::NotDeployable, protocol::kInvalidParams},
    {ComponentEditErrorKind::TooLong, protocol::kInvalidParams},
    {ComponentEditErrorKind::UnsafePath, protocol::kInvalidParams},
    {ComponentEditErrorKind::NoContent, protocol::kRequestRefused},
    {ComponentEditErrorKind::SessionClosed, protocol::kRequestRefused},
    {ComponentEditErrorKind::Failure, protocol::kRequestRefused},
}};

// The fixed sentence for an edit that arrives with no comparison session, answered as a refused
// request.
constexpr std::string_view kNoActiveSession =
    "There is no active comparison session for this request.";

Outcome set_component_body(const RouteTarget& t, const Json& params) {
  const auto request = parse_component_identity(params);
  if (!request) {
    return std::unexpected(request.error());
  }
  auto body = parse_body_param(params);
  if (!body) {
    return std::unexpected(std::move(body.error()));
  }
  auto edited = t.workflow.set_component_body(request->session_id, request->key, std::move(*body));
  if (edited) {
    return single_member("edited", *edited);
  }
  if (std::holds_alternative<workflow::NoActiveComparisonSession>(edited.error())) {
    return refused_request(std::string(kNoActiveSession));
  }
  auto& edit_error = std::get<workflow::ComponentEditError>(edited.error());
  // The kind selects the code, and the workflow's text becomes the message. For example, a TooLong
  // edit answers kInvalidParams with the workflow's sentence.
  const auto row = std::ranges::find(kEditErrorCodes, edit_error.kind, &EditErrorCode::kind);
  return std::unexpected(protocol::RpcError{row->code, std::move(edit_error.text)});
}

Outcome export_session(const RouteTarget& t, const Json& params) {
  auto decoded = parse_export_session_params(params);
  if (!decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  // The path is copied before `decoded` is moved into the call, so the path argument never reads a
  // moved-from object, whatever order the arguments are built in.
  const std::string path = decoded->path;
  auto written = t.workflow.export_session_file(path, std::move(*decoded));
  if (!written) {
    return refused_request(std::move(written.error()));
  }
  return single_member("written", true);
}

Outcome export_manifest(const RouteTarget& t, const Json& params) {
  auto decoded = parse_export_manifest_params(params);
  if (!decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  // The path and the selection are separate members, so moving the selection leaves the path
  // intact for the call.
  auto written = t.workflow.export_manifest(decoded->path, std::move(decoded->current_selection));
  if (!written) {
    return refused_request(std::move(written.error()));
  }
  return single_member("written", true);
}

Outcome clear_manifest(const RouteTarget& t, const Json&) {
  // A refusal carries the workflow's message as a refused request; success answers {"cleared":
  // true}.
  auto cleared = t.workflow.clear_manifest_selection();
  if (!cleared) {
    return refused_request(std::move(cleared.error()));
  }
  return single_member("cleared", true);
}

Outcome init_git_repo(const RouteTarget& t, const Json& params) {
  const auto path = require_string_param(params, "path");
  if (!path) {
    return std::unexpected(path.error());
  }
  // The path is expanded with the same expander as endpoint repositories, and the workflow's
  // outcome is returned as it is.
  return t.workflow.run_init_git_repo(t.services.expand_repository_path(*path));
}

Outcome inspect_git_repo(const RouteTarget& t, const Json& params) {
  const auto path = require_string_param(params, "path");
  if (!path) {
    return std::unexpected(path.error());
  }
  return t.workflow.run_inspect_git_repo(t.services.expand_repository_path(*path));
}

Outcome set_log_level(const RouteTarget& t, const Json& params) {
  // The word is validated first, so `set_level` only receives a word the parser accepted; the
  // answer is the new settings object with the level and the file path.
  const auto level = parse_log_level_param(params);
  if (!level) {
    return std::unexpected(level.error());
  }
  t.session_log.set_level(*level);
  return serialize_log_settings(t.session_log);
}

// A method name and the plain function that handles it; handlers capture nothing and reach the
// workflow and services only through the RouteTarget.
struct Route {
  std::string_view method;
  Outcome (*handle)(const RouteTarget&, const Json&);
};

// Searched front to back by exact method name. Adding a method means adding a row here and raising
// the array's size to match.
constexpr std::array<Route, 28> kRoutes{{
    {"workflow/loadOrgs", load_orgs},
    {"workflow/newComparison", new_comparison},
    {"workflow/selectSource", select_source},
    {"workflow/selectTarget", select_target},
    {"workflow/selectMetadataType", select_metadata_type},
    {"workflow/compare", compare},
    {"workflow/componentSource", component_source},
    {"workflow/setComponentBody", set_component_body},
    {"workflow/deploy", deploy},
    {"workflow/confirmTargetHealth", confirm_target_health},
    {"workflow/confirmTests", confirm_tests},
    {"workflow/confirmFlsContainers", confirm_fls_containers},
    {"workflow/quickDeploy", quick_deploy},
    {"workflow/back", back},
    {"workflow/backToReview", back_to_review},
    {"workflow/cancel", cancel},
    {"workflow/getState", get_state},
    {"workflow/exportSession", export_session},
    {"workflow/importSession", import_session},
    {"workflow/exportManifest", export_manifest},
    {"workflow/importManifest", import_manifest},
    {"workflow/clearManifest", clear_manifest},
    {"workflow/inspectOrgPreparation", inspect_org_preparation},
    {"workflow/applyOrgPreparation", apply_org_preparation},
    {"workflow/createOrgAlias", create_org_alias},
    {"workflow/initGitRepo", init_git_repo},
    {"workflow/inspectGitRepo", inspect_git_repo},
    {"workflow/setLogLevel", set_log_level},
}};

} // namespace

// For example, id 7 gives {"operationId": 7} and std::nullopt gives {"operationId": null}.
json::Json operation_id_result(std::optional<workflow::OperationId> operation_id) {
  return single_member("operationId", operation_id ? Json(*operation_id) : Json(nullptr));
}

std::expected<json::Json, protocol::RpcError> route_workflow_method(const RouteTarget& target,
                                                                    std::string_view method,
                                                                    const json::Json& params) {
  // An unknown name answers kMethodNotFound, for example "Unknown method: workflow/foo". A known
  // name gets its handler's result or error, unchanged.
  const auto route = std::ranges::find(kRoutes, method, &Route::method);
  if (route == kRoutes.end()) {
    return std::unexpected(
        protocol::RpcError{protocol::kMethodNotFound, fmt::format("Unknown method: {}", method)});
  }
  return route->handle(target, params);
}

} // namespace quillmark::server
