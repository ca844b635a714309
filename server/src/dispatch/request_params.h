// Decoding and validating the parameters of workflow requests into the values the workflow
// takes; every refusal is an invalid-params error with its fixed sentence.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/envelopes.h"
#include "workflow/workflow.h"

namespace quillmark::server {

template <class T>
using Decoded = std::expected<T, protocol::RpcError>;

// Turns a repository path as the user typed it into the path to use (home expansion and the
// like); the repository services own the rules.
using RepositoryPathExpander = std::function<std::filesystem::path(std::string_view)>;

struct ComponentRequest {
  std::uint64_t session_id;
  metadata_types::ComponentKey key;

  friend bool operator==(const ComponentRequest&, const ComponentRequest&) = default;
};

struct ConfirmTestsParams {
  std::vector<std::string> tests;
  std::optional<workflow::DeployMode> deploy_mode;

  friend bool operator==(const ConfirmTestsParams&, const ConfirmTestsParams&) = default;
};

struct ExportManifestParams {
  std::string path;
  std::set<std::string> current_selection;

  friend bool operator==(const ExportManifestParams&, const ExportManifestParams&) = default;
};

Decoded<std::string> require_string_param(const json::Json& params, std::string_view name);
Decoded<std::set<std::string>> parse_current_selection(const json::Json& params);
Decoded<std::vector<std::string>> parse_test_names(const json::Json& params);
Decoded<workflow::ComponentKeySet> parse_selected_components(const json::Json& params);
Decoded<workflow::FlsMode> parse_fls_mode(const json::Json& params);
Decoded<std::optional<workflow::DeployMode>> parse_deploy_mode(const json::Json& params);
Decoded<workflow::Endpoint> parse_endpoint_param(const json::Json& params,
                                                 const RepositoryPathExpander& expand);
Decoded<std::set<workflow::PermissionContainerRef>>
parse_permission_containers(const json::Json& params);
Decoded<workflow::TargetHealthAction> parse_target_health_decision(const json::Json& params);
Decoded<ComponentRequest> parse_component_identity(const json::Json& params);
Decoded<ConfirmTestsParams> parse_confirm_tests_params(const json::Json& params);
Decoded<workflow::ExportSessionParams> parse_export_session_params(const json::Json& params);
Decoded<ExportManifestParams> parse_export_manifest_params(const json::Json& params);
std::optional<workflow::LayoutMode> parse_layout_mode(std::string_view text);

// The parameters the router reads with the same rules.
Decoded<workflow::LayoutMode> parse_layout_mode_param(const json::Json& params);
Decoded<bool> parse_flag_param(const json::Json& params, std::string_view name);
Decoded<metadata_types::MetadataType> parse_selectable_type_param(const json::Json& params);
Decoded<std::optional<std::string>> parse_body_param(const json::Json& params);
Decoded<bool> parse_side_param(const json::Json& params); // true for the target side
Decoded<std::string> parse_log_level_param(const json::Json& params);
std::optional<std::uint64_t> parse_operation_id_param(const json::Json& params);

} // namespace quillmark::server
