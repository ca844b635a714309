// Test helper: the text of a fixture file under core/tests/documents/fixtures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quillmark::documents::testing {

inline std::filesystem::path fixture_path(std::string_view name) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  return std::filesystem::path(root == nullptr ? "." : root) / "core/tests/documents/fixtures" /
         name;
}

inline std::string fixture_text(std::string_view name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

} // namespace quillmark::documents::testing
