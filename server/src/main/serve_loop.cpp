// The serve loop: read a frame, handle it, queue the answer; and the writer thread.
#include "main/serve_loop.h"

#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dispatch/fatal.h"
#include "dispatch/message_handler.h"
#include "dispatch/shutdown_server.h"
#include "protocol/frame_reader.h"
#include "protocol/frame_writer.h"

namespace quillmark::server {
namespace {

void report(const std::string& line) {
  const std::string text = line + "\n";
  std::fputs(text.c_str(), stderr);
}

bool is_shut_down(ServerContext& context) {
  std::lock_guard lock(context.state_mutex);
  return std::holds_alternative<ShutDown>(context.state);
}

// Reads and handles frames until the loop must end.
void serve_frames(protocol::BufferedReader& input, protocol::OutgoingSender& outgoing,
                  ServerContext& context) {
  while (true) {
    auto frame = protocol::read_frame(input);
    if (!frame) {
      report(fmt::format("quillmark: stopping on frame error: {}",
                         protocol::format_frame_error(frame.error())));
      return;
    }
    if (!frame->has_value()) {
      return;
    }
    if (auto response = handle_message(context, **frame)) {
      if (!outgoing.send(std::move(*response))) {
        return;
      }
    }
    if (is_shut_down(context)) {
      return;
    }
  }
}

// Releases the loop's queue handle and joins the writer on every path out of the loop, so the
// writer thread is never left joinable.
struct WriterJoin {
  std::thread& writer;
  protocol::OutgoingSender& outgoing;

  WriterJoin(std::thread& writer, protocol::OutgoingSender& outgoing)
      : writer(writer), outgoing(outgoing) {}
  WriterJoin(const WriterJoin&) = delete;
  WriterJoin& operator=(const WriterJoin&) = delete;
  ~WriterJoin() {
    outgoing.release();
    if (writer.joinable()) {
      writer.join();
    }
  }
};

} // namespace

void run_writer_thread(protocol::OutgoingReceiver queue,
                       std::unique_ptr<protocol::OutputStream> output) {
  while (auto message = queue.receive()) {
    std::string body;
    try {
      body = json::write_compact(*message);
    } catch (const std::exception& error) {
      report(fmt::format("quillmark: failed to serialize outgoing message: {}", error.what()));
      continue;
    }
    if (auto written = protocol::write_frame(*output, body); !written) {
      report(fmt::format("quillmark: writer stream closed: {}", written.error().text));
      // Releasing the queue here makes every later push fail, so the main thread notices.
      return;
    }
  }
}

void serve_stdio(protocol::BufferedReader& input, std::unique_ptr<protocol::OutputStream> output,
                 ServerServices services) {
  auto [outgoing, queue] = protocol::make_channel<json::Json>();
  bool writer_panicked = false;
  std::thread writer;
  try {
    writer = std::thread(
        [&writer_panicked, queue = std::move(queue), output = std::move(output)]() mutable {
          try {
            run_writer_thread(std::move(queue), std::move(output));
          } catch (...) {
            writer_panicked = true;
          }
        });
  } catch (const std::system_error& error) {
    abort_process("cannot start the writer thread", error.what());
  }
  {
    WriterJoin join_writer{writer, outgoing};
    ServerContext context(outgoing, std::move(services));
    serve_frames(input, outgoing, context);
    shutdown_server(context);
    // The context goes first, with its queue handle and the services it holds; then the loop's
    // handle is released and the writer, now seeing a closed queue, is joined.
  }
  if (writer_panicked) {
    report("quillmark: writer thread panicked during shutdown");
  }
}

} // namespace quillmark::server
