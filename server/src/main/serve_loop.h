// The serve loop: read a frame, handle it, queue the answer; and the writer thread.
#pragma once

#include <memory>

#include "dispatch/server_context.h"
#include "protocol/buffered_reader.h"
#include "protocol/byte_streams.h"

namespace quillmark::server {

// Serves until `shutdown`, end of input, a frame error or a closed output, then takes the
// shutdown sequence and returns once every queued message has been written.
void serve_stdio(protocol::BufferedReader& input, std::unique_ptr<protocol::OutputStream> output,
                 ServerServices services);

// The body of the writer thread: the only writer of the output.
void run_writer_thread(protocol::OutgoingReceiver queue,
                       std::unique_ptr<protocol::OutputStream> output);

} // namespace quillmark::server
