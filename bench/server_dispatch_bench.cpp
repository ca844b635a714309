// Throughput of framing and dispatch: `workflow/getState`-sized requests read from a buffered
// stream, handled by a running server and answered into the outgoing queue.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "dispatch/message_handler.h"
#include "dispatch/shutdown_server.h"
#include "main/server_services.h"
#include "protocol/frame_reader.h"

namespace {

using namespace quillmark;

class RepeatingInput final : public protocol::InputStream {
 public:
  explicit RepeatingInput(std::string frames) : frames_(std::move(frames)) {}
  std::expected<std::size_t, protocol::StreamError> read_some(std::span<char> buffer) override {
    const std::size_t count = std::min(buffer.size(), frames_.size() - offset_);
    std::copy_n(frames_.data() + offset_, count, buffer.data());
    offset_ = (offset_ + count) % frames_.size();
    return count;
  }

 private:
  std::string frames_;
  std::size_t offset_ = 0;
};

void BM_FrameAndDispatchGetState(benchmark::State& state) {
  const std::string body = R"({"jsonrpc":"2.0","id":12,"method":"workflow/getState","params":{}})";
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  protocol::BufferedReader reader(std::make_unique<RepeatingInput>(frame));
  auto [sender, receiver] = protocol::make_channel<json::Json>();
  server::ServerContext context(sender, server::make_server_services());
  server::handle_message(
      context,
      R"({"id":1,"method":"initialize","params":{"protocolVersion":41,"workspaceRoot":"/tmp/qm-bench"}})");
  for (auto _ : state) {
    auto request = protocol::read_frame(reader);
    auto response = server::handle_message(context, **request);
    (void)sender.send(std::move(*response));
    benchmark::DoNotOptimize(receiver.receive());
  }
  state.SetItemsProcessed(state.iterations());
  server::shutdown_server(context);
}
BENCHMARK(BM_FrameAndDispatchGetState);

void BM_ReadFrame(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  protocol::BufferedReader reader(std::make_unique<RepeatingInput>(frame));
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::read_frame(reader));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_ReadFrame)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace
