// File identities on real folders: links are not followed and a swap is noticed.
#include <cerrno>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/file_identity.h"
#include "temp_dir.h"

namespace quillmark::domain {
namespace {

using testing_support::TempDir;

FileIdentity identity_of(const std::filesystem::path& path) {
  const auto identity = file_identity(path);
  if (!identity) {
    ADD_FAILURE() << "no identity for " << path << ": " << identity.error().text();
    return {};
  }
  return *identity;
}

TEST(FileIdentity, IsTheDeviceAndInodeOfTheEntry) {
  const TempDir dir;
  const auto path = dir / "file";
  std::ofstream(path) << "x";
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);

  const FileIdentity identity = identity_of(path);
  EXPECT_EQ(identity.device, static_cast<std::uint64_t>(status.st_dev));
  EXPECT_EQ(identity.inode, static_cast<std::uint64_t>(status.st_ino));
  EXPECT_EQ(identity_of(path), identity);
}

TEST(FileIdentity, SymbolicLinkHasItsOwnIdentityNotItsTargets) {
  const TempDir dir;
  const auto target = dir / "target";
  std::ofstream(target) << "x";
  const auto link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  struct stat link_status {};
  ASSERT_EQ(::lstat(link.c_str(), &link_status), 0);

  const FileIdentity identity = identity_of(link);
  EXPECT_EQ(identity.inode, static_cast<std::uint64_t>(link_status.st_ino));
  EXPECT_NE(identity, identity_of(target));
}

TEST(FileIdentity, TrailingSeparatorDoesNotLeadThroughASymbolicLink) {
  const TempDir dir;
  const auto target = dir / "target";
  std::filesystem::create_directory(target);
  const auto link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  EXPECT_EQ(identity_of(link.string() + "/"), identity_of(link));
  EXPECT_NE(identity_of(link.string() + "/"), identity_of(target));
}

TEST(FileIdentity, DanglingSymbolicLinkStillHasAnIdentity) {
  const TempDir dir;
  const auto link = dir / "link";
  ASSERT_EQ(::symlink((dir / "missing").c_str(), link.c_str()), 0);
  EXPECT_TRUE(file_identity(link).has_value());
}

TEST(FileIdentity, EntrySwappedBehindOurBackIsNoticed) {
  const TempDir dir;
  const auto path = dir / "workspace";
  std::filesystem::create_directory(path);
  const FileIdentity before = identity_of(path);

  const auto impostor = dir / "impostor";
  std::filesystem::create_directory(impostor);
  std::filesystem::remove(path);
  ASSERT_EQ(std::rename(impostor.c_str(), path.c_str()), 0);
  EXPECT_NE(identity_of(path), before);
}

TEST(FileIdentity, WritingIntoAFolderDoesNotChangeTheFoldersIdentity) {
  const TempDir dir;
  const auto path = dir / "workspace";
  std::filesystem::create_directory(path);
  const FileIdentity before = identity_of(path);

  // Keep the new entry's timestamps apart from the folder's creation on coarse clocks.
  ::usleep(20'000);
  std::ofstream(path / "retrieved.xml") << "<x/>";
  std::filesystem::create_directory(path / "sub");
  EXPECT_EQ(identity_of(path), before);
}

TEST(FileIdentity, MissingPathIsTheNotFoundError) {
  const TempDir dir;
  const auto identity = file_identity(dir / "missing");
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().number, ENOENT);
  EXPECT_EQ(identity.error().text(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace quillmark::domain
