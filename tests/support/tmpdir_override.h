// Points TMPDIR at a folder of the test's own while it lives. Test programs run side by side and
// make their temporary folders in the shared one, so a test that counts what it leaves there needs
// a folder nobody else writes into.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmark::test_support {

class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::filesystem::path& folder) {
    if (const char* previous = std::getenv("TMPDIR")) {
      previous_ = previous;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  TmpdirOverride(const TmpdirOverride&) = delete;
  TmpdirOverride& operator=(const TmpdirOverride&) = delete;
  TmpdirOverride(TmpdirOverride&&) = delete;
  TmpdirOverride& operator=(TmpdirOverride&&) = delete;
  ~TmpdirOverride() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

} // namespace quillmark::test_support
