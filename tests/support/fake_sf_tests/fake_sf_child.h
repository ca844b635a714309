// Runs the fake_sf binary as a child process, the way quillmark runs sf, and hands back its output.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace fake_sf_tests {

struct ChildRun {
  std::vector<std::string> args; // after the program
  std::filesystem::path cwd;
  std::vector<std::pair<std::string, std::string>> env; // added to (or replacing) the test's own
};

struct ChildResult {
  pid_t pid = 0; // also the child's process group
  std::string out;
  std::string err;
  int exit_code = -1; // -1 when ended by a signal
};

// Blocks until fake_sf ends. Output goes to files rather than pipes, so a grandchild that keeps
// stdout open cannot hold the test up.
ChildResult run_fake_sf(const ChildRun& run);

// A scenario folder that removes itself.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::filesystem::path& relative, const std::string& text) const;
  std::string read(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

} // namespace fake_sf_tests
