// posix_spawn of fake_sf in its own process group, with output captured in unlinked temp files.
#include "fake_sf_child.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_paths.h"

// The test process's own environment is the base that child_environment copies for the child.
extern char** environ;

namespace fake_sf_tests {
namespace {

[[noreturn]] void fail(const std::string& what) {
  // Reports errno, so the failing call must have set it. posix_spawn returns its error instead of
  // setting errno, and run_fake_sf copies it in by hand.
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An unnamed file: gone as soon as the descriptor closes. Close-on-exec keeps it out of children
// started by other threads at the same time; dup2 into the child clears the flag there.
class CaptureFile {
 public:
  CaptureFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fake-sf-out-XXXXXX").string();
    // mkostemp replaces the XXXXXX in `pattern` in place, so the unlink below removes exactly the
    // name it created.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
      fail("mkostemp");
    }
    ::unlink(pattern.c_str());
  }
  ~CaptureFile() { ::close(fd_); }
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  int fd() const { return fd_; }

  std::string text() const {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // pread at offset text.size() reads from the start whatever file position the child's writes
    // left behind. A read error just ends the loop with the text gathered so far.
    while ((got = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }

 private:
  int fd_ = -1;
};

std::vector<std::string> child_environment(const ChildRun& run) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Every inherited entry whose name the run sets is dropped, and the run's value is appended
    // instead: inherited PATH=a with run.env {PATH: b} leaves only PATH=b.
    const bool replaced = std::ranges::any_of(
        run.env, [&](const auto& pair) { return text.starts_with(pair.first + "="); });
    if (!replaced) {
      env.emplace_back(text);
    }
  }
  for (const auto& [name, value] : run.env) {
    env.push_back(name + "=" + value);
  }
  return env;
}

// The pointers alias the strings' buffers, so `texts` must outlive the result and must not change
// while it is used; the trailing null ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

} // namespace

ChildResult run_fake_sf(const ChildRun& run) {
  const CaptureFile out;
  const CaptureFile err;
  std::vector<std::string> argv_texts = {
      quillmark::test_support::built_program(QM_FAKE_SF_BINARY).string()};
  argv_texts.insert(argv_texts.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_texts = child_environment(run);
  const std::vector<char*> argv = pointers(argv_texts);
  const std::vector<char*> envp = pointers(env_texts);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // stdin comes from /dev/null, so the child never reads the test's own input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
  // The child starts in run.cwd, so fake_sf's copyTree and its logged cwd refer to that folder.
  posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id, so a test can signal the child and any grandchild
  // it starts together.
  posix_spawnattr_setpgroup(&attributes, 0);

  ChildResult result;
  const int error =
      ::posix_spawn(&result.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    fail("posix_spawn " + argv_texts[0]);
  }
  int status = 0;
  // waitpid is retried on EINTR; any other error throws.
  while (::waitpid(result.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  // A child ended by a signal gives -1, which no exit status from 0 to 255 can be confused with.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The output is read only after the wait, so both files hold everything the child wrote before
  // it exited.
  result.out = out.text();
  result.err = err.text();
  return result;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-sf-test-XXXXXX").string();
  // mkdtemp also rewrites the pattern in place, so afterwards `pattern` names the folder it
  // created.
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail("mkdtemp");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Removal errors are ignored so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::filesystem::path& relative, const std::string& text) const {
  const std::filesystem::path file = path_ / relative;
  // Missing parent folders are created, so write("a/b/c.json", ...) works in a fresh folder.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string TempFolder::read(const std::filesystem::path& relative) const {
  // A missing file leaves the stream unopened, and the result is then an empty string rather than
  // an exception.
  std::ifstream stream(path_ / relative, std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

} // namespace fake_sf_tests
