// The format of last-endpoints.json and the file store around it.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "endpoint_memory/endpoint_memory.h"

namespace quillmark::endpoint_memory {
namespace {

// Makes a uniquely named folder through mkdtemp, which fills in the XXXXXX part, and removes the
// whole tree when destroyed, ignoring any removal error.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmark-endpoints-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the file's bytes unchanged; a missing file gives an empty string because the stream starts
// in a failed state.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The cases show that a side counts only with kind "org" and a string alias, that aliases are
// trimmed and a blank one drops its side, that null sides and unknown keys are ignored, and that
// the version must be the integer 1.
TEST(RememberedEndpointsFormat, ReadsEachSideLeniently) {
  struct Case {
    const char* text;
    std::optional<RememberedEndpoints> expected; // none: the parse fails
  };
  const std::vector<Case> cases = {
      {R"({"v":1,"source":{"kind":"org","alias":"A"},"target":{"kind":"org","alias":"B"}})",
       RememberedEndpoints{"A", "B"}},
      {R"({"v":1,"source":{"kind":"git","path":"/r"},"target":{"kind":"org","alias":"B"}})",
       RememberedEndpoints{std::nullopt, "B"}},
      // Only an org side is remembered, however usable its alias looks.
      {R"({"v":1,"source":{"kind":"git","alias":"A"},"target":{"alias":"B"}})",
       RememberedEndpoints{}},
      {R"({"v":1,"source":{"kind":"org","alias":"   "},"target":{"kind":"org","alias":" B "}})",
       RememberedEndpoints{std::nullopt, "B"}},
      {R"({"v":1,"source":null,"target":{"kind":"org","alias":7},"extra":true})",
       RememberedEndpoints{}},
      {R"({"v":1})", RememberedEndpoints{}},
      {R"({"v":2,"source":{"kind":"org","alias":"A"}})", std::nullopt},
      {R"({"v":1.0,"source":{"kind":"org","alias":"A"}})", std::nullopt},
      {R"({"v":"1"})", std::nullopt},
      {R"({"v":-1})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"v":1,)", std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace puts the JSON text of the failing case into every failure message.
    SCOPED_TRACE(c.text);
    auto parsed = parse_remembered_endpoints(c.text);
    // This is an ASSERT so that *c.expected is dereferenced only when both agree a value exists.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      EXPECT_EQ(*parsed, *c.expected);
    }
  }
}

// Keys come out as v, source, target in that order, an absent side is written as null, and the
// text ends with a newline.
TEST(RememberedEndpointsFormat, WritesCompactKeysInOrder) {
  EXPECT_EQ(serialize_remembered_endpoints({"A", "B"}),
            "{\"v\":1,\"source\":{\"kind\":\"org\",\"alias\":\"A\"},\"target\":{\"kind\":\"org\","
            "\"alias\":\"B\"}}\n");
  EXPECT_EQ(serialize_remembered_endpoints({}), "{\"v\":1,\"source\":null,\"target\":null}\n");
}

// Neither share nor the store's folder exists beforehand. A load before any save gives empty
// endpoints, and the save must create the folder and leave it readable only by its owner.
TEST(FileEndpointMemory, SavesIntoAPrivateFolderAndLoadsBack) {
  TempDir temp;
  const auto directory = temp.path() / "share" / "tideloom";
  auto store = new_file_endpoint_memory(directory);
  EXPECT_EQ(store->load(), RememberedEndpoints{});
  ASSERT_TRUE(store->save({"Dev", std::nullopt}));
  EXPECT_EQ(store->load(), (RememberedEndpoints{"Dev", std::nullopt}));
  EXPECT_EQ(read_file(directory / "last-endpoints.json"),
            "{\"v\":1,\"source\":{\"kind\":\"org\",\"alias\":\"Dev\"},\"target\":null}\n");
  struct stat status {};
  ASSERT_EQ(::stat(directory.c_str(), &status), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A file holding an invalid byte loads as nothing rather than failing the caller.
TEST(FileEndpointMemory, UnreadableOrForeignPlacesRememberNothing) {
  TempDir temp;
  const auto directory = temp.path() / "tideloom";
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "last-endpoints.json") << "{\"v\":1,\"source\":\xff}";
  EXPECT_EQ(new_file_endpoint_memory(directory)->load(), RememberedEndpoints{});

  // A folder that is a link elsewhere is not ours to write into.
  const auto elsewhere = temp.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const auto linked = temp.path() / "linked";
  std::filesystem::create_directory_symlink(elsewhere, linked);
  // save still returns true when it declines to write, so a refused place is not reported as an
  // error. The link's target staying empty shows that no write went through the link.
  EXPECT_TRUE(new_file_endpoint_memory(linked)->save({"Dev", "Prod"}));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "last-endpoints.json"));
}

TEST(FileEndpointMemory, AFolderOfAnotherUserIsNotWrittenInto) {
  // Only root may chown a folder to an arbitrary id, so other users skip this test.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "handing a folder to another user needs root";
  }
  TempDir temp;
  const auto directory = temp.path() / "tideloom";
  std::filesystem::create_directories(directory);
  // chown takes a bare numeric id, so no account with this id has to exist.
  constexpr uid_t kOtherUser = 54321;
  ASSERT_EQ(::chown(directory.c_str(), kOtherUser, kOtherUser), 0);

  EXPECT_TRUE(new_file_endpoint_memory(directory)->save({"Dev", "Prod"}));
  EXPECT_FALSE(std::filesystem::exists(directory / "last-endpoints.json"));
}

// With no directory the store remembers nothing: saves succeed and every load gives empty
// endpoints.
TEST(FileEndpointMemory, WithoutADirectoryNothingIsRemembered) {
  auto store = new_file_endpoint_memory(std::nullopt);
  EXPECT_TRUE(store->save({"Dev", "Prod"}));
  EXPECT_EQ(store->load(), RememberedEndpoints{});
}

} // namespace
} // namespace quillmark::endpoint_memory
