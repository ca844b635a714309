// Runs a test in another current folder of the process and returns to the one it left, whatever
// happens, for tests of how relative paths are resolved.
#pragma once

#include <filesystem>
#include <system_error>

namespace quillmark::domain::testing_support {

class InCurrentFolder {
 public:
  explicit InCurrentFolder(const std::filesystem::path& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  InCurrentFolder(const InCurrentFolder&) = delete;
  InCurrentFolder& operator=(const InCurrentFolder&) = delete;
  ~InCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }

 private:
  std::filesystem::path saved_;
};

} // namespace quillmark::domain::testing_support
