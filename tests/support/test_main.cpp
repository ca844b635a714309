// Test entry point: every test program runs with a private HOME and a git identity of its own, so
// tests that run real `git`, `sf` or read user folders never touch the machine's configuration.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::filesystem::path make_private_home() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quillmark-test-home-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("quillmark tests: cannot create a temporary HOME");
    std::exit(2);
  }
  return pattern;
}

// Every folder a program finds through HOME or the XDG variables lies in the private HOME.
void isolate_environment(const std::filesystem::path& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_CONFIG_GLOBAL", (home / ".gitconfig").c_str(), 1);
  setenv("GIT_AUTHOR_NAME", "Quillmark Tests", 1);
  setenv("GIT_AUTHOR_EMAIL", "tests@quillmark.invalid", 1);
  setenv("GIT_COMMITTER_NAME", "Quillmark Tests", 1);
  setenv("GIT_COMMITTER_EMAIL", "tests@quillmark.invalid", 1);
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
}

// The private HOME, made before any other namespace-scope object of the program is initialised
// (init_priority runs it first), so a constant that reads HOME at start-up already sees the
// private one; and set before any test starts a thread, so no thread can read the environment
// while it changes. Removed with everything in it when the program exits.
class PrivateHome {
 public:
  PrivateHome() : home_(make_private_home()) { isolate_environment(home_); }
  ~PrivateHome() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  std::filesystem::path home_;
};

const PrivateHome private_home __attribute__((init_priority(101)));

} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
