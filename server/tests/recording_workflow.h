// A workflow that records each call as one line of text and answers with fixed values.
#pragma once

#include <string>
#include <vector>

#include "workflow/workflow.h"

namespace quillmark::server::testing {

// A Workflow test double whose state is public: tests call its overrides and then read calls,
// closed, listeners and published directly.
class RecordingWorkflow final : public workflow::Workflow {
 public:
  // One text line per logged call, in call order. close_workflow, subscribe_state_listener,
  // sanitize_message and published_state add nothing here.
  std::vector<std::string> calls;
  // Set by close_workflow and never cleared again.
  bool closed = false;
  // Listeners kept by subscribe_state_listener; no method here invokes them, and close_workflow
  // empties the list.
  std::vector<workflow::StateListener> listeners;
  // What published_state answers.
  std::shared_ptr<const workflow::WorkflowState> published;

  void close_workflow() override;
  // Returns the list size after adding, which serves as the subscription id.
  std::uint64_t subscribe_state_listener(workflow::StateListener listener) override;
  std::string sanitize_message(std::string_view text) const override;
  std::optional<workflow::OperationId> begin_load_orgs() override;
  std::optional<workflow::OperationId> begin_new_comparison() override;
  std::optional<workflow::OperationId> select_source_endpoint(workflow::Endpoint e) override;
  void select_target_endpoint(workflow::Endpoint e) override;
  std::optional<workflow::OperationId> select_metadata_type(metadata_types::MetadataType type,
                                                            std::set<std::string> s) override;
  std::optional<workflow::OperationId> begin_compare(std::set<std::string> s,
                                                     workflow::LayoutMode mode, bool allow,
                                                     bool retry) override;
  std::optional<workflow::OperationId> begin_deploy(workflow::ComponentKeySet keys,
                                                    workflow::FlsMode fls,
                                                    workflow::DeployMode mode) override;
  std::optional<workflow::OperationId>
  confirm_target_health(workflow::TargetHealthAction action) override;
  std::optional<workflow::OperationId>
  confirm_tests(std::vector<std::string> tests, std::optional<workflow::DeployMode> mode) override;
  std::optional<workflow::OperationId>
  confirm_fls_containers(std::set<workflow::PermissionContainerRef> containers,
                         std::optional<workflow::DeployMode> mode) override;
  std::optional<workflow::OperationId> begin_quick_deploy() override;
  // Answers no operation id, unlike the other step methods.
  std::optional<workflow::OperationId> go_back() override;
  void back_to_review() override;
  std::optional<workflow::OperationId> begin_import_session(std::string path) override;
  std::optional<workflow::OperationId> begin_import_manifest(std::string path) override;
  std::optional<workflow::OperationId> inspect_org_preparation() override;
  std::optional<workflow::OperationId> apply_org_preparation() override;
  std::optional<workflow::OperationId> begin_create_org_alias(bool target, std::string alias,
                                                              std::string url) override;
  // Returns true only when called without an id.
  bool cancel_operation(std::optional<workflow::OperationId> id) override;
  workflow::WorkflowSnapshot get_workflow_state() override;
  std::shared_ptr<const workflow::WorkflowState> published_state() override;
  // Refuses keys named Long or Gone; otherwise reports whether a body was given.
  std::expected<bool, workflow::SetComponentBodyError>
  set_component_body(std::uint64_t session, const metadata_types::ComponentKey& key,
                     std::optional<std::string> body) override;
  std::expected<void, std::string> export_session_file(const std::string& path,
                                                       workflow::ExportSessionParams p) override;
  // Logs, then fails with a fixed message on every call.
  std::expected<void, std::string> export_manifest(const std::string& path,
                                                   std::set<std::string> s) override;
  std::expected<void, std::string> clear_manifest_selection() override;
  // The two git calls answer fixed JSON reports.
  workflow::GitRepositoryReport run_init_git_repo(const std::filesystem::path& p) override;
  workflow::GitRepositoryReport run_inspect_git_repo(const std::filesystem::path& p) override;
};

} // namespace quillmark::server::testing
