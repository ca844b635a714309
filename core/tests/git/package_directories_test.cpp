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

// Listing, comparing and deploying read one set of paths: the directory a deployment writes
// into is chosen among the same cleaned paths the listing accepts.
TEST(PackageDirectories, DefaultDirectoryIsChosenAmongTheAcceptedPaths) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"packageDirectories":[{"path":"force-app/","default":true},{"path":"second"}]})",
       "force-app"},
      {R"({"packageDirectories":[{"path":"second"},{"path":"force-app/","default":true}]})",
       "force-app"},
      {R"({"packageDirectories":[{"path":"src"},{"path":" app// ","default":true}]})", "app"},
      {R"({"packageDirectories":[{"path":"src"},{"path":"app"}]})", "src"},
      {R"({"packageDirectories":[{"path":"../out","default":true},{"path":"b"}]})", "b"},
      {R"({"packageDirectories":[{"path":"a","default":"true"},{"path":"b","default":true}]})",
       "b"},
      {R"({"packageDirectories":[{"path":"../out","default":true}]})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_project_package_directories(c.text).default_directory, c.expected) << c.text;
  }
}

// The file comes from a branch anyone may push to: it is read only up to the limit the other
// files the user hands over are held to.
TEST(PackageDirectories, ProjectFileIsReadUpToItsSizeLimit) {
  TestRepository repository{{{std::string{"README"}, "x"}}};
  const GitClient client = testing_support::test_git_client();
  const std::string project = R"({"packageDirectories":[{"path":"force-app"}]})";
  const std::string at_limit = project + std::string(kProjectFileSizeLimit - project.size(), ' ');
  for (const std::string& text : {at_limit, at_limit + " "}) {
    testing_support::write_file(repository.path() / "sfdx-project.json", text);
    const auto read = read_package_directories(
        new_repository_ref(client, repository.path().string(), std::nullopt));
    if (text.size() == kProjectFileSizeLimit) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(read->accepted, std::vector<std::string>{"force-app"});
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(),
                (RepositoryError{RepositoryErrorKind::InvalidProject,
                                 "The sfdx-project.json file is too large (limit 5 MB)."}));
    }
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
