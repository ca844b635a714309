// Message handling refuses NUL bytes: a body is read to its full length, and a workspace
// root holding one is a bad parameter, before the server acts on either.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dispatch/message_handler.h"
#include "main/server_services.h"
#include "recording_workflow.h"

namespace quillmark::server {
namespace {

using json::Json;

// Builds a real server context whose app factory only records that it ran and whose workflows are
// recording stubs.
struct Harness {
  Harness() : channel(protocol::make_channel<Json>()) {
    ServerServices services = make_server_services();
    // app_built flips only if initialize gets as far as building the app, so a test can prove a
    // refused request stopped earlier.
    services.app_factory = [this](const std::filesystem::path&,
                                  std::shared_ptr<progress::ProgressReporter>,
                                  std::shared_ptr<logging::SessionLogger>) {
      app_built = true;
      return AppServices{};
    };
    services.build_workflow = [](workflow::WorkflowBuilder) {
      return std::make_shared<testing::RecordingWorkflow>();
    };
    // The sender half moves into the context; the context is optional so it can be built once the
    // services are ready.
    context.emplace(std::move(channel.first), std::move(services));
  }

  std::pair<protocol::OutgoingSender, protocol::OutgoingReceiver> channel;
  std::optional<ServerContext> context;
  bool app_built = false;
};

TEST(MessageHandler, ABodyWithANulByteIsAParseErrorAndIsNotObeyed) {
  Harness harness;
  // The text before the NUL is a valid shutdown request; because the body is read to its full
  // length, the trailing junk makes it unparseable, so the answer is -32700 with a null id and the
  // state stays NotInitialized.
  const std::string body =
      std::string(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})") + '\0' + " not json {{{";
  EXPECT_EQ(
      handle_message(*harness.context, body)->dump(),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Could not parse the JSON-RPC message."}})");
  EXPECT_TRUE(std::holds_alternative<NotInitialized>(harness.context->state));
}

TEST(MessageHandler, AWorkspaceRootWithANulByteIsRefusedBeforeAnythingIsWritten) {
  Harness harness;
  // A reader that stopped at the NUL would see this "cut" folder as the root, so the test checks
  // the folder was never created.
  const std::filesystem::path cut = std::filesystem::path(std::getenv("HOME")) / "cut";
  const Json request = {{"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", 41},
                          {"workspaceRoot", cut.string() + std::string(1, '\0') + "/rest"}}}};
  // The NUL makes the root an invalid parameter (-32602), and the request's id 1 is kept in the
  // reply.
  EXPECT_EQ(
      handle_message(*harness.context, request.dump())->dump(),
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"initialize requires a workspaceRoot string."}})");
  EXPECT_TRUE(std::holds_alternative<NotInitialized>(harness.context->state));
  EXPECT_FALSE(harness.app_built);
  EXPECT_FALSE(std::filesystem::exists(cut));
}

} // namespace
} // namespace quillmark::server
