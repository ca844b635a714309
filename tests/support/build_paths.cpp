// Finding the build's programs beside the running test program, and the checkout through CTest.
#include "build_paths.h"

#include <cstdlib>
#include <stdexcept>

namespace quillmark::test_support {

std::filesystem::path built_program(const char* relative_path) {
  // The running program's own file, whatever folder the build is in and whoever started it.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path() / relative_path).lexically_normal();
}

std::filesystem::path source_root() {
  const char* root = std::getenv("QM_SOURCE_DIR");
  if (root == nullptr || *root == '\0') {
    throw std::runtime_error("QM_SOURCE_DIR is not set; CTest sets it to the checkout's root");
  }
  return root;
}

} // namespace quillmark::test_support
