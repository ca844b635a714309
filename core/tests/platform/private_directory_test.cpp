// Private directories on real folders: creation, narrowing, and entries left alone.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../domain/temp_dir.h"
#include "platform/private_directory.h"

namespace quillmark::platform {
namespace {

using domain::testing_support::TempDir;

// Uses lstat so a symbolic link is reported as itself; a failure is recorded without stopping the
// test and the zeroed status is returned, so later checks fail on mode 0.
struct stat lstat_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    ADD_FAILURE() << "lstat failed for " << path;
  }
  return status;
}

// Keeps the permission bits plus setuid, setgid and sticky, dropping the file type.
mode_t permission_bits(const std::filesystem::path& path) {
  return lstat_of(path).st_mode & 07777;
}

// ASSERT failures here return from this helper only, so the calling test carries on.
void make_directory(const std::filesystem::path& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0); // chmod, so the umask does not narrow it
}

// Fixes the umask for one test so the expected modes do not depend on the caller's shell.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// With umask 022 the new folder is still exactly 0700.
TEST(PrivateDirectory, NewDirectoryIsCreatedWithOwnerOnlyAccess) {
  const ScopedUmask umask(022);
  const TempDir dir;
  const auto path = dir / "private";
  ASSERT_TRUE(create_private_directory(path).has_value());
  EXPECT_TRUE(S_ISDIR(lstat_of(path).st_mode));
  EXPECT_EQ(permission_bits(path), 0700u);
}

// 0700 with umask 0277 gives 0500, so the umask still applies on creation and nothing widens the
// result back.
TEST(PrivateDirectory, UmaskCanOnlyNarrowTheNewMode) {
  const ScopedUmask umask(0277);
  const TempDir dir;
  const auto path = dir / "private";
  ASSERT_TRUE(create_private_directory(path).has_value());
  EXPECT_EQ(permission_bits(path), 0500u);
  ::chmod(path.c_str(), 0700); // so the folder can be cleaned up
}

// Modes 0701 and 0710 show that a single bit for group or others is enough to trigger narrowing;
// the unchanged inode shows the same folder is changed in place.
TEST(PrivateDirectory, OwnDirectoryThatGrantsGroupOrOthersIsNarrowed) {
  for (const mode_t wide : {mode_t{0755}, mode_t{0750}, mode_t{0701}, mode_t{0777}, mode_t{0710}}) {
    const TempDir dir;
    const auto path = dir / "existing";
    make_directory(path, wide);
    const ino_t inode = lstat_of(path).st_ino;
    ASSERT_TRUE(create_private_directory(path).has_value()) << std::oct << wide;
    EXPECT_EQ(permission_bits(path), 0700u) << std::oct << wide;
    EXPECT_EQ(lstat_of(path).st_ino, inode) << "the folder is narrowed, not replaced";
  }
}

TEST(PrivateDirectory, AlreadyPrivateDirectoryIsLeftAlone) {
  const TempDir dir;
  const auto path = dir / "existing";
  make_directory(path, 0700);
  std::ofstream(path / "kept.txt") << "content";
  ASSERT_TRUE(create_private_directory(path).has_value());
  EXPECT_EQ(permission_bits(path), 0700u);
  EXPECT_TRUE(std::filesystem::exists(path / "kept.txt"));
}

// The call succeeds on a link to a wide folder, yet leaves both the link and its target as they
// were.
TEST(PrivateDirectory, SymbolicLinkIsNeitherFollowedNorChanged) {
  const TempDir dir;
  const auto target = dir / "shared";
  make_directory(target, 0755);
  const auto link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  ASSERT_TRUE(create_private_directory(link).has_value());
  EXPECT_TRUE(S_ISLNK(lstat_of(link).st_mode));
  EXPECT_EQ(permission_bits(target), 0755u) << "the link's target must not be narrowed";
}

TEST(PrivateDirectory, ALinkSwappedInWhileNarrowingIsNotFollowed) {
  const TempDir dir;
  const auto path = dir / "entry";
  const auto swapped = dir / "swapped";
  const auto target = dir / "shared";
  make_directory(path, 0755);
  make_directory(target, 0755);
  ASSERT_EQ(::symlink(target.c_str(), swapped.c_str()), 0);
  // Widened again through a handle after each narrowing, so every call has work to do
  // whichever name the folder has at that moment.
  const int own = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(own, 0);

  std::atomic<bool> stop{false};
  // Keeps exchanging the two names atomically, so at any moment "entry" is either the real folder
  // or the link to shared.
  std::thread swapper([&] {
    while (!stop.load()) {
      ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, swapped.c_str(), RENAME_EXCHANGE);
    }
  });
  // Stops early once the target has been narrowed, so a failing run ends fast; the call's result
  // is ignored because it depends on which name was in place.
  for (int i = 0; i < 20'000 && permission_bits(target) == 0755u; ++i) {
    (void)create_private_directory(path);
    ::fchmod(own, 0755);
  }
  stop.store(true);
  swapper.join();
  ::close(own);
  EXPECT_EQ(permission_bits(target), 0755u) << "the link's target must not be narrowed";
}

TEST(PrivateDirectory, TrailingSeparatorDoesNotLeadThroughASymbolicLink) {
  const TempDir dir;
  const auto target = dir / "shared";
  make_directory(target, 0755);
  const auto link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  // A trailing separator makes path lookup resolve the link to its target, so both one and two
  // separators are tried.
  ASSERT_TRUE(create_private_directory(link.string() + "/").has_value());
  ASSERT_TRUE(create_private_directory(link.string() + "//").has_value());
  EXPECT_EQ(permission_bits(target), 0755u) << "the link's target must not be narrowed";
}

// Unlike the link case, the separator must not stop the narrowing of a real folder.
TEST(PrivateDirectory, TrailingSeparatorStillNarrowsAnOwnDirectory) {
  const TempDir dir;
  const auto path = dir / "existing";
  make_directory(path, 0755);
  ASSERT_TRUE(create_private_directory(path.string() + "/").has_value());
  EXPECT_EQ(permission_bits(path), 0700u);
}

// Nothing exists at the link's target, so the call succeeds without creating a folder through the
// link.
TEST(PrivateDirectory, DanglingSymbolicLinkDoesNotCreateItsTarget) {
  const TempDir dir;
  const auto target = dir / "elsewhere";
  const auto link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  ASSERT_TRUE(create_private_directory(link).has_value());
  EXPECT_TRUE(S_ISLNK(lstat_of(link).st_mode));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
}

// A regular file makes the call succeed untouched: its type, 0644 mode and four bytes all stay.
TEST(PrivateDirectory, RegularFileStaysAFile) {
  const TempDir dir;
  const auto path = dir / "file";
  std::ofstream(path) << "data";
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  ASSERT_TRUE(create_private_directory(path).has_value());
  EXPECT_TRUE(S_ISREG(lstat_of(path).st_mode));
  EXPECT_EQ(permission_bits(path), 0644u);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);
}

// Only root can hand a folder to another user, so the test is skipped otherwise; a folder of
// another owner keeps its 0755 mode though the call succeeds.
TEST(PrivateDirectory, DirectoryOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "handing a folder to another user needs root";
  }
  const TempDir dir;
  const auto path = dir / "foreign";
  make_directory(path, 0755);
  constexpr uid_t kOtherUser = 54321;
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);

  ASSERT_TRUE(create_private_directory(path).has_value());
  EXPECT_EQ(permission_bits(path), 0755u);
  EXPECT_EQ(lstat_of(path).st_uid, kOtherUser);
}

// A missing parent is not created: the call fails with the errno and the same text os_error_text
// gives.
TEST(PrivateDirectory, MissingParentIsTheOperatingSystemError) {
  const TempDir dir;
  const auto result = create_private_directory(dir / "missing" / "private");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().number, ENOENT);
  EXPECT_EQ(result.error().text(), "No such file or directory (os error 2)");
}

// A file in the parent position gives ENOTDIR rather than ENOENT.
TEST(PrivateDirectory, ParentThatIsAFileIsTheOperatingSystemError) {
  const TempDir dir;
  std::ofstream(dir / "file") << "x";
  const auto result = create_private_directory(dir / "file" / "private");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().number, ENOTDIR);
  EXPECT_EQ(result.error().text(), "Not a directory (os error 20)");
}

} // namespace
} // namespace quillmark::platform
