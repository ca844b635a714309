// The package directories of sfdx-project.json: which are accepted, which refused.
#include <gtest/gtest.h>

#include "git/package_directories.h"
#include "git_test_support.h"

namespace quillmark::git {
namespace {

using testing_support::TestRepository;

TEST(PackageDirectories, ParseTable) {
  struct Case {
    std::string_view text;
    PackageDirectoriesParse expected;
  };
  const Case cases[] = {
      {"not json", NotAnSfdxProject{}},
      {R"([1])", NotAnSfdxProject{}},
      {R"({"packageDirectories":{}})", NotAnSfdxProject{}},
      {R"({"packageDirectories":[]})", NotAnSfdxProject{}},
      {R"({"packageDirectories":[{"default":true},{"path":3},"x"]})", NotAnSfdxProject{}},
      {R"({"packageDirectories":[{"path":"force-app"},{"path":"  force-app// "}]})",
       PackageDirectories{{"force-app"}, {}}},
      {R"({"packageDirectories":[{"path":"../out"},{"path":"/abs"}]})",
       NoSafePackageDirectory{{"../out", "/abs"}}},
      {R"({"packageDirectories":[{"path":"force-app"},{"path":"../out"}]})",
       PackageDirectories{{"force-app"}, {"../out"}}},
      {R"({"packageDirectories":[{"path":"b"},{"path":"force-app\\main"},{"path":"."},{"path":"///"},{"path":"a"}]})",
       PackageDirectories{{"b", "a"}, {"force-app\\main", ".", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_package_directories(c.text), c.expected) << c.text;
  }
}

TEST(PackageDirectories, ReadFailuresSayTheRepositoryIsNoProject) {
  TestRepository repository{{{std::string{"README"}, "x"}, {"broken/sfdx-project.json", "{"}}};
  const GitClient client = testing_support::test_git_client();
  const auto missing =
      read_package_directories(new_repository_ref(client, repository.path().string(), "main"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (RepositoryError{RepositoryErrorKind::InvalidProject,
                                              std::string{kNotAnSfdxProjectText}}));

  testing_support::write_file(
      repository.path() / "sfdx-project.json",
      R"({"packageDirectories":[{"path":"../a"},{"path":"/b"},{"path":"c/../d"},{"path":"\\e"}]})");
  const auto unsafe = read_package_directories(
      new_repository_ref(client, repository.path().string(), std::nullopt));
  ASSERT_FALSE(unsafe.has_value());
  EXPECT_EQ(unsafe.error().message,
            "The source repository lists package directories, but none of them is a safe relative "
            "path: ../a, b, c/../d, \u2026");
}

} // namespace
} // namespace quillmark::git
