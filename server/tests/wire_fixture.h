// Golden wire fixtures of the server tests, read in their compact form.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillmark::protocol::test_support {

// The fixtures hold one array element per line for review; the wire form has no line breaks.
inline std::string compact_fixture(const std::string& name) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  if (root == nullptr) {
    throw std::runtime_error("QM_SOURCE_DIR is not set");
  }
  std::ifstream file(std::string(root) + "/server/tests/fixtures/wire/" + name);
  if (!file) {
    throw std::runtime_error("missing fixture " + name);
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string compact = text.str();
  std::erase(compact, '\n');
  return compact;
}

} // namespace quillmark::protocol::test_support
