// Atomic whole-file writes: content replaced in one step, no temporary files left, nothing
// created in a missing folder, concurrent writers never mixed.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "user_data/atomic_file_write.h"

namespace quillmark::user_data {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so embedded NUL bytes and exact lengths survive the comparison. A
// file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh private folder from mkdtemp, which creates the folder and writes the
// generated name over the XXXXXX in `pattern`.
class AtomicFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // Owner permissions are restored before removal because one test leaves the folder
  // read-and-execute only, and remove_all could not delete its entries otherwise. The error_code
  // overloads keep teardown from throwing.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
};

// The extremes of a 32-bit process number and a 64-bit counter show both are printed in full
// decimal, with no truncation or sign.
TEST_F(AtomicFileWriteTest, NamesTemporaryFilesByProcessAndCounter) {
  EXPECT_EQ(atomic_write_temporary_name(4242, 0), ".quillmark-4242-0.tmp");
  EXPECT_EQ(atomic_write_temporary_name(4294967295U, 18446744073709551615ULL),
            ".quillmark-4294967295-18446744073709551615.tmp");
}

// The temporary name does not grow with the target's, so the longest name a folder takes can
// still be written.
TEST_F(AtomicFileWriteTest, WritesANameOfTheLongestLengthTheFolderTakes) {
  // pathconf gives this folder's longest allowed name, so the target name is exactly that long.
  // This only succeeds because the temporary name has a fixed shape that does not embed the
  // target's name.
  const std::string longest(static_cast<std::size_t>(::pathconf(folder_.c_str(), _PC_NAME_MAX)),
                            'n');
  const auto written = replace_file_atomically(folder_, longest, "{}");
  ASSERT_TRUE(written.has_value()) << written.error().text();
  EXPECT_EQ(read_file(folder_ / longest), "{}");
  // Only the target remains, so the temporary file was renamed away rather than left beside it.
  EXPECT_EQ(entries_of(folder_), std::vector<std::string>{longest});
}

// The replaced file's permission bits pass to the new one whatever the umask; a new file gets
// the usual bits less the umask.
TEST_F(AtomicFileWriteTest, TheNewFileKeepsTheModeOfTheFileItReplaces) {
  // A known umask of 022 makes the mode expected for a brand-new file determinate. The earlier
  // umask is put back at the end of the test.
  const mode_t earlier_umask = ::umask(022);
  // Each mode differs from the 0644 a new file gets here, so a copied mode is told apart from a
  // default one. 0400 also shows that a read-only target can still be replaced, because a new file
  // takes its place.
  for (const mode_t mode : {0600, 0640, 0400, 0755}) {
    SCOPED_TRACE(mode);
    const fs::path target = folder_ / "session.json";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomically(folder_, "session.json", "new"));
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file-type bits and keeps permission, setuid, setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(read_file(target), "new");
    // The target is removed so each mode starts from a freshly created file.
    fs::remove(target);
  }
  ASSERT_TRUE(write_file_atomically(folder_, "fresh.json", "new"));
  struct stat status {};
  ASSERT_EQ(::stat((folder_ / "fresh.json").c_str(), &status), 0);
  // With no earlier file there is nothing to copy, so under umask 022 the result is 0644.
  EXPECT_EQ(status.st_mode & 07777, 0644U);
  ::umask(earlier_umask);
}

// Writing a shorter version after a longer one shows the file is replaced, not overwritten in
// place: no tail of "first version, longer" remains. The 4-byte string with a NUL and the empty
// content show that exact bytes are written, and that an empty write still leaves the file
// present.
TEST_F(AtomicFileWriteTest, WritesAndReplacesTheWholeFile) {
  ASSERT_TRUE(write_file_atomically(folder_, "last-endpoints.json", "first version, longer"));
  EXPECT_EQ(read_file(folder_ / "last-endpoints.json"), "first version, longer");
  ASSERT_TRUE(write_file_atomically(folder_, "last-endpoints.json", std::string("v2\0x", 4)));
  EXPECT_EQ(read_file(folder_ / "last-endpoints.json"), std::string("v2\0x", 4));
  ASSERT_TRUE(write_file_atomically(folder_, "last-endpoints.json", ""));
  EXPECT_EQ(read_file(folder_ / "last-endpoints.json"), "");
  EXPECT_EQ(entries_of(folder_), std::vector<std::string>{"last-endpoints.json"});
}

// The system's calls, each recorded as "<call> <what it was about>" before it runs.
class RecordingCalls final : public AtomicWriteCalls {
 public:
  // The folder and file name are kept only to label each path as "folder", "target" or "temporary"
  // in the record.
  RecordingCalls(fs::path folder, std::string file_name)
      : folder_(std::move(folder)), file_name_(std::move(file_name)) {}

  // The real open runs first because its descriptor is needed as the key under which the role is
  // remembered. Later calls that take only a descriptor are labelled through names_.
  int open(const fs::path& path, int flags, mode_t mode) const override {
    const int fd = system().open(path, flags, mode);
    names_[fd] = role(path);
    record("open", path);
    return fd;
  }
  bool chmod(int fd, mode_t mode) const override {
    // Descriptor-only calls are labelled by looking up the role remembered when the descriptor was
    // opened.
    calls_.push_back("chmod " + names_[fd]);
    return system().chmod(fd, mode);
  }
  bool write_all(int fd, std::string_view bytes) const override {
    calls_.push_back("write " + names_[fd]);
    return system().write_all(fd, bytes);
  }
  bool fsync(int fd) const override {
    calls_.push_back("fsync " + names_[fd]);
    return system().fsync(fd);
  }
  bool close(int fd) const override {
    calls_.push_back("close " + names_[fd]);
    return system().close(fd);
  }
  bool rename(const fs::path& from, const fs::path& to) const override {
    calls_.push_back("rename " + role(from) + " " + role(to));
    return system().rename(from, to);
  }
  void unlink(const fs::path& path) const override {
    record("unlink", path);
    system().unlink(path);
  }

  const std::vector<std::string>& calls() const { return calls_; }

 private:
  // Every override forwards to the real system calls, so the file is actually written and the test
  // can check its content.
  static const AtomicWriteCalls& system() { return system_atomic_write_calls(); }
  // Only an exact match of the folder counts as "folder", and only a file name equal to the
  // target's counts as "target". Every other path is labelled "temporary".
  std::string role(const fs::path& path) const {
    if (path == folder_) {
      return "folder";
    }
    return path.filename() == file_name_ ? "target" : "temporary";
  }
  void record(std::string_view call, const fs::path& path) const {
    calls_.push_back(std::string(call) + " " + role(path));
  }

  fs::path folder_;
  std::string file_name_;
  // These members are mutable because the overridden calls are const. names_ is keyed by
  // descriptor number, so a reused number takes the role of its latest open.
  mutable std::map<int, std::string> names_;
  mutable std::vector<std::string> calls_;
};

// The expected order puts the temporary file's fsync before the rename, so the renamed file's data
// is already on disk. The folder is opened and synced after the rename, so the new directory entry
// is durable. No chmod appears because there is no earlier file whose mode would be copied.
TEST_F(AtomicFileWriteTest, SyncsTheDataBeforeTheRenameAndTheFolderAfterIt) {
  const RecordingCalls calls(folder_, "file.json");
  ASSERT_TRUE(write_file_atomically(calls, folder_, "file.json", "{}"));
  EXPECT_EQ(calls.calls(),
            (std::vector<std::string>{"open temporary", "write temporary", "fsync temporary",
                                      "close temporary", "rename temporary target", "open folder",
                                      "fsync folder", "close folder"}));
  EXPECT_EQ(read_file(folder_ / "file.json"), "{}");
}

// The system's calls, except that before a temporary file is opened someone else's entry is put
// at its name: a file of its own, or a hard link to a file elsewhere.
class PlantingCalls final : public AtomicWriteCalls {
 public:
  // An empty link_to plants plain files; otherwise each planted entry is a hard link to link_to.
  // names_taken is how many creating opens get an entry planted first.
  PlantingCalls(fs::path link_to, int names_taken)
      : link_to_(std::move(link_to)), names_taken_(names_taken) {}

  int open(const fs::path& path, int flags, mode_t mode) const override {
    // Only opens with O_CREAT are counted, so the folder open that follows the rename is left
    // alone. After names_taken plantings, later temporary names are free.
    if ((flags & O_CREAT) != 0 && static_cast<int>(planted_.size()) < names_taken_) {
      if (link_to_.empty()) {
        std::ofstream(path) << "someone else's";
      } else {
        // EXPECT is used rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_EQ(::link(link_to_.c_str(), path.c_str()), 0);
      }
      // The planted paths are kept so the test can check afterwards that each is still there with
      // its own content.
      planted_.push_back(path);
    }
    return system().open(path, flags, mode);
  }
  bool chmod(int fd, mode_t mode) const override { return system().chmod(fd, mode); }
  bool write_all(int fd, std::string_view bytes) const override {
    return system().write_all(fd, bytes);
  }
  bool fsync(int fd) const override { return system().fsync(fd); }
  bool close(int fd) const override { return system().close(fd); }
  bool rename(const fs::path& from, const fs::path& to) const override {
    return system().rename(from, to);
  }
  void unlink(const fs::path& path) const override { system().unlink(path); }

  const std::vector<fs::path>& planted() const { return planted_; }

 private:
  static const AtomicWriteCalls& system() { return system_atomic_write_calls(); }

  fs::path link_to_;
  int names_taken_;
  mutable std::vector<fs::path> planted_;
};

// An entry already at a temporary name belongs to someone else: the write goes to a free name and
// neither writes through the entry nor removes it. With every name taken the write fails, and
// the target and every entry stay as they were.
TEST_F(AtomicFileWriteTest, AnEntryAtTheTemporaryNameIsNeverWrittenNorRemoved) {
  // The link target lives outside the target folder, so its hard-link count and content show
  // whether planted links were removed or written through.
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path linked = elsewhere / "linked.json";
  struct Case {
    std::string name;
    bool hard_link;
    int names_taken;
    bool written;
  };
  // With 3 names taken the writer reaches a free name and succeeds. 1000 covers every name the
  // writer tries, so that write fails.
  const Case cases[] = {
      {"files at the first names", false, 3, true},
      {"hard links at the first names", true, 3, true},
      {"files at every name", false, 1000, false},
      {"hard links at every name", true, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target_folder = folder_ / "target";
    fs::create_directory(target_folder);
    std::ofstream(target_folder / "file.json") << "old";
    // The linked file's content is reset in each case. The target folder, planted links included,
    // is removed at the end of each case.
    std::ofstream(linked) << "someone else's";
    const PlantingCalls calls(c.hard_link ? linked : fs::path{}, c.names_taken);

    const auto written = replace_file_atomically(calls, target_folder, "file.json", "new");
    EXPECT_EQ(written.has_value(), c.written);
    if (!c.written) {
      // When every name is taken, the failure is reported as EEXIST.
      EXPECT_EQ(written.error(), platform::OsError{EEXIST});
    }
    EXPECT_EQ(read_file(target_folder / "file.json"), c.written ? "new" : "old");
    ASSERT_FALSE(calls.planted().empty());
    for (const fs::path& planted : calls.planted()) {
      ASSERT_TRUE(fs::exists(planted)) << planted;
      EXPECT_EQ(read_file(planted), "someone else's") << planted;
    }
    EXPECT_EQ(read_file(linked), "someone else's");
    // Each planted hard link adds one to the linked file's count, so 3 planted links give 4. With
    // plain files the count stays 1.
    EXPECT_EQ(fs::hard_link_count(linked), c.hard_link ? calls.planted().size() + 1 : 1U);
    // The folder holds the planted entries plus the target and nothing else, so no temporary file
    // of the writer was left behind.
    EXPECT_EQ(entries_of(target_folder).size(), calls.planted().size() + 1);
    fs::remove_all(target_folder);
  }
}

// The system calls would end the path at the NUL and write the user's "keep.json" in place.
TEST_F(AtomicFileWriteTest, ANameHoldingANulIsRefusedBeforeAnythingIsOpened) {
  std::ofstream(folder_ / "keep.json") << "kept";
  // The two cases put the NUL in the file name and in the folder path. Both must be refused with
  // EINVAL.
  for (const auto& [folder, name] : std::vector<std::pair<fs::path, std::string>>{
           {folder_, std::string("keep.json\0.bak", 14)},
           {folder_ / std::string("x\0", 2), "keep.json"}}) {
    // The recorder proves that no system call at all is made before the refusal.
    const RecordingCalls calls(folder, name);
    const auto written = replace_file_atomically(calls, folder, name, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), platform::OsError{EINVAL});
    EXPECT_TRUE(calls.calls().empty());
  }
  EXPECT_EQ(read_file(folder_ / "keep.json"), "kept");
  EXPECT_EQ(entries_of(folder_), std::vector<std::string>{"keep.json"});
}

// A write into a missing folder fails without creating the folder.
TEST_F(AtomicFileWriteTest, CreatesNothingInAMissingFolder) {
  EXPECT_FALSE(write_file_atomically(folder_ / "missing", "file.json", "{}"));
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST_F(AtomicFileWriteTest, AFailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  // A directory in the target's place cannot be replaced by a file.
  fs::create_directory(folder_ / "file.json");
  // The entry inside makes the directory non-empty, so the rename over it fails. The later listing
  // shows the temporary file was removed after the failure.
  std::ofstream(folder_ / "file.json" / "inside") << "kept";
  EXPECT_FALSE(write_file_atomically(folder_, "file.json", "{}"));
  EXPECT_EQ(read_file(folder_ / "file.json" / "inside"), "kept");
  EXPECT_EQ(entries_of(folder_), std::vector<std::string>{"file.json"});
}

TEST_F(AtomicFileWriteTest, AFolderThatRefusesWritesKeepsThePreviousContent) {
  // The superuser would pass the permission check, and the write would succeed.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not bind the superuser";
  }
  ASSERT_TRUE(write_file_atomically(folder_, "file.json", "old"));
  // Without write permission on the folder no temporary file can be created, so the write must
  // fail before touching the target.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(write_file_atomically(folder_, "file.json", "new"));
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_EQ(read_file(folder_ / "file.json"), "old");
  EXPECT_EQ(entries_of(folder_), std::vector<std::string>{"file.json"});
}

// Eight threads each write their own 200 000-byte version five times. The final content must equal
// exactly one whole version, never a mix, and no temporary file may remain.
TEST_F(AtomicFileWriteTest, ConcurrentWritersLeaveOneCompleteVersion) {
  constexpr int kWriters = 8;
  std::vector<std::string> versions;
  for (int i = 0; i < kWriters; ++i) {
    versions.push_back(std::string(200'000, static_cast<char>('a' + i)));
  }
  {
    std::vector<std::jthread> writers;
    for (int i = 0; i < kWriters; ++i) {
      // i is captured by value, so each thread keeps its own version index even as the loop goes
      // on.
      writers.emplace_back([&, i] {
        for (int round = 0; round < 5; ++round) {
          EXPECT_TRUE(write_file_atomically(folder_, "shared.json", versions[i]));
        }
      });
    }
  }
  const std::string content = read_file(folder_ / "shared.json");
  EXPECT_NE(std::find(versions.begin(), versions.end(), content), versions.end());
  EXPECT_EQ(entries_of(folder_), std::vector<std::string>{"shared.json"});
}

} // namespace
} // namespace quillmark::user_data
