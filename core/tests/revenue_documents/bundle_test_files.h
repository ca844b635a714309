// Test helper: the text of a fixture file under core/tests/revenue_documents/fixtures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace quillmark::revenue_documents::testing {

// Looks under QM_SOURCE_DIR, or under the current directory when that variable is unset. A missing
// fixture reads as an empty string rather than failing here, so the test's own comparison reports
// it.
inline std::string read_fixture(std::string_view name) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  const std::filesystem::path path = std::filesystem::path(root == nullptr ? "." : root) /
                                     "core/tests/revenue_documents/fixtures" / name;
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace quillmark::revenue_documents::testing
