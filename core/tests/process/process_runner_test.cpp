// The child-process runner against real /bin/sh children: exit codes, signals, time-outs,
// cancellation of whole process groups, large and ill-formed output, environment and failures.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include "concurrency/cancellation_probe.h"
#include "process/process_runner.h"

namespace quillmark::process {
namespace {

using namespace std::chrono_literals;
using concurrency::CancellationProbe;

// Time-out for runs that are not meant to time out, long enough that a slow machine should not
// reach it.
constexpr auto kGenerous = std::chrono::seconds(60);

// A test sets this probe's state directly; the atomic flag lets one thread cancel a run that
// another thread is waiting on.
class FlagProbe final : public CancellationProbe {
 public:
  explicit FlagProbe(bool cancelled = false) : cancelled_(cancelled) {}
  bool is_cancelled() const override { return cancelled_.load(); }
  void cancel() { cancelled_.store(true); }

 private:
  std::atomic<bool> cancelled_;
};

// Cancels once the child has written a complete line into `file`, so the test cancels exactly
// when the process tree it wants to stop exists.
class FileLineProbe final : public CancellationProbe {
 public:
  explicit FileLineProbe(std::filesystem::path file) : file_(std::move(file)) {}
  // Reopens and rereads the file on every poll. While the file is missing or its last line is
  // still partial, the content does not end in a newline, so the probe stays uncancelled and never
  // acts on a half-written PID.
  bool is_cancelled() const override {
    std::ifstream in(file_);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    return !content.empty() && content.back() == '\n';
  }

 private:
  std::filesystem::path file_;
};

// Wraps a script as an argv that runs it through /bin/sh, so tests can use redirection, traps and
// background jobs.
std::vector<std::string> shell(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// A killed process that nobody reaps (its parent is gone and PID 1 may not reap) is a zombie:
// it runs nothing, so it counts as stopped.
bool process_is_running(pid_t pid) {
  // Signal 0 only checks that the process exists: ESRCH means it is gone, while any other failure,
  // such as EPERM, means the PID still exists and counts as running.
  if (::kill(pid, 0) != 0) {
    return errno != ESRCH;
  }
  const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  // The stat line reads "pid (comm) state ...", and comm may itself contain ')', so the last ')'
  // is searched for; the state letter sits two characters after it.
  const std::size_t close = stat.rfind(')');
  // An unreadable or truncated stat file counts as running, so only a confirmed 'Z' state reads as
  // stopped.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-runner-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the path of the folder it created.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs with no working directory and the never-cancelled probe, so each test varies only what it
  // checks.
  ProcessResult run(const std::vector<std::string>& command,
                    std::chrono::nanoseconds timeout = kGenerous,
                    const EnvironmentVariables& environment = {}) {
    return runner_->run_process_with_env(command, std::nullopt, timeout, never_, environment);
  }

  // Each test gets its own system runner, created when the fixture is built.
  std::shared_ptr<ProcessRunner> runner_ = make_system_process_runner();
  FlagProbe never_;
  std::filesystem::path folder_;
};

TEST_F(ProcessRunnerTest, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    std::int32_t exit_code;
  };
  // A child killed by a signal has no exit status, and the runner reports it as -1. Exit 255 must
  // come back as 255.
  const Case cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -KILL $$", -1}, {"kill -TERM $$", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = run(shell(c.script));
    ASSERT_TRUE(result.has_value()) << cli_run_error_text(result.error());
    EXPECT_EQ(result->exit_code, c.exit_code);
    EXPECT_FALSE(result->timed_out);
  }
}

TEST_F(ProcessRunnerTest, CapturesBothStreamsApart) {
  // There are no newlines, so each capture must equal the exact bytes written to that stream, with
  // nothing added or crossed over.
  const ProcessResult result = run(shell("printf 'to out'; printf 'to err' >&2; exit 1"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->stdout, "to out");
  EXPECT_EQ(result->stderr, "to err");
  EXPECT_EQ(result->exit_code, 1);
}

TEST_F(ProcessRunnerTest, StandardInputIsTheNullDevice) {
  // cat must see end of input at once and exit; with inherited input it could block or copy data
  // ahead of "end".
  const ProcessResult result = run(shell("cat; echo end"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->stdout, "end\n");
}

TEST_F(ProcessRunnerTest, PassesArgumentsWithoutAShell) {
  // Without a shell nothing is expanded: $HOME, the glob and "; exit 4" reach echo literally, echo
  // joins its four arguments with spaces, and the exit code stays 0.
  const ProcessResult result = run({"/bin/echo", "$HOME", "a b", "*", "; exit 4"});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->stdout, "$HOME a b * ; exit 4\n");
  EXPECT_EQ(result->exit_code, 0);
}

TEST_F(ProcessRunnerTest, RunsInTheWorkingDirectory) {
  const ProcessResult result = runner_->run_process({"/bin/pwd", "-P"}, folder_, kGenerous, never_);
  ASSERT_TRUE(result.has_value());
  // pwd -P prints the physical path, so it is compared with the canonical folder; the two differ
  // when the temporary directory sits behind a symlink.
  EXPECT_EQ(result->stdout, std::filesystem::canonical(folder_).string() + "\n");
}

TEST_F(ProcessRunnerTest, StopsAChildAtItsTimeOut) {
  struct Case {
    const char* name;
    const char* script;
    std::int32_t exit_code;
    const char* stdout;
  };
  // In the last case the shell waits on a background sleep because wait returns when the trap
  // fires, whereas a foreground sleep would hold the trap until it ends. The trap's exit 7 is then
  // reported along with timed_out.
  const Case cases[] = {
      {"stops on SIGTERM", "echo before; sleep 30", -1, "before\n"},
      // The ignored SIGTERM is inherited by sleep as well, so only SIGKILL ends the group.
      {"ignores SIGTERM", "trap '' TERM; echo before; sleep 30; exit 0", -1, "before\n"},
      {"exits on SIGTERM", "trap 'echo stopping; exit 7' TERM; echo before; sleep 30 & wait", 7,
       "before\nstopping\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    // A 1 s time-out; the output printed before the stop is still returned in the result.
    const ProcessResult result = run(shell(c.script), 1s);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.has_value()) << cli_run_error_text(result.error());
    EXPECT_TRUE(result->timed_out);
    EXPECT_EQ(result->exit_code, c.exit_code);
    EXPECT_EQ(result->stdout, c.stdout);
    // 20 s is well below the 30 s sleeps, so passing shows the runner ended the group rather than
    // waiting for the script.
    EXPECT_LT(elapsed, 20s) << "the child was not stopped";
  }
}

TEST_F(ProcessRunnerTest, ReturnsSoonAfterExitWhenAGrandchildKeepsTheOutputOpen) {
  // The backgrounded subshell inherits stdout and keeps it open for 30 s, so the run must end when
  // the child exits, not at end of file, and "late" never appears. Its PID goes to stderr so the
  // test can find it.
  const ProcessResult result =
      run(shell("echo parent; (sleep 30; echo late) & echo $! >&2; exit 0"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_FALSE(result->timed_out);
  EXPECT_EQ(result->stdout, "parent\n");
  // The grandchild is still in the finished child's group; clean it up.
  const pid_t grandchild = static_cast<pid_t>(std::stol(result->stderr));
  // The grandchild's group is the one the runner made for the child. It must differ from the
  // test's own group, or the group kill below would also hit the test process.
  const pid_t group = ::getpgid(grandchild);
  ASSERT_GT(group, 0);
  EXPECT_NE(group, ::getpgrp()) << "the child must run in a process group of its own";
  ::kill(-group, SIGKILL);
}

TEST_F(ProcessRunnerTest, CapturesLargeOutputOnBothStreamsWithoutDeadlock) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  // Each stream gets 10 MiB, far beyond a pipe's buffer, and all of stderr is written before any
  // stdout. A runner that drained one stream to its end before reading the other would leave the
  // child blocked on a full pipe.
  const ProcessResult result = run(shell(fmt::format(
      "head -c {0} /dev/zero | tr '\\0' y >&2; head -c {0} /dev/zero | tr '\\0' x", kSize)));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->stdout, std::string(kSize, 'x'));
  EXPECT_EQ(result->stderr, std::string(kSize, 'y'));
}

TEST_F(ProcessRunnerTest, ReplacesInvalidUtf8WithReplacementCharacters) {
  // On stdout, 0xff and 0xc0 each become one replacement character, and the valid bytes around
  // them are kept. On stderr, the cut-off start of a three-byte sequence becomes a single
  // replacement character.
  const ProcessResult result = run(shell(R"(printf 'a\377b\300'; printf '\342\202' >&2)"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->stdout, "a\xEF\xBF\xBD"
                            "b\xEF\xBF\xBD");
  EXPECT_EQ(result->stderr, "\xEF\xBF\xBD");
}

TEST_F(ProcessRunnerTest, BuildsTheChildEnvironment) {
  struct Case {
    const char* name;
    EnvironmentVariables environment;
    const char* expected;
  };
  // Prints the two fixed variables, a caller-set one, and "home" only when HOME is set and
  // non-empty, separated by bars.
  const std::string script =
      R"(printf '%s|%s|%s|%s' "$SF_DISABLE_AUTOUPDATE" "$SF_SKIP_NEW_VERSION_CHECK" "$QM_EXTRA" )"
      R"("${HOME:+home}")";
  // Caller pairs override both the runner's fixed values and inherited ones, the later of two
  // duplicate pairs wins, and an empty HOME makes the last field empty.
  const Case cases[] = {
      {"fixed variables", {}, "1|true||home"},
      {"caller replaces a fixed one", {{"SF_DISABLE_AUTOUPDATE", "0"}}, "0|true||home"},
      {"later pair wins", {{"QM_EXTRA", "first"}, {"QM_EXTRA", "second"}}, "1|true|second|home"},
      {"caller replaces an inherited one", {{"HOME", ""}}, "1|true||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run(shell(script), kGenerous, c.environment);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stdout, c.expected);
  }
}

TEST_F(ProcessRunnerTest, ReportsWhyAProcessCouldNotStart) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::optional<std::filesystem::path> working_directory;
    EnvironmentVariables environment;
    const char* text;
  };
  // Each cause maps to the errno text and number: a missing program or directory gives ENOENT (2),
  // a non-executable file gives EACCES (13), and a NUL byte in an argument or '=' in a variable
  // name gives EINVAL (22).
  const Case cases[] = {
      {"missing program on PATH",
       {"quillmark-no-such-program"},
       std::nullopt,
       {},
       "Could not start Salesforce CLI process: No such file or directory (os error 2)"},
      {"missing program path",
       {"/nonexistent/quillmark-no-such-program"},
       std::nullopt,
       {},
       "Could not start Salesforce CLI process: No such file or directory (os error 2)"},
      {"missing working directory",
       {"/bin/sh", "-c", "exit 0"},
       folder_ / "missing",
       {},
       "Could not start Salesforce CLI process: No such file or directory (os error 2)"},
      {"not executable",
       {"/dev/null"},
       std::nullopt,
       {},
       "Could not start Salesforce CLI process: Permission denied (os error 13)"},
      {"argument with a NUL byte",
       {"/bin/echo", std::string("a\0b", 3)},
       std::nullopt,
       {},
       "Could not start Salesforce CLI process: Invalid argument (os error 22)"},
      {"variable name with =",
       {"/bin/true"},
       std::nullopt,
       {{"A=B", "c"}},
       "Could not start Salesforce CLI process: Invalid argument (os error 22)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = runner_->run_process_with_env(c.command, c.working_directory,
                                                               kGenerous, never_, c.environment);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(cli_run_error_text(result.error()), c.text);
    // Besides the text, the failure must carry the underlying nonzero error code.
    const auto* failure = std::get_if<CliRunError::ProcessFailure>(&result.error().value);
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->error.value(), 0);
  }
}

TEST_F(ProcessRunnerTest, AnEmptyCommandIsABrokenInvariant) {
  try {
    (void)run({});
    // Reached only if run returned instead of throwing. An empty command is reported as
    // std::logic_error, not as a failed run.
    FAIL() << "expected a broken invariant";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Process command must not be empty");
  }
}

TEST_F(ProcessRunnerTest, CancelledBeforeStartRunsNothing) {
  const FlagProbe cancelled(true);
  const std::filesystem::path marker = folder_ / "marker";
  // The touch would create the marker, so its absence below proves the shell never started.
  const ProcessResult result = runner_->run_process(shell("touch '" + marker.string() + "'"),
                                                    std::nullopt, kGenerous, cancelled);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(cli_run_error_text(result.error()),
            "Salesforce CLI process was cancelled before start");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, CancellationStopsTheWholeProcessGroup) {
  struct Case {
    const char* name;
    const char* grandchild_setup;
  };
  const Case cases[] = {
      {"grandchild obeys SIGTERM", ""},
      {"grandchild ignores SIGTERM", "trap '' TERM; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own PID file, so the first case's finished file cannot cancel the second
    // run early.
    const std::filesystem::path pid_file = folder_ / (std::string(c.name) + ".pid");
    const FileLineProbe probe(pid_file);
    // wait keeps the shell alive until cancellation, and the probe fires once the grandchild's PID
    // line is written, so the whole tree exists when cancellation starts. In the second case the
    // grandchild ignores SIGTERM and stops only if the runner goes on to SIGKILL the group.
    const ProcessResult result =
        runner_->run_process(shell(fmt::format("{}sleep 300 & echo $! > '{}'; wait",
                                               c.grandchild_setup, pid_file.string())),
                             std::nullopt, kGenerous, probe);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is_cancelled());
    EXPECT_EQ(cli_run_error_text(result.error()), "Salesforce CLI process was cancelled");
    const pid_t grandchild = static_cast<pid_t>(std::stol(read_file(pid_file)));
    // Checked after the run has returned; a zombie counts as stopped.
    EXPECT_FALSE(process_is_running(grandchild));
  }
}

TEST_F(ProcessRunnerTest, AShortRunBesideALongOneReturnsWhileTheLongOneRuns) {
  FlagProbe stop_long_run;
  std::atomic<bool> long_run_done{false};
  // This async task stays blocked in the long run until it is cancelled below; long_run_done shows
  // whether the run has returned.
  auto long_run = std::async(std::launch::async, [&] {
    ProcessResult result =
        runner_->run_process(shell("sleep 300"), std::nullopt, kGenerous, stop_long_run);
    long_run_done.store(true);
    return result;
  });

  // The long run's pipe ends are open in this process while the short child starts: only the
  // short child's own three standard streams may reach it.
  const ProcessResult short_run = run(shell("echo short; ls /proc/$$/fd"));
  ASSERT_TRUE(short_run.has_value());
  // /proc/$$/fd lists the shell's descriptors, which ls prints one per line in numeric order.
  EXPECT_EQ(short_run->stdout, "short\n0\n1\n2\n");
  // The short run has returned while the long one is still running, so the two runs do not wait on
  // each other.
  EXPECT_FALSE(long_run_done.load());

  // Cancelling lets the async task finish, and get then returns its cancelled result.
  stop_long_run.cancel();
  const ProcessResult long_result = long_run.get();
  ASSERT_FALSE(long_result.has_value());
  EXPECT_TRUE(long_result.error().is_cancelled());
}

TEST_F(ProcessRunnerTest, ConcurrentRunsKeepTheirOutputApart) {
  constexpr int kRuns = 8;
  std::vector<std::future<ProcessResult>> runs;
  for (int i = 0; i < kRuns; ++i) {
    // Eight runs start at once, each printing its own index 200 times; any mix-up between captures
    // would put another run's lines into a result.
    runs.push_back(std::async(std::launch::async, [this, i] {
      return run(
          shell(fmt::format("i=0; while [ $i -lt 200 ]; do echo run{}; i=$((i+1)); done", i)));
    }));
  }
  for (int i = 0; i < kRuns; ++i) {
    const ProcessResult result = runs[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(result.has_value());
    std::string expected;
    for (int line = 0; line < 200; ++line) {
      expected += fmt::format("run{}\n", i);
    }
    EXPECT_EQ(result->stdout, expected);
  }
}

std::uint64_t signal_mask(const std::string& status, const std::string& field) {
  // Lines in /proc status read like "SigIgn:\t" followed by 16 hex digits, one bit per signal.
  const std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) {
    // A missing field gives all bits set, so the checks below fail instead of passing on nothing.
    return ~std::uint64_t{0};
  }
  return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

TEST_F(ProcessRunnerTest, ChildStartsWithDefaultSigpipeAndNoBlockedSignals) {
  // The calling thread plays a server that ignores SIGPIPE and blocks SIGTERM.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  // Ignored dispositions and the signal mask both survive exec, so the child would start with
  // SIGPIPE ignored and SIGTERM blocked unless the runner resets them. sigaction acts on the whole
  // process, while pthread_sigmask acts only on this thread.
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous_mask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  // /proc/self is read by cat itself, so the masks are the child's as it started.
  const ProcessResult result = run({"/bin/cat", "/proc/self/status"});
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);

  ASSERT_TRUE(result.has_value());
  // Signal n is bit n - 1 of the mask.
  const std::uint64_t sigpipe_bit = std::uint64_t{1} << (SIGPIPE - 1);
  EXPECT_EQ(signal_mask(result->stdout, "SigIgn") & sigpipe_bit, 0U);
  // The whole blocked mask must be empty, not just the SIGTERM bit.
  EXPECT_EQ(signal_mask(result->stdout, "SigBlk"), 0U);
}

} // namespace
} // namespace quillmark::process
