// A workflow that records each call as one line of text and answers with fixed values.
#include "recording_workflow.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "metadata_types/type_catalogue.h"

namespace quillmark::server::testing {
namespace {

// The fixed operation id answered by every method here that returns an optional operation id,
// except go_back, which answers none.
constexpr workflow::OperationId kBegun = 7;

// Comma-joins texts inside square brackets: {"a", "b"} gives "[a,b]" and an empty range gives
// "[]".
std::string join(const auto& texts) {
  std::string out;
  for (const auto& text : texts) {
    out += (out.empty() ? "" : ",") + std::string(text);
  }
  return "[" + out + "]";
}

// Renders each key as its metadata type name, a colon and its name, then joins them like any other
// list.
std::string keys_text(const workflow::ComponentKeySet& keys) {
  std::vector<std::string> parts;
  for (const auto& key : keys) {
    parts.push_back(std::string(metadata_types::metadata_type_name(key.type)) + ":" + key.name);
  }
  return join(parts);
}

// A set mode prints as its underlying integer, an absent one as "none".
std::string mode_text(std::optional<workflow::DeployMode> mode) {
  return mode ? std::to_string(static_cast<int>(*mode)) : "none";
}

// Org endpoints print as "org <alias>". Anything else is read as a GitEndpoint, so std::get throws
// if the variant holds another alternative. A missing remote or base prints as "-", and the two
// flags print as fmt's true or false.
std::string endpoint_text(const workflow::Endpoint& endpoint) {
  if (const auto* org = std::get_if<workflow::OrgEndpoint>(&endpoint)) {
    return "org " + org->alias;
  }
  const auto& git = std::get<workflow::GitEndpoint>(endpoint);
  return fmt::format("git {} {} {} remote={} base={} current={} create={}", git.repository.string(),
                     git.branch.name,
                     git.branch.kind == workflow::BranchKind::Remote ? "remote" : "local",
                     git.branch.remote.value_or("-"), git.branch.base.value_or("-"),
                     git.branch.is_current, git.branch.create);
}

} // namespace

// Marks the workflow closed and forgets every subscribed listener.
void RecordingWorkflow::close_workflow() {
  closed = true;
  listeners.clear();
}
// Ids are the listener count after the push, so they run 1, 2, 3 and restart at 1 once
// close_workflow has cleared the list.
std::uint64_t RecordingWorkflow::subscribe_state_listener(workflow::StateListener listener) {
  listeners.push_back(std::move(listener));
  return listeners.size();
}
// Only prefixes the text; nothing is removed or replaced.
std::string RecordingWorkflow::sanitize_message(std::string_view text) const {
  return "sanitized: " + std::string(text);
}
// Logs its name and answers the fixed id; the begin and confirm methods below follow the same
// pattern, appending their arguments to the logged line.
std::optional<workflow::OperationId> RecordingWorkflow::begin_load_orgs() {
  calls.push_back("begin_load_orgs");
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::begin_new_comparison() {
  calls.push_back("begin_new_comparison");
  return kBegun;
}
std::optional<workflow::OperationId>
RecordingWorkflow::select_source_endpoint(workflow::Endpoint e) {
  calls.push_back("select_source_endpoint " + endpoint_text(e));
  return kBegun;
}
void RecordingWorkflow::select_target_endpoint(workflow::Endpoint e) {
  calls.push_back("select_target_endpoint " + endpoint_text(e));
}
std::optional<workflow::OperationId>
RecordingWorkflow::select_metadata_type(metadata_types::MetadataType type,
                                        std::set<std::string> s) {
  calls.push_back(
      fmt::format("select_metadata_type {} {}", metadata_types::metadata_type_name(type), join(s)));
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::begin_compare(std::set<std::string> s,
                                                                      workflow::LayoutMode mode,
                                                                      bool allow, bool retry) {
  // The layout mode prints "whole" for LayoutMode::Whole and "elements" for any other value; the
  // two flags print as true or false.
  calls.push_back(fmt::format("begin_compare {} {} {} {}", join(s),
                              mode == workflow::LayoutMode::Whole ? "whole" : "elements", allow,
                              retry));
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::begin_deploy(workflow::ComponentKeySet keys,
                                                                     workflow::FlsMode fls,
                                                                     workflow::DeployMode mode) {
  // The FLS mode prints as its integer value, the deploy mode through mode_text.
  calls.push_back(fmt::format("begin_deploy {} {} {}", keys_text(keys), static_cast<int>(fls),
                              mode_text(mode)));
  return kBegun;
}
std::optional<workflow::OperationId>
RecordingWorkflow::confirm_target_health(workflow::TargetHealthAction action) {
  // A fix logs its finding indices, e.g. findings 0 and 2 give "confirm_target_health fix [0,2]";
  // a recheck logs recheck, and any other action is logged as deploy.
  if (const auto* fix = std::get_if<workflow::TargetHealthFix>(&action)) {
    std::vector<std::string> indices;
    for (auto index : fix->findings) {
      indices.push_back(std::to_string(index));
    }
    calls.push_back("confirm_target_health fix " + join(indices));
  } else {
    calls.push_back(std::holds_alternative<workflow::TargetHealthRecheck>(action)
                        ? "confirm_target_health recheck"
                        : "confirm_target_health deploy");
  }
  return kBegun;
}
std::optional<workflow::OperationId>
RecordingWorkflow::confirm_tests(std::vector<std::string> tests,
                                 std::optional<workflow::DeployMode> mode) {
  calls.push_back(fmt::format("confirm_tests {} {}", join(tests), mode_text(mode)));
  return kBegun;
}
std::optional<workflow::OperationId>
RecordingWorkflow::confirm_fls_containers(std::set<workflow::PermissionContainerRef> containers,
                                          std::optional<workflow::DeployMode> mode) {
  std::vector<std::string> parts;
  for (const auto& c : containers) {
    // Each container prints as its kind's integer, a colon and its API name.
    parts.push_back(std::to_string(static_cast<int>(c.kind)) + ":" + c.api_name);
  }
  calls.push_back(fmt::format("confirm_fls_containers {} {}", join(parts), mode_text(mode)));
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::begin_quick_deploy() {
  calls.push_back("begin_quick_deploy");
  return kBegun;
}
// The only step method that answers no operation id.
std::optional<workflow::OperationId> RecordingWorkflow::go_back() {
  calls.push_back("go_back");
  return std::nullopt;
}
void RecordingWorkflow::back_to_review() {
  calls.push_back("back_to_review");
}
std::optional<workflow::OperationId> RecordingWorkflow::begin_import_session(std::string path) {
  calls.push_back("begin_import_session " + path);
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::begin_import_manifest(std::string path) {
  calls.push_back("begin_import_manifest " + path);
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::inspect_org_preparation() {
  calls.push_back("inspect_org_preparation");
  return kBegun;
}
std::optional<workflow::OperationId> RecordingWorkflow::apply_org_preparation() {
  calls.push_back("apply_org_preparation");
  return kBegun;
}
std::optional<workflow::OperationId>
RecordingWorkflow::begin_create_org_alias(bool target, std::string alias, std::string url) {
  calls.push_back(fmt::format("begin_create_org_alias {} {} {}", target, alias, url));
  return kBegun;
}
// Logs the id or "none" and returns true only for a call without an id: cancel_operation(3) logs
// "cancel_operation 3" and returns false.
bool RecordingWorkflow::cancel_operation(std::optional<workflow::OperationId> id) {
  calls.push_back("cancel_operation " + (id ? std::to_string(*id) : "none"));
  return !id.has_value();
}
workflow::WorkflowSnapshot RecordingWorkflow::get_workflow_state() {
  calls.push_back("get_workflow_state");
  // A snapshot with no state and an active operation built from 7 and "compare".
  return {nullptr, workflow::ActiveOperation{7, "compare"}};
}
// Not logged; returns whatever the test stored in published.
std::shared_ptr<const workflow::WorkflowState> RecordingWorkflow::published_state() {
  return published;
}
std::expected<bool, workflow::SetComponentBodyError>
RecordingWorkflow::set_component_body(std::uint64_t session,
                                      const metadata_types::ComponentKey& key,
                                      std::optional<std::string> body) {
  // The call is logged before any check, so refused edits appear in calls too.
  calls.push_back(
      fmt::format("set_component_body {} {} {}", session, key.name, body.value_or("<clear>")));
  // Keys named Long and Gone produce the two error kinds; any other key succeeds with true when a
  // body was given and false when it is cleared.
  if (key.name == "Long") {
    return std::unexpected(
        workflow::ComponentEditError{workflow::ComponentEditErrorKind::TooLong,
                                     "The edited document is longer than 5 characters."});
  }
  if (key.name == "Gone") {
    return std::unexpected(workflow::NoActiveComparisonSession{});
  }
  return body.has_value();
}
std::expected<void, std::string>
RecordingWorkflow::export_session_file(const std::string& path, workflow::ExportSessionParams p) {
  // Each optional part prints as "none" when absent; containers are shown only by their count.
  calls.push_back(
      fmt::format("export_session_file {} selection={} selected={} fls={} tests={} containers={}",
                  path, p.current_selection ? join(*p.current_selection) : "none",
                  p.selected ? keys_text(*p.selected) : "none",
                  p.fls_mode ? std::to_string(static_cast<int>(*p.fls_mode)) : "none",
                  p.tests ? join(*p.tests) : "none",
                  p.containers ? std::to_string(p.containers->size()) : "none"));
  return {};
}
std::expected<void, std::string> RecordingWorkflow::export_manifest(const std::string& path,
                                                                    std::set<std::string> s) {
  calls.push_back("export_manifest " + path + " " + join(s));
  // Always refuses, after logging, with the empty-selection message.
  return std::unexpected("Select at least one component to export.");
}
std::expected<void, std::string> RecordingWorkflow::clear_manifest_selection() {
  calls.push_back("clear_manifest_selection");
  return {};
}
workflow::GitRepositoryReport RecordingWorkflow::run_init_git_repo(const std::filesystem::path& p) {
  calls.push_back("run_init_git_repo " + p.string());
  // Init answers an empty report, inspect a report with valid set to false; neither touches the
  // path.
  return json::Json::object();
}
workflow::GitRepositoryReport
RecordingWorkflow::run_inspect_git_repo(const std::filesystem::path& p) {
  calls.push_back("run_inspect_git_repo " + p.string());
  json::Json report = json::Json::object();
  report["valid"] = false;
  return report;
}

} // namespace quillmark::server::testing
