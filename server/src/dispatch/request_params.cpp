// Decoding and validating the parameters of workflow requests into the values the workflow
// takes; every refusal is an invalid-params error with its fixed sentence.
#include "dispatch/request_params.h"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/mode_wire.h"

namespace quillmark::server {
namespace {

using json::Json;

// Every refusal in this file uses the same kInvalidParams code; only the sentence differs.
std::unexpected<protocol::RpcError> invalid(std::string message) {
  return std::unexpected(protocol::RpcError{protocol::kInvalidParams, std::move(message)});
}

// Absent and null read alike for the optional parameters.
const Json* non_null_member(const Json& value, std::string_view name) {
  // A client may therefore send `"tests": null` to mean the same as leaving tests out.
  const Json* found = json::find_member(value, name);
  return found != nullptr && !found->is_null() ? found : nullptr;
}

// A JSON integer without fraction or exponent, not negative.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  // Both nlohmann integer kinds are accepted; a float is refused even when whole. Example: 5 gives
  // 5, -2 gives nothing, 2.0 gives nothing.
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>();
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The view points into the Json's own string, so it lives only as long as that Json; callers copy
// it into a std::string before keeping it.
std::optional<std::string_view> string_of(const Json* value) {
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return std::string_view(value->get_ref<const std::string&>());
}

// A request text reaches the system calls and the argument lists of git and the CLI as a C
// string, which ends at the first NUL: the rest would be dropped and another file, folder, org,
// branch or component used. Only the body of an edit, which is written as file content, may
// hold one.
bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

std::unexpected<protocol::RpcError> nul_refused(std::string_view name) {
  return invalid(fmt::format("Parameter '{}' must not contain a NUL character.", name));
}

// A fixed word of a parameter, looked up in its table exactly as sent.
template <class T, std::size_t N>
std::optional<T> word_value(const std::array<std::pair<std::string_view, T>, N>& words,
                            std::string_view text) {
  // The comparison is exact and case-sensitive: "Whole" does not match "whole". The first match
  // wins.
  for (const auto& [word, value] : words) {
    if (word == text) {
      return value;
    }
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, workflow::LayoutMode>, 2> kLayoutModes{{
    {"whole", workflow::LayoutMode::Whole},
    {"elements", workflow::LayoutMode::Elements},
}};
constexpr std::array<std::pair<std::string_view, workflow::PermissionContainerKind>, 2>
    kContainerKinds{{
        {"PERMISSION_SET", workflow::PermissionContainerKind::PermissionSet},
        {"PROFILE", workflow::PermissionContainerKind::Profile},
    }};
// The bool is true for the target side; parse_side_param returns it as is.
constexpr std::array<std::pair<std::string_view, bool>, 2> kSides{{
    {"source", false},
    {"target", true},
}};
// Log levels are only checked against this list; the accepted word itself is returned, not an
// enum.
constexpr std::array<std::string_view, 3> kLogLevels{"off", "standard", "detailed"};

// Fix needs the findings list while the other two actions take nothing, so the word is decoded
// first and the variant is built afterwards.
enum class HealthAction { Fix, Recheck, Deploy };
constexpr std::array<std::pair<std::string_view, HealthAction>, 3> kHealthActions{{
    {"fix", HealthAction::Fix},
    {"recheck", HealthAction::Recheck},
    {"deploy", HealthAction::Deploy},
}};

// An array of strings under `name`, each refusal naming the member.
Decoded<std::vector<std::string>> string_array(const Json& params, std::string_view name) {
  // An empty array is accepted and yields an empty vector. The first bad element refuses the whole
  // array.
  const Json* value = json::find_member(params, name);
  if (value == nullptr || !value->is_array()) {
    return invalid(fmt::format("Parameter '{}' must be an array of strings.", name));
  }
  std::vector<std::string> texts;
  texts.reserve(value->size());
  for (const Json& element : *value) {
    if (!element.is_string()) {
      return invalid(fmt::format("Parameter '{}' must contain only strings.", name));
    }
    if (holds_nul(element.get_ref<const std::string&>())) {
      return nul_refused(name);
    }
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

// Nothing is returned when either member is missing or not a string, or when the type id is
// unknown. An empty name passes; the caller checks for NUL.
std::optional<metadata_types::ComponentKey> component_key(const Json& element) {
  const auto type_id = string_of(json::find_member(element, "metadataType"));
  const auto name = string_of(json::find_member(element, "name"));
  if (!type_id || !name) {
    return std::nullopt;
  }
  const auto type = metadata_types::parse_metadata_type_id(*type_id);
  if (!type) {
    return std::nullopt;
  }
  return metadata_types::ComponentKey{*type, std::string(*name)};
}

Decoded<workflow::Endpoint> parse_git_endpoint(const Json& endpoint,
                                               const RepositoryPathExpander& expand) {
  const auto path = string_of(json::find_member(endpoint, "path"));
  if (!path || path->empty()) {
    return invalid("A git endpoint must carry a non-empty 'path'.");
  }
  if (holds_nul(*path)) {
    return nul_refused("endpoint.path");
  }
  const Json* branch = json::find_member(endpoint, "branch");
  if (branch == nullptr) {
    return invalid("A git endpoint must carry a 'branch' object.");
  }
  const auto name = string_of(json::find_member(*branch, "name"));
  if (!name || name->empty()) {
    return invalid("A git branch must carry a non-empty 'name'.");
  }
  if (holds_nul(*name)) {
    return nul_refused("endpoint.branch.name");
  }
  workflow::GitBranch result;
  result.name = std::string(*name);
  // A kind that is absent or not a string is ignored and GitBranch's own default kept; only a
  // string other than local or remote is refused.
  if (const auto kind = string_of(json::find_member(*branch, "kind"))) {
    if (*kind == "remote") {
      result.kind = workflow::BranchKind::Remote;
    } else if (*kind != "local") {
      return invalid("A git branch 'kind' must be local or remote.");
    }
  }
  if (result.kind == workflow::BranchKind::Remote) {
    // The remote is read only for remote branches; when it is absent or not a string it becomes
    // "origin".
    const std::string_view remote =
        string_of(json::find_member(*branch, "remote")).value_or("origin");
    if (holds_nul(remote)) {
      return nul_refused("endpoint.branch.remote");
    }
    result.remote = std::string(remote);
  }
  // Anything but a JSON boolean true reads as false, including the string "true".
  const auto flag = [&](std::string_view key) {
    const Json* value = json::find_member(*branch, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
  };
  result.is_current = flag("isCurrent");
  result.create = flag("create");
  // The base is optional; a non-string base is ignored and an empty one is kept.
  if (const auto base = string_of(json::find_member(*branch, "base"))) {
    if (holds_nul(*base)) {
      return nul_refused("endpoint.branch.base");
    }
    result.base = std::string(*base);
  }
  // The path is checked for NUL before expansion and stored only after it, so what the workflow
  // receives is the expanded form.
  return workflow::GitEndpoint{expand(*path), std::move(result)};
}

} // namespace

// An empty string is accepted; only a missing or non-string member, or one holding NUL, is
// refused.
Decoded<std::string> require_string_param(const Json& params, std::string_view name) {
  const auto text = string_of(json::find_member(params, name));
  if (!text) {
    return invalid(fmt::format("Parameter '{}' must be a string.", name));
  }
  if (holds_nul(*text)) {
    return nul_refused(name);
  }
  return std::string(*text);
}

// Turning the list into a set removes duplicates and sorts the entries: ["b","a","b"] becomes
// {"a","b"}.
Decoded<std::set<std::string>> parse_current_selection(const Json& params) {
  auto texts = string_array(params, "currentSelection");
  if (!texts) {
    return std::unexpected(std::move(texts.error()));
  }
  return std::set<std::string>(std::make_move_iterator(texts->begin()),
                               std::make_move_iterator(texts->end()));
}

Decoded<std::vector<std::string>> parse_test_names(const Json& params) {
  return string_array(params, "tests");
}

Decoded<workflow::ComponentKeySet> parse_selected_components(const Json& params) {
  const Json* value = json::find_member(params, "selected");
  if (value == nullptr || !value->is_array()) {
    return invalid("Parameter 'selected' must be an array of component keys.");
  }
  workflow::ComponentKeySet keys;
  for (const Json& element : *value) {
    auto key = component_key(element);
    if (!key) {
      return invalid("Each 'selected' entry must have a known 'metadataType' and a 'name' string.");
    }
    // The NUL check runs after the key is built, so an entry with an unknown type is reported as
    // unknown even when its name also holds a NUL.
    if (holds_nul(key->name)) {
      return nul_refused("selected.name");
    }
    keys.insert(std::move(*key));
  }
  return keys;
}

// Unlike deployMode, this is required: an absent value is refused with the same sentence as an
// unknown word.
Decoded<workflow::FlsMode> parse_fls_mode(const Json& params) {
  const auto text = string_of(json::find_member(params, "flsMode"));
  const auto mode = text ? protocol::fls_mode_from_wire_name(*text) : std::nullopt;
  if (!mode) {
    return invalid("Parameter 'flsMode' must be one of NONE, ADDITIVE, ALL.");
  }
  return *mode;
}

Decoded<std::optional<workflow::DeployMode>> parse_deploy_mode(const Json& params) {
  const auto text = string_of(json::find_member(params, "deployMode"));
  // An absent deployMode, and also one that is not a string (for example 5), yields an empty
  // optional rather than a refusal.
  if (!text) {
    return std::optional<workflow::DeployMode>();
  }
  const auto mode = protocol::deploy_mode_from_wire_name(*text);
  if (!mode) {
    return invalid(
        "Parameter 'deployMode' must be one of BEST_EFFORT, VALIDATE_ONLY, ALL_OR_NOTHING.");
  }
  return mode;
}

Decoded<workflow::Endpoint> parse_endpoint_param(const Json& params,
                                                 const RepositoryPathExpander& expand) {
  const Json* endpoint = json::find_member(params, "endpoint");
  if (endpoint == nullptr) {
    return invalid("Parameter 'endpoint' must be an object.");
  }
  const auto kind = string_of(json::find_member(*endpoint, "kind"));
  // Comparing the optional with a literal is false when kind is absent or not a string, so those
  // cases fall through to the last refusal.
  if (kind == "org") {
    const auto alias = string_of(json::find_member(*endpoint, "alias"));
    if (!alias || alias->empty()) {
      return invalid("An org endpoint must carry a non-empty 'alias'.");
    }
    if (holds_nul(*alias)) {
      return nul_refused("endpoint.alias");
    }
    workflow::OrgEndpoint org;
    org.alias = std::string(*alias);
    return org;
  }
  if (kind == "git") {
    return parse_git_endpoint(*endpoint, expand);
  }
  if (kind == "github") {
    return invalid("GitHub endpoints are not yet supported.");
  }
  return invalid("Parameter 'endpoint.kind' must be org, git or github.");
}

// An empty array is accepted. The set merges containers that have the same kind and apiName.
Decoded<std::set<workflow::PermissionContainerRef>>
parse_permission_containers(const Json& params) {
  const Json* value = json::find_member(params, "containers");
  if (value == nullptr || !value->is_array()) {
    return invalid("Parameter 'containers' must be an array.");
  }
  std::set<workflow::PermissionContainerRef> containers;
  for (const Json& element : *value) {
    const auto kind_text = string_of(json::find_member(element, "kind"));
    const auto kind = kind_text ? word_value(kContainerKinds, *kind_text) : std::nullopt;
    if (!kind) {
      return invalid("Each container 'kind' must be PERMISSION_SET or PROFILE.");
    }
    const auto api_name = string_of(json::find_member(element, "apiName"));
    if (!api_name) {
      return invalid("Each container must have an 'apiName' string.");
    }
    if (holds_nul(*api_name)) {
      return nul_refused("containers.apiName");
    }
    containers.insert({*kind, std::string(*api_name)});
  }
  return containers;
}

Decoded<workflow::TargetHealthAction> parse_target_health_decision(const Json& params) {
  const auto text = string_of(json::find_member(params, "action"));
  const auto action = text ? word_value(kHealthActions, *text) : std::nullopt;
  if (!action) {
    return invalid("Parameter 'action' must be one of fix, recheck, deploy.");
  }
  // Recheck and deploy return before findings are read, so any findings sent with them are
  // ignored.
  switch (*action) {
  case HealthAction::Recheck:
    return workflow::TargetHealthRecheck{};
  case HealthAction::Deploy:
    return workflow::TargetHealthDeploy{};
  case HealthAction::Fix:
    break;
  }
  const Json* findings = json::find_member(params, "findings");
  constexpr std::string_view kFindingsMessage =
      "Parameter 'findings' must be a non-empty array of non-negative integers.";
  // Example: [2, 0] is accepted, while [] and [1, -1] are refused with the same sentence.
  if (findings == nullptr || !findings->is_array() || findings->empty()) {
    return invalid(std::string(kFindingsMessage));
  }
  workflow::TargetHealthFix fix;
  for (const Json& element : *findings) {
    const auto index = non_negative_integer(element);
    if (!index) {
      return invalid(std::string(kFindingsMessage));
    }
    fix.findings.insert(*index);
  }
  return fix;
}

Decoded<ComponentRequest> parse_component_identity(const Json& params) {
  const Json* session = json::find_member(params, "sessionId");
  // Despite the wording of the refusal, only a non-negative integer passes: 1.5 and -1 are both
  // refused.
  const auto session_id = session != nullptr ? non_negative_integer(*session) : std::nullopt;
  if (!session_id) {
    return invalid("Parameter 'sessionId' must be a number.");
  }
  const auto type_id = string_of(json::find_member(params, "metadataType"));
  const auto type = type_id ? metadata_types::parse_metadata_type_id(*type_id) : std::nullopt;
  if (!type) {
    return invalid("Parameter 'metadataType' must be a known metadata type id.");
  }
  auto name = require_string_param(params, "name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  return ComponentRequest{*session_id, {*type, std::move(*name)}};
}

Decoded<ConfirmTestsParams> parse_confirm_tests_params(const Json& params) {
  const Json* session = json::find_member(params, "sessionId");
  // Here sessionId is only validated; its value is not part of the result.
  if (session == nullptr || !non_negative_integer(*session)) {
    return invalid("Parameter 'sessionId' must be a number.");
  }
  auto tests = parse_test_names(params);
  if (!tests) {
    return std::unexpected(std::move(tests.error()));
  }
  auto deploy_mode = parse_deploy_mode(params);
  if (!deploy_mode) {
    return std::unexpected(std::move(deploy_mode.error()));
  }
  return ConfirmTestsParams{std::move(*tests), *deploy_mode};
}

Decoded<workflow::ExportSessionParams> parse_export_session_params(const Json& params) {
  workflow::ExportSessionParams result;
  auto path = require_string_param(params, "path");
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  result.path = std::move(*path);
  // Each optional group is parsed only when present and non-null, and each group refuses on its
  // own terms.
  if (non_null_member(params, "currentSelection") != nullptr) {
    auto selection = parse_current_selection(params);
    if (!selection) {
      return std::unexpected(std::move(selection.error()));
    }
    result.current_selection = std::move(*selection);
  }
  const bool has_selected = non_null_member(params, "selected") != nullptr;
  const bool has_fls_mode = non_null_member(params, "flsMode") != nullptr;
  // Because null reads as absent, sending selected with `"flsMode": null` is refused here.
  if (has_selected != has_fls_mode) {
    return invalid("Parameters 'selected' and 'flsMode' must be sent together or not at all.");
  }
  if (has_selected) {
    auto selected = parse_selected_components(params);
    if (!selected) {
      return std::unexpected(std::move(selected.error()));
    }
    auto fls_mode = parse_fls_mode(params);
    if (!fls_mode) {
      return std::unexpected(std::move(fls_mode.error()));
    }
    result.selected = std::move(*selected);
    result.fls_mode = *fls_mode;
  }
  if (non_null_member(params, "tests") != nullptr) {
    auto tests = parse_test_names(params);
    if (!tests) {
      return std::unexpected(std::move(tests.error()));
    }
    result.tests = std::move(*tests);
  }
  if (non_null_member(params, "containers") != nullptr) {
    auto containers = parse_permission_containers(params);
    if (!containers) {
      return std::unexpected(std::move(containers.error()));
    }
    result.containers = std::move(*containers);
  }
  return result;
}

Decoded<ExportManifestParams> parse_export_manifest_params(const Json& params) {
  auto path = require_string_param(params, "path");
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  // Unlike the session export, the manifest export requires currentSelection.
  auto selection = parse_current_selection(params);
  if (!selection) {
    return std::unexpected(std::move(selection.error()));
  }
  return ExportManifestParams{std::move(*path), std::move(*selection)};
}

std::optional<workflow::LayoutMode> parse_layout_mode(std::string_view text) {
  return word_value(kLayoutModes, text);
}

Decoded<workflow::LayoutMode> parse_layout_mode_param(const Json& params) {
  // An absent or null layoutMode defaults to Whole; a present value must be one of the two words.
  const Json* value = non_null_member(params, "layoutMode");
  if (value == nullptr) {
    return workflow::LayoutMode::Whole;
  }
  const auto text = string_of(value);
  const auto mode = text ? parse_layout_mode(*text) : std::nullopt;
  if (!mode) {
    return invalid("Parameter 'layoutMode' must be one of whole, elements.");
  }
  return *mode;
}

Decoded<bool> parse_flag_param(const Json& params, std::string_view name) {
  // An absent or null flag reads as false; any other non-boolean is refused.
  const Json* value = non_null_member(params, name);
  if (value == nullptr) {
    return false;
  }
  if (!value->is_boolean()) {
    return invalid(fmt::format("Parameter '{}' must be a boolean.", name));
  }
  return value->get<bool>();
}

Decoded<metadata_types::MetadataType> parse_selectable_type_param(const Json& params) {
  const auto type_id = string_of(json::find_member(params, "metadataType"));
  const auto type = type_id ? metadata_types::parse_metadata_type_id(*type_id) : std::nullopt;
  // A known type id is still refused unless the catalogue marks that type as selectable.
  if (!type || !metadata_types::is_selectable_type(*type)) {
    return invalid("Parameter 'metadataType' must be a selectable metadata type id.");
  }
  return *type;
}

Decoded<std::optional<std::string>> parse_body_param(const Json& params) {
  const Json* value = json::find_member(params, "body");
  // Explicit null means no body. An absent body is refused, because string_of rejects a null
  // pointer. The text is not checked for NUL.
  if (value != nullptr && value->is_null()) {
    return std::optional<std::string>();
  }
  const auto text = string_of(value);
  if (!text) {
    return invalid("Parameter 'body' must be a string or null.");
  }
  return std::optional<std::string>(*text);
}

Decoded<bool> parse_side_param(const Json& params) {
  const auto text = string_of(json::find_member(params, "side"));
  const auto target = text ? word_value(kSides, *text) : std::nullopt;
  if (!target) {
    return invalid("Parameter 'side' must be source or target.");
  }
  return *target;
}

Decoded<std::string> parse_log_level_param(const Json& params) {
  const auto text = string_of(json::find_member(params, "level"));
  if (!text || std::ranges::find(kLogLevels, *text) == kLogLevels.end()) {
    return invalid("Parameter 'level' must be one of off, standard, detailed.");
  }
  return std::string(*text);
}

// An absent operationId and an invalid one both give nothing, so callers cannot tell the two
// apart.
std::optional<std::uint64_t> parse_operation_id_param(const Json& params) {
  const Json* value = json::find_member(params, "operationId");
  return value != nullptr ? non_negative_integer(*value) : std::nullopt;
}

} // namespace quillmark::server
