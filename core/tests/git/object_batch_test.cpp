// The batch reader of git objects: one logged git process for many reads, and the ways it ends
// early (a hung git, a cancelled request, a git that cannot start).
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "git/object_batch.h"
#include "git_test_support.h"
#include "text/white_space.h"

namespace quillmark::git {
namespace {

using testing_support::TempDir;
using testing_support::TestRepository;

class BatchCancelFlag final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

TEST(ObjectBatch, ManyReadsOneLoggedProcess) {
  TestRepository repository{{{std::string{"a.txt"}, "alpha\n"}, {"b.txt", "beta"}}};
  const auto sink = std::make_shared<testing_support::CliEventSink>();
  const GitClient client =
      git_with_session_logger(testing_support::test_git_client(),
                              logging::new_session_logger(sink, logging::LogLevel::Detailed));
  {
    ObjectBatch batch{client, repository.path(), nullptr};
    const auto a = batch.read_object("main:a.txt");
    ASSERT_TRUE(a.has_value() && a->has_value());
    EXPECT_EQ((*a)->type, "blob");
    EXPECT_EQ((*a)->content, "alpha\n");
    EXPECT_EQ(batch.read_object("main:b.txt")->value().content, "beta");
    const auto tree = batch.read_object("main^{tree}");
    ASSERT_TRUE(tree.has_value() && tree->has_value());
    EXPECT_EQ((*tree)->type, "tree");
    EXPECT_EQ((*tree)->id, text::trim_white_space(testing_support::git_step(
                               repository.path(), {"rev-parse", "main^{tree}"})));
    // Unknown objects and names that cannot be one request are absent, and the reader goes on.
    EXPECT_EQ(batch.read_object("main:none.txt"), std::nullopt);
    EXPECT_EQ(batch.read_object("main:a.txt\nmain:b.txt"), std::nullopt);
    EXPECT_EQ(batch.read_object("main:a.txt")->value().content, "alpha\n");
    EXPECT_TRUE(sink->events().empty()) << "logged when it ends, not per read";
  }
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["command"], "git cat-file");
  EXPECT_EQ(events[0]["exitCode"], 0);
  EXPECT_EQ(events[0]["outcome"], "ok");
  EXPECT_EQ(events[0]["argv"], (nlohmann::ordered_json{"cat-file", "--batch"}));
}

// An object past the caller's limit is refused from the size git announces: nothing of it is read
// and no room is made for it (a crafted answer may announce terabytes), and the next read starts
// a new git.
TEST(ObjectBatch, ObjectsPastTheLimitAreRefusedFromTheirHeader) {
  TestRepository repository{{{std::string{"big.txt"}, std::string(100, 'b')}, {"a.txt", "alpha"}}};
  const auto sink = std::make_shared<testing_support::CliEventSink>();
  GitClient client = testing_support::logged_test_git_client(sink);
  const RepositoryError too_large{RepositoryErrorKind::FileTooLarge,
                                  "The file is too large to be read."};
  {
    ObjectBatch batch{client, repository.path(), nullptr};
    EXPECT_EQ(batch.read_object("main:big.txt", 99), std::unexpected(too_large));
    EXPECT_EQ(batch.read_object("main:big.txt", 100)->value().content, std::string(100, 'b'));
    EXPECT_EQ(batch.read_object("main:a.txt", 5)->value().content, "alpha");
  }
  TempDir folder;
  const auto boasting = folder.path() / "boasting-git";
  testing_support::write_file(
      boasting, "#!/bin/sh\nread name\necho \"$name blob 9000000000000000\"\nexec sleep 30\n");
  ::chmod(boasting.c_str(), 0755);
  client.program = boasting.string();
  client.command_timeout = std::chrono::seconds{30};
  {
    ObjectBatch batch{client, folder.path(), nullptr};
    EXPECT_EQ(batch.read_object("HEAD", 1000), std::unexpected(too_large));
  }
  std::vector<std::string> logged;
  for (const auto& event : sink->events()) {
    logged.push_back(event.value("error", ""));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"The object is larger than its reader accepts.", "",
                                              "The object is larger than its reader accepts."}));
}

TEST(ObjectBatch, EarlyEnds) {
  TempDir folder;
  const auto hung = folder.path() / "hung-git";
  testing_support::write_file(hung, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(hung.c_str(), 0755);
  const auto sink = std::make_shared<testing_support::CliEventSink>();
  GitClient client = testing_support::logged_test_git_client(sink);
  client.command_timeout = std::chrono::milliseconds{200};

  client.program = hung.string();
  {
    ObjectBatch batch{client, folder.path(), nullptr};
    EXPECT_EQ(batch.read_object("HEAD"),
              std::unexpected(
                  RepositoryError{RepositoryErrorKind::GitFailed, "The git command timed out."}));
  }
  BatchCancelFlag cancel;
  client.command_timeout = std::chrono::seconds{30};
  {
    ObjectBatch batch{client, folder.path(), &cancel};
    std::thread canceller{[&] {
      std::this_thread::sleep_for(std::chrono::milliseconds{100});
      cancel.cancelled = true;
    }};
    const auto started = std::chrono::steady_clock::now();
    const auto read = batch.read_object("HEAD");
    canceller.join();
    EXPECT_EQ(read, std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                                    "The git command was cancelled."}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds{5});
  }
  const auto gone = folder.path() / "gone-git";
  testing_support::write_file(gone, "#!/bin/sh\necho 'fatal: broken object store' >&2\nexit 128\n");
  ::chmod(gone.c_str(), 0755);
  client.program = gone.string();
  {
    ObjectBatch batch{client, folder.path(), nullptr};
    EXPECT_EQ(batch.read_object("HEAD"),
              std::unexpected(
                  RepositoryError{RepositoryErrorKind::GitFailed, "fatal: broken object store"}));
  }
  client.program = "quillmark-no-such-git";
  {
    ObjectBatch batch{client, folder.path(), nullptr};
    const auto read = batch.read_object("HEAD");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, RepositoryErrorKind::GitUnavailable);
  }
  std::vector<std::string> logged;
  for (const auto& event : sink->events()) {
    logged.push_back(event.value("error", ""));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "The git command timed out.", "The git command was cancelled.",
                        "fatal: broken object store", "Could not start the git process."}));
}

} // namespace
} // namespace quillmark::git
