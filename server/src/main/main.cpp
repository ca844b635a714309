// quillmark process entry: serves the Tideloom plugin over standard input and output.
#include <unistd.h>

int main() {
  // Until the protocol is served, the process only waits for its client to close the input.
  char buffer[8192];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
