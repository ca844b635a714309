// Writes into a worktree folder the process may not change: the refusal names the step and the
// operating system's reason. Root passes every permission check, so these cases run only as
// another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "git/safe_write.h"
#include "git_test_support.h"

namespace quillmark::git {
namespace {

using testing_support::TempDir;

TEST(PermissionDenied, WritesIntoFoldersWithoutPermissionAreRefusedWithTheReason) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, which passes every permission check: a folder without "
                    "write permission stays writable, so the refusal cannot be shown; run the "
                    "test as another user";
  }
  struct Case {
    std::string folder;
    mode_t mode;
    std::string relative;
    std::string text;
  };
  const Case cases[] = {
      {"classes", 0500, "classes/Invoice.cls",
       "Could not write the metadata file: permission denied"},
      {"objects", 0000, "objects/Invoice__c/fields/Amount__c.field-meta.xml",
       "Could not check the metadata file: permission denied"},
  };
  for (const Case& c : cases) {
    TempDir work;
    const std::filesystem::path folder = work.path() / c.folder;
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const auto written = write_metadata_file(work.path(), c.relative, "text");
    ::chmod(folder.c_str(), 0700);
    ASSERT_FALSE(written) << c.relative;
    EXPECT_EQ(written.error().kind, RepositoryErrorKind::FileAccess);
    EXPECT_EQ(written.error().message, c.text);
    EXPECT_FALSE(std::filesystem::exists(work.path() / c.relative));
  }
}

} // namespace
} // namespace quillmark::git
