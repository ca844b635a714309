// Tests of finding the sf program on real temporary folders.
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/sf_locator.h"

namespace quillmark::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh root folder under the system temporary folder, and TearDown removes
// it, so tests never see each other's files.
class SfLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters inside the string's own buffer and creates the folder,
    // so pattern holds the created path only when the call succeeds.
    std::string pattern = (fs::temp_directory_path() / "quillmark-locator-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // Removal errors are discarded, so a root that is already partly gone does not fail the test
    // during teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A file with the given mode under the root; its folders are made as needed.
  fs::path file(const std::string& relative, fs::perms mode) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, which is before the
    // mode is set on the next line.
    std::ofstream{path} << "#!/bin/sh\n";
    fs::permissions(path, mode);
    return path;
  }
  // owner_all gives the owner read, write and execute and gives nothing to group or others.
  fs::path executable(const std::string& relative) { return file(relative, fs::perms::owner_all); }
  fs::path dir(const std::string& relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }

  // Defaults are Linux, no home and no known install paths, so each test passes only the parts it
  // varies.
  SfLookupInput input(std::optional<std::string> path_variable,
                      std::optional<std::string> home = std::nullopt,
                      std::vector<fs::path> known = {},
                      HostPlatform platform = HostPlatform::Linux) {
    return SfLookupInput{std::move(known), std::move(path_variable), std::move(home), platform};
  }

  fs::path root_;
};

// Folder a has no sf, so a match in c shows the search moved past it; the empty entry between the
// two colons and the entry of a blank and a tab are both skipped instead of failing the lookup.
TEST_F(SfLocatorTest, SearchesPathEntriesInOrderSkippingBlankOnes) {
  const fs::path first = dir("a");
  const fs::path third = executable("c/sf").parent_path();
  EXPECT_EQ(locate_sf_executable(input(first.string() + "::" + third.string())),
            (third / "sf").string());
  EXPECT_EQ(locate_sf_executable(input(first.string() + ": \t:" + third.string())),
            (third / "sf").string());
}

// noexec/sf has no execute bit and folder/sf is a directory, so the only hit is good/sf, even
// though it comes last in PATH.
TEST_F(SfLocatorTest, SkipsFilesWithoutExecuteBitAndFolders) {
  file("noexec/sf", fs::perms::owner_read | fs::perms::owner_write);
  dir("folder/sf");
  const fs::path good = executable("good/sf");
  const std::string path_variable = (root_ / "noexec").string() + ":" +
                                    (root_ / "folder").string() + ":" + good.parent_path().string();
  EXPECT_EQ(locate_sf_executable(input(path_variable)), good.string());
  // Any of the execute bits counts.
  const fs::path other = file("other/sf", fs::perms::owner_read | fs::perms::others_exec);
  // others_exec alone is enough, although the owner itself cannot execute this file.
  EXPECT_EQ(locate_sf_executable(input(other.parent_path().string())), other.string());
}

// The folder name really begins with a blank, so only the untrimmed entry can find sf inside it.
TEST_F(SfLocatorTest, EntryWithLeadingBlankIsUsedUntrimmed) {
  const fs::path spaced = executable(" spaced/sf");
  // The entry is " spaced" relative to nothing: make it absolute under the root.
  const std::string entry = (root_ / " spaced").string();
  EXPECT_EQ(locate_sf_executable(input(entry)), spaced.string());
  // Trimming would have found the unspaced folder instead.
  executable("spaced/sf");
  // Both folders now hold sf, and the spaced one is still returned.
  EXPECT_EQ(locate_sf_executable(input(entry)), spaced.string());
}

// The target is named sf-2.1, but the result is the link's path in bin, so the link is neither
// followed nor replaced by its target.
TEST_F(SfLocatorTest, SymbolicLinkIsAcceptedUnderItsOwnPath) {
  const fs::path target = executable("real/sf-2.1");
  fs::create_directories(root_ / "bin");
  fs::create_symlink(target, root_ / "bin/sf");
  EXPECT_EQ(locate_sf_executable(input((root_ / "bin").string())), (root_ / "bin/sf").string());
}

TEST_F(SfLocatorTest, RelativeEntriesAndDotComponentsBecomeAbsolute) {
  executable("rel/bin/sf");
  const fs::path saved = fs::current_path();
  // Relative entries are resolved against the working folder, so the working folder is switched to
  // the root for both lookups and restored before the checks.
  fs::current_path(root_);
  const std::string relative = locate_sf_executable(input("./rel//bin/."));
  const std::string dotdot = locate_sf_executable(input("rel/../rel/bin"));
  fs::current_path(saved);
  // Both "." components and the doubled slash have gone from the result, while the "." at the
  // start of the entry became the root.
  EXPECT_EQ(relative, (root_ / "rel/bin/sf").string());
  // ".." stays: the path is not resolved.
  EXPECT_EQ(dotdot, (root_ / "rel/../rel/bin/sf").string());
}

// The search order is PATH, then the sf install under home, then each known path in order, and
// finally the bare name.
TEST_F(SfLocatorTest, FallsBackToHomeInstallThenKnownPathsThenBareName) {
  const fs::path home = dir("home");
  const fs::path known = executable("opt/sf");
  // With an empty PATH and no install under home, the missing known path is skipped and the
  // existing opt/sf is returned.
  EXPECT_EQ(locate_sf_executable(input("", home.string(), {root_ / "missing/sf", known})),
            known.string());
  // After the install appears under home it wins over the known path that was chosen before.
  const fs::path installed = executable("home/.local/share/sf/client/bin/sf");
  EXPECT_EQ(locate_sf_executable(input(std::nullopt, home.string(), {known})), installed.string());
  // With no PATH, no home and no usable known path, the result is the bare name "sf".
  EXPECT_EQ(locate_sf_executable(input("", std::nullopt, {})), "sf");
  EXPECT_EQ(locate_sf_executable(input(std::nullopt, std::nullopt, {root_ / "missing/sf"})), "sf");
}

// Within one folder the candidate names are tried in a fixed order, and the first one that exists
// wins.
TEST_F(SfLocatorTest, WindowsNamesAreTriedPerFolderInOrder) {
  const fs::path folder = dir("win");
  const fs::path home = dir("winhome");
  executable("win/sf");
  executable("win/sf.bat");
  executable("winhome/AppData/Local/sf/client/bin/sf.exe");
  // sf.bat is chosen even though an extensionless sf is also present in the folder.
  EXPECT_EQ(locate_sf_executable(input(folder.string(), home.string(), {}, HostPlatform::Windows)),
            (folder / "sf.bat").string());
  executable("win/sf.cmd");
  // After sf.cmd is added it wins over sf.bat, so sf.cmd comes earlier in the order.
  EXPECT_EQ(locate_sf_executable(input(folder.string(), home.string(), {}, HostPlatform::Windows)),
            (folder / "sf.cmd").string());
  // ";" separates entries on Windows; the home install folder comes after PATH.
  EXPECT_EQ(locate_sf_executable(input((root_ / "none").string() + ";" + (root_ / "none2").string(),
                                       home.string(), {}, HostPlatform::Windows)),
            (home / "AppData/Local/sf/client/bin/sf.exe").string());
}

// The order inside each list is part of what is checked, because known paths are tried first to
// last.
TEST_F(SfLocatorTest, KnownInstallPathsPerPlatform) {
  EXPECT_TRUE(known_sf_install_paths(HostPlatform::Windows).empty());
  EXPECT_EQ(known_sf_install_paths(HostPlatform::MacOs),
            (std::vector<fs::path>{"/opt/homebrew/bin/sf", "/usr/local/bin/sf"}));
  EXPECT_EQ(known_sf_install_paths(HostPlatform::Linux),
            (std::vector<fs::path>{"/usr/local/bin/sf", "/snap/bin/sf"}));
}

TEST_F(SfLocatorTest, EnvironmentValuesThatAreNotUtf8CountAsAbsent) {
  // std::less<> lets find take the std::string_view name directly; PATH is the value that is not
  // valid UTF-8, while HOME is a plain path.
  const std::map<std::string, std::string, std::less<>> environment{
      {"PATH", "/usr/bin:\xff\xfe"}, {"HOME", (root_ / "home").string()}};
  const SfLookupInput read = sf_lookup_input_from_environment(
      [&](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional{found->second};
      },
      HostPlatform::MacOs);
  // PATH is dropped as a whole and is not cut back to its valid first entry.
  EXPECT_EQ(read.path_variable, std::nullopt);
  EXPECT_EQ(read.home, (root_ / "home").string());
  // Known install paths come from the given platform and not from the environment.
  EXPECT_EQ(read.known_install_paths, known_sf_install_paths(HostPlatform::MacOs));
  EXPECT_EQ(read.platform, HostPlatform::MacOs);
}

} // namespace
} // namespace quillmark::cli
