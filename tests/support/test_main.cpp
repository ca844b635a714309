// Test entry point: every test program runs with a private HOME and a git identity of its own, so
// tests that run real `git` or read user folders never touch the machine's configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path make_private_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-test-home-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("quillmark tests: cannot create a temporary HOME");
    std::exit(2);
  }
  return pattern;
}

// Set before any test starts a thread, so no thread can read the environment while it changes.
void isolate_environment(const std::filesystem::path& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", (home / ".gitconfig").c_str(), 1);
  setenv("GIT_AUTHOR_NAME", "Quillmark Tests", 1);
  setenv("GIT_AUTHOR_EMAIL", "tests@quillmark.invalid", 1);
  setenv("GIT_COMMITTER_NAME", "Quillmark Tests", 1);
  setenv("GIT_COMMITTER_EMAIL", "tests@quillmark.invalid", 1);
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
}

} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const std::filesystem::path home = make_private_home();
  isolate_environment(home);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
