// Replacing a user-named file: through symbolic links, never into a missing folder, and a write
// that fails part way keeps the earlier file byte for byte with no temporary file left.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../domain/temp_dir.h"
#include "user_data/file_replacement.h"

namespace quillmark::user_data {
namespace {

namespace fs = std::filesystem;
using domain::testing_support::TempDir;

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::size_t entry_count(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator{}));
}

TEST(ReplaceFileAtPath, CreatesAndReplacesTheFile) {
  const TempDir dir;
  ASSERT_TRUE(replace_file_at_path(dir / "package.xml", "first").has_value());
  ASSERT_TRUE(replace_file_at_path(dir / "package.xml", "second").has_value());
  EXPECT_EQ(contents_of(dir / "package.xml"), "second");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(ReplaceFileAtPath, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  const TempDir dir;
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real" / "session.json") << "old";
  fs::create_symlink("real/session.json", dir / "hop.json");
  fs::create_symlink(dir / "hop.json", dir / "link.json");
  ASSERT_TRUE(replace_file_at_path(dir / "link.json", "new").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "hop.json"));
  EXPECT_EQ(contents_of(dir / "real" / "session.json"), "new");
  EXPECT_EQ(entry_count(dir / "real"), 1u);
}

TEST(ReplaceFileAtPath, NeverCreatesAFolder) {
  const TempDir dir;
  const auto written = replace_file_at_path(dir / "missing" / "package.xml", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().text(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Every look-up would end the path at the NUL: the file the user kept, or the file a link of
// that shorter name points to, would be written in its place.
TEST(ReplaceFileAtPath, APathHoldingANulIsRefusedAndNothingIsWritten) {
  const TempDir dir;
  std::ofstream(dir / "keep.json") << "kept";
  std::ofstream(dir / "real.json") << "real";
  fs::create_symlink("real.json", dir / "link.json");
  for (const std::string& name :
       {std::string("keep.json\0.bak", 14), std::string("link.json\0", 10)}) {
    const auto written = replace_file_at_path(dir.path() / name, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "Invalid argument (os error 22)");
  }
  EXPECT_EQ(contents_of(dir / "keep.json"), "kept");
  EXPECT_EQ(contents_of(dir / "real.json"), "real");
  EXPECT_EQ(entry_count(dir.path()), 3u);
}

// A named pipe or a device is something the user would lose; the refusal comes without opening
// it, so a pipe with no reader cannot block the write.
TEST(ReplaceFileAtPath, RefusesWhatIsNotARegularFile) {
  const TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "device.json");
  for (const char* name : {"pipe.json", "device.json"}) {
    SCOPED_TRACE(name);
    const auto written = replace_file_at_path(dir / name, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().text(), "Not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "device.json"));
  EXPECT_EQ(entry_count(dir.path()), 2u);
}

// A disk that fills up part way: the child may write only a few bytes, and with SIGXFSZ ignored
// the write fails with EFBIG instead of ending it.
TEST(ReplaceFileAtPath, AWriteThatFailsPartWayKeepsTheEarlierFile) {
  const TempDir dir;
  const std::string earlier = "<Package>the user's earlier manifest</Package>\n";
  std::ofstream(dir / "package.xml", std::ios::binary) << earlier;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto written = replace_file_at_path(dir / "package.xml", std::string(4096, 'x'));
    ::_exit(written.has_value()
                ? 1
                : (written.error() == FileReplacementError{platform::OsError{EFBIG}} ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(contents_of(dir / "package.xml"), earlier);
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

} // namespace
} // namespace quillmark::user_data
