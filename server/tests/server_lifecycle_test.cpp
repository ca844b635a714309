// The lifecycle through message handling with a recording workflow: initialize builds the
// workflow from the four workers, and shutdown writes what the workers queued before `{}`.
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/domain/current_folder.h"
#include "../../core/tests/domain/temp_dir.h"
#include "dispatch/message_handler.h"
#include "dispatch/shutdown_server.h"
#include "recording_workflow.h"

namespace quillmark::server {
namespace {

using json::Json;

// Posts work at close the way an engine does: background work whose completion publishes a
// state on the UI dispatcher.
class PublishingOnClose final : public workflow::Workflow {
 public:
  // Keeps the whole builder so that the initialize test can compare the four executors and the
  // ui_thread_check it carries, and so that close_workflow can post work through them.
  explicit PublishingOnClose(workflow::WorkflowBuilder builder) : builder_(std::move(builder)) {}
  // The dispatcher and the listeners are captured by value because listeners_ is cleared as soon
  // as the work is posted. The background task then posts to the UI dispatcher, so listeners hear
  // the state only after both executors have run their part. The shutdown test expects that
  // notification to be queued ahead of the shutdown answer.
  void close_workflow() override {
    auto ui = builder_.ui_dispatcher;
    auto listeners = listeners_;
    (void)builder_.background_executor->execute([ui, listeners] {
      (void)ui->execute([listeners] {
        for (const auto& listener : listeners) {
          // There is no state pointer, and the active operation is 3/"compare". The harness
          // serializer turns any state into {"kind":"reviewing"}, and the expected wire message
          // adds activeOperation {"operationId":3,"kind":"compare"} to it.
          listener(workflow::StateNotification{nullptr, workflow::ActiveOperation{3, "compare"}});
        }
      });
    });
    // The listeners were copied into the task before this line, so a later close_workflow reaches
    // only listeners that subscribed after this one.
    listeners_.clear();
  }
  // The returned id is the list size after the push: the first subscriber gets 1, the second 2,
  // and so on.
  std::uint64_t subscribe_state_listener(workflow::StateListener listener) override {
    listeners_.push_back(std::move(listener));
    return listeners_.size();
  }
  // The visible prefix lets the failure test show that an internal error's text went through this
  // method before reaching the client: "accessToken=abc" comes back as "redacted accessToken=abc".
  std::string sanitize_message(std::string_view text) const override {
    return "redacted " + std::string(text);
  }
  // The remaining operations are not reached by these tests.
  std::optional<workflow::OperationId> begin_load_orgs() override {
    // Throwing here drives a loadOrgs request down the internal-failure path. The -32603 answer
    // carries this text after sanitize_message.
    throw std::runtime_error("accessToken=abc");
  }
  std::optional<workflow::OperationId> begin_new_comparison() override { return {}; }
  std::optional<workflow::OperationId> select_source_endpoint(workflow::Endpoint) override {
    return {};
  }
  void select_target_endpoint(workflow::Endpoint) override {}
  std::optional<workflow::OperationId> select_metadata_type(metadata_types::MetadataType,
                                                            std::set<std::string>) override {
    return {};
  }
  std::optional<workflow::OperationId> begin_compare(std::set<std::string>, workflow::LayoutMode,
                                                     bool, bool) override {
    return {};
  }
  std::optional<workflow::OperationId> begin_deploy(workflow::ComponentKeySet, workflow::FlsMode,
                                                    workflow::DeployMode) override {
    return {};
  }
  std::optional<workflow::OperationId>
  confirm_target_health(workflow::TargetHealthAction) override {
    return {};
  }
  std::optional<workflow::OperationId> confirm_tests(std::vector<std::string>,
                                                     std::optional<workflow::DeployMode>) override {
    return {};
  }
  std::optional<workflow::OperationId>
  confirm_fls_containers(std::set<workflow::PermissionContainerRef>,
                         std::optional<workflow::DeployMode>) override {
    return {};
  }
  std::optional<workflow::OperationId> begin_quick_deploy() override { return {}; }
  std::optional<workflow::OperationId> go_back() override { return {}; }
  void back_to_review() override {}
  std::optional<workflow::OperationId> begin_import_session(std::string) override { return {}; }
  std::optional<workflow::OperationId> begin_import_manifest(std::string) override { return {}; }
  std::optional<workflow::OperationId> inspect_org_preparation() override { return {}; }
  std::optional<workflow::OperationId> apply_org_preparation() override { return {}; }
  std::optional<workflow::OperationId> begin_create_org_alias(bool, std::string,
                                                              std::string) override {
    return {};
  }
  bool cancel_operation(std::optional<workflow::OperationId>) override { return false; }
  workflow::WorkflowSnapshot get_workflow_state() override { return {}; }
  std::shared_ptr<const workflow::WorkflowState> published_state() override { return nullptr; }
  std::expected<bool, workflow::SetComponentBodyError>
  set_component_body(std::uint64_t, const metadata_types::ComponentKey&,
                     std::optional<std::string>) override {
    return false;
  }
  std::expected<void, std::string> export_session_file(const std::string&,
                                                       workflow::ExportSessionParams) override {
    return {};
  }
  std::expected<void, std::string> export_manifest(const std::string&,
                                                   std::set<std::string>) override {
    return {};
  }
  std::expected<void, std::string> clear_manifest_selection() override { return {}; }
  workflow::GitRepositoryReport run_init_git_repo(const std::filesystem::path&) override {
    return Json::object();
  }
  workflow::GitRepositoryReport run_inspect_git_repo(const std::filesystem::path&) override {
    return Json::object();
  }

  // Public so the tests can read the builder the server produced at initialize.
  workflow::WorkflowBuilder builder_;
  // Kept in subscription order, which is the order close_workflow notifies them in.
  std::vector<workflow::StateListener> listeners_;
};

// Owns both ends of the outgoing channel and a ServerContext wired to fake services. The fakes
// are: an empty AppServices, a null progress reporter, a workflow recorder and a fixed state
// serializer.
struct ServerLifecycleHarness {
  ServerLifecycleHarness() {
    // Both ends are held in optionals so that drain can drop the sender while the receiver is
    // still read.
    auto [sender, receiver] = protocol::make_channel<Json>();
    outgoing.emplace(std::move(sender));
    queue.emplace(std::move(receiver));
    ServerServices services;
    // Ignores the root, reporter and logger; the relative-root test swaps in a version that
    // records the root.
    services.app_factory = [](const std::filesystem::path&,
                              std::shared_ptr<progress::ProgressReporter>,
                              std::shared_ptr<logging::SessionLogger>) { return AppServices{}; };
    // Returns a null reporter even when the client asks for progress.
    services.progress_reporter_factory = [](std::optional<protocol::OutgoingSender>) {
      return std::shared_ptr<progress::ProgressReporter>();
    };
    // Captures this, so the harness must stay where it was built while the workflow can still be
    // built.
    services.build_workflow = [this](workflow::WorkflowBuilder builder) {
      auto built = std::make_shared<PublishingOnClose>(std::move(builder));
      workflow = built;
      return built;
    };
    // Ignores the state it is given, so every stateChanged notification serializes the state as
    // {"kind":"reviewing"}.
    services.serialize_workflow_state = [](const std::shared_ptr<const workflow::WorkflowState>&) {
      return Json::parse(R"({"kind":"reviewing"})");
    };
    context.emplace(*outgoing, std::move(services));
  }

  // Empty when handle_message gives no answer, as for a request without an id.
  std::optional<Json> send(const std::string& body) { return handle_message(*context, body); }

  // Everything queued so far, once every queue handle is gone.
  std::vector<std::string> drain() {
    // Both holders of the sender are dropped before reading, so the receive loop below can reach
    // the channel's end and stop.
    context.reset();
    outgoing.reset();
    std::vector<std::string> messages;
    while (auto message = queue->receive()) {
      // dump gives the compact form that the tests compare as plain strings.
      messages.push_back(message->dump());
    }
    return messages;
  }

  std::optional<protocol::OutgoingSender> outgoing;
  std::optional<protocol::OutgoingReceiver> queue;
  std::optional<ServerContext> context;
  // Null until initialize calls build_workflow.
  std::shared_ptr<PublishingOnClose> workflow;
};

// The workspace lies in the private HOME the test main made: initialize really writes the log.
// Read when a test runs: HOME is the real one while constants initialise.
std::string initialize_request() {
  // Asks for progress and for the detailed log, under HOME/ws as the workspace root.
  return R"({"id":1,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":")" +
         std::string(std::getenv("HOME")) +
         R"(/ws","capabilities":{"progress":true,"log":"detailed"}}})";
}

TEST(ServerLifecycle, InitializeHandsTheFourWorkersToTheWorkflow) {
  ServerLifecycleHarness harness;
  const auto answer = harness.send(initialize_request());
  ASSERT_TRUE(answer);
  // Only progress is echoed among the capabilities; the requested log level comes back under
  // result.log instead.
  EXPECT_EQ((*answer)["result"]["capabilities"].dump(), R"({"progress":true})");
  EXPECT_EQ((*answer)["result"]["log"]["level"], "detailed");
  const auto& builder = harness.workflow->builder_;
  const std::vector<workflow::Executor*> executors{
      builder.ui_dispatcher.get(), builder.background_executor.get(),
      builder.cleanup_executor.get(), builder.org_refresh_executor.get()};
  // The set keeps four pointers only if all four executors are distinct objects.
  EXPECT_EQ(std::set<workflow::Executor*>(executors.begin(), executors.end()).size(), 4U);
  // The test thread is not the UI thread, so the check fails here and must pass inside the
  // dispatcher's task.
  EXPECT_FALSE(builder.ui_thread_check());
  std::promise<bool> on_ui;
  // The test requires execute to return false. The check is copied into the task, and the task
  // sets the promise from whatever thread the dispatcher runs it on.
  ASSERT_FALSE(builder.ui_dispatcher->execute(
      [&, check = builder.ui_thread_check] { on_ui.set_value(check()); }));
  // Blocks until the dispatcher has run the task.
  EXPECT_TRUE(on_ui.get_future().get());
  harness.send(R"({"id":2,"method":"shutdown"})");
}

TEST(ServerLifecycle, StateNotificationsQueuedDuringShutdownPrecedeItsAnswer) {
  ServerLifecycleHarness harness;
  ASSERT_TRUE(harness.send(initialize_request()));
  // Shutdown runs close_workflow, which queues the stateChanged notification through the executors
  // before this answer is returned.
  auto answer = harness.send(R"({"id":2,"method":"shutdown"})");
  ASSERT_TRUE(answer);
  // handle_message returns the answer rather than queueing it, so the test queues it itself, as
  // the server would, after whatever shutdown already queued.
  ASSERT_TRUE(harness.outgoing->send(std::move(*answer)));
  EXPECT_EQ(
      harness.drain(),
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"workflow/stateChanged","params":{"state":{"kind":"reviewing","activeOperation":{"operationId":3,"kind":"compare"}}}})",
          R"({"jsonrpc":"2.0","id":2,"result":{}})"}));
}

TEST(ServerLifecycle, InternalFailureIsAnsweredRedactedAndServingGoesOn) {
  ServerLifecycleHarness harness;
  // Before initialize the failure's text is never shown.
  EXPECT_EQ(
      harness.send(R"({"id":0,"method":"workflow/loadOrgs"})")->dump(),
      R"({"jsonrpc":"2.0","id":0,"error":{"code":-32000,"message":"The server has not been initialized."}})");
  // After initialize, loadOrgs reaches begin_load_orgs, whose exception becomes a -32603 error.
  ASSERT_TRUE(harness.send(initialize_request()));
  EXPECT_EQ(
      harness.send(R"({"id":3,"method":"workflow/loadOrgs"})")->dump(),
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"redacted accessToken=abc"}})");
  // Without an id the request is a notification: even a failure gets no answer.
  EXPECT_FALSE(harness.send(R"({"method":"workflow/loadOrgs"})"));
  EXPECT_EQ(harness.send(R"({"id":4,"method":"shutdown"})")->dump(),
            R"({"jsonrpc":"2.0","id":4,"result":{}})");
  // After shutdown even initialize is refused, and the message differs from the one sent before
  // initialize.
  EXPECT_EQ(
      harness.send(R"({"id":5,"method":"initialize"})")->dump(),
      R"({"jsonrpc":"2.0","id":5,"error":{"code":-32000,"message":"The server has shut down."}})");
}

TEST(ServerLifecycle, FailedInitializeLeavesTheServerUninitialized) {
  ServerLifecycleHarness harness;
  // "Standard" is refused, so the log value is matched case-sensitively against the three listed
  // names.
  EXPECT_EQ(
      harness
          .send(
              R"({"id":1,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":"/w","capabilities":{"log":"Standard"}}})")
          ->dump(),
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"capabilities.log must be one of off, standard, detailed."}})");
  // Checked before the workspace root: the missing protocolVersion is reported even though
  // workspaceRoot is also unusable.
  EXPECT_EQ(
      harness.send(R"({"id":2,"method":"initialize","params":{"workspaceRoot":""}})")->dump(),
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"initialize requires a numeric protocolVersion."}})");
  // An empty workspaceRoot is refused with the same text as a missing one.
  EXPECT_EQ(
      harness
          .send(
              R"({"id":3,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":""}})")
          ->dump(),
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"initialize requires a workspaceRoot string."}})");
  // Three failed initialize calls left nothing behind, so a valid one still succeeds.
  const auto answer = harness.send(initialize_request());
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->contains("result"));
  harness.send(R"({"id":4,"method":"shutdown"})");
}

// A relative root is resolved once, against the folder the server runs in: the log path the
// client is told and the root every service works under name the same absolute folder.
TEST(ServerLifecycle, RelativeWorkspaceRootIsMadeAbsoluteAtInitialize) {
  const domain::testing_support::TempDir started;
  // Made canonical so that the expected root compares equal even when the temporary folder is
  // reached through a symbolic link.
  const std::filesystem::path started_in = std::filesystem::canonical(started.path());
  const domain::testing_support::InCurrentFolder in_started{started_in};
  ServerLifecycleHarness harness;
  std::filesystem::path given_to_services;
  // Replaced after the harness is built but before initialize, so it is the factory that
  // initialize calls.
  harness.context->services.app_factory = [&](const std::filesystem::path& root,
                                              std::shared_ptr<progress::ProgressReporter>,
                                              std::shared_ptr<logging::SessionLogger>) {
    given_to_services = root;
    return AppServices{};
  };
  const auto answer = harness.send(
      R"({"id":1,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":"rel-ws/./sub/"}})");
  ASSERT_TRUE(answer);
  // "rel-ws/./sub/" is expected as started_in/rel-ws/sub: the "." and the trailing slash are gone.
  const std::filesystem::path expected_root = started_in / "rel-ws" / "sub";
  EXPECT_EQ(given_to_services, expected_root);
  const std::string log_path = (*answer)["result"]["log"]["path"].get<std::string>();
  // The log lives under the resolved root, in tideloom/logs, with a name starting "session-".
  EXPECT_TRUE(log_path.starts_with((expected_root / "tideloom" / "logs" / "session-").string()))
      << log_path;
  harness.send(R"({"id":2,"method":"shutdown"})");
}

} // namespace
} // namespace quillmark::server
