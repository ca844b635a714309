// quillmark process entry: serves the Tideloom plugin over standard input and output.
#include <csignal>

#include <unistd.h>

#include "main/serve_loop.h"
#include "main/server_services.h"
#include "protocol/buffered_reader.h"

int main() {
  using namespace quillmark;
  // A client that closes our output must make writes fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  protocol::BufferedReader input(std::make_unique<protocol::FdInputStream>(STDIN_FILENO));
  server::serve_stdio(input, std::make_unique<protocol::FdOutputStream>(STDOUT_FILENO),
                      server::make_server_services());
  return 0;
}
