// The workflow of a build that has no workflow engine: every request is refused the way a
// closed workflow refuses it.
#include "main/unavailable_workflow.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "cli/secret_redaction.h"
#include "text/utf8.h"

namespace quillmark::server {
namespace {

// The cap handed to take_scalar_values when a message is shortened.
constexpr std::size_t kMaxMessageCharacters = 65'536;

// Each begin, select and confirm call returns nullopt, so no operation starts and no id is issued.
// The void actions do nothing, and the fallible calls return fixed refusals.
class UnavailableWorkflow final : public workflow::Workflow {
 public:
  void close_workflow() override {}

  // Nothing is ever published, so the listener is not kept: its queue handle goes at once.
  std::uint64_t subscribe_state_listener(workflow::StateListener) override {
    // fetch_add returns the value before the increment, so the first subscriber gets 1 and the
    // next gets 2. Because the counter is atomic, concurrent subscribers still get distinct ids.
    return next_listener_id_.fetch_add(1);
  }

  std::string sanitize_message(std::string_view text) const override {
    // Redaction runs over the whole text first; the cap then applies to the redacted result.
    const std::string redacted = cli::sanitize_cli_output(text);
    return std::string(text::take_scalar_values(redacted, kMaxMessageCharacters));
  }

  std::optional<workflow::OperationId> begin_load_orgs() override { return std::nullopt; }
  std::optional<workflow::OperationId> begin_new_comparison() override { return std::nullopt; }
  std::optional<workflow::OperationId> select_source_endpoint(workflow::Endpoint) override {
    return std::nullopt;
  }
  void select_target_endpoint(workflow::Endpoint) override {}
  std::optional<workflow::OperationId> select_metadata_type(metadata_types::MetadataType,
                                                            std::set<std::string>) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId> begin_compare(std::set<std::string>, workflow::LayoutMode,
                                                     bool, bool) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId> begin_deploy(workflow::ComponentKeySet, workflow::FlsMode,
                                                    workflow::DeployMode) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId>
  confirm_target_health(workflow::TargetHealthAction) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId> confirm_tests(std::vector<std::string>,
                                                     std::optional<workflow::DeployMode>) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId>
  confirm_fls_containers(std::set<workflow::PermissionContainerRef>,
                         std::optional<workflow::DeployMode>) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId> begin_quick_deploy() override { return std::nullopt; }
  std::optional<workflow::OperationId> go_back() override { return std::nullopt; }
  void back_to_review() override {}
  std::optional<workflow::OperationId> begin_import_session(std::string) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId> begin_import_manifest(std::string) override {
    return std::nullopt;
  }
  std::optional<workflow::OperationId> inspect_org_preparation() override { return std::nullopt; }
  std::optional<workflow::OperationId> apply_org_preparation() override { return std::nullopt; }
  std::optional<workflow::OperationId> begin_create_org_alias(bool, std::string,
                                                              std::string) override {
    return std::nullopt;
  }

  // Nothing ever runs, so the answer is false for any id, including none.
  bool cancel_operation(std::optional<workflow::OperationId>) override { return false; }
  workflow::WorkflowSnapshot get_workflow_state() override { return {}; }
  // The services' serialize_workflow_state throws logic_error when it is given this null state.
  std::shared_ptr<const workflow::WorkflowState> published_state() override { return nullptr; }
  std::expected<bool, workflow::SetComponentBodyError>
  set_component_body(std::uint64_t, const metadata_types::ComponentKey&,
                     std::optional<std::string>) override {
    // Body edits are refused as if no comparison session were active.
    return std::unexpected(workflow::NoActiveComparisonSession{});
  }
  std::expected<void, std::string> export_session_file(const std::string&,
                                                       workflow::ExportSessionParams) override {
    // Export is refused with the text a closed panel gives.
    return std::unexpected("The session cannot be exported: the panel has been closed.");
  }
  std::expected<void, std::string> export_manifest(const std::string&,
                                                   std::set<std::string>) override {
    // Each manifest call is refused with a fixed text naming the selection screen.
    return std::unexpected("Manifest export is only available on the selection screen.");
  }
  std::expected<void, std::string> clear_manifest_selection() override {
    return std::unexpected("Clearing the selection is only available on the selection screen.");
  }
  workflow::GitRepositoryReport run_init_git_repo(const std::filesystem::path&) override {
    // Both repository calls return the same report, whatever the path.
    return failure_report();
  }
  workflow::GitRepositoryReport run_inspect_git_repo(const std::filesystem::path&) override {
    return failure_report();
  }

 private:
  // The report says the repository is not valid, has no sfdx project, no current branch (null) and
  // no branches, and cannot be initialized; its reason is the unavailable text.
  static json::Json failure_report() {
    json::Json report = json::Json::object();
    report["valid"] = false;
    report["reason"] = kWorkflowUnavailableText;
    report["sfdxProject"] = false;
    report["currentBranch"] = nullptr;
    report["branches"] = json::Json::array();
    report["canInitialize"] = false;
    return report;
  }

  // Starts at 1, so no issued id is 0.
  std::atomic<std::uint64_t> next_listener_id_{1};
};

} // namespace

std::shared_ptr<workflow::Workflow> make_unavailable_workflow() {
  // Each call builds a separate instance with its own listener counter.
  return std::make_shared<UnavailableWorkflow>();
}

json::Json unavailable_workflow_state_object() {
  // The error screen's wire object: kind "error", the unavailable text as its message, and null
  // details.
  json::Json state = json::Json::object();
  state["kind"] = "error";
  state["message"] = kWorkflowUnavailableText;
  state["details"] = nullptr;
  return state;
}

} // namespace quillmark::server
