// The package directories of sfdx-project.json: which are accepted, which refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/package_directories.h"
#include "git_test_support.h"

namespace quillmark::git {
namespace {

using testing_support::CliEventSink;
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
      // Two marked default: the first one is the default.
      {R"({"packageDirectories":[{"path":"a"},{"path":"b","default":true},{"path":"c","default":true}]})",
       "b"},
      {R"({"packageDirectories":[{"path":"../x","default":true},{"path":"b","default":true},{"path":"c","default":true}]})",
       "b"},
      {R"({"packageDirectories":[{"path":"../out","default":true}]})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_project_package_directories(c.text).default_directory, c.expected) << c.text;
  }
}

// Many paths, each repeated at places far apart: every one is kept once, where it first appeared,
// among the accepted and the refused alike.
TEST(PackageDirectories, RepeatedPathsAreKeptOnceInFileOrder) {
  std::string text = R"({"packageDirectories":[)";
  std::vector<std::string> accepted;
  std::vector<std::string> refused;
  constexpr int kPaths = 500;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kPaths; ++i) {
      // Rounds after the first spell the same paths with blanks and trailing slashes, backwards.
      const int index = round == 0 ? i : kPaths - 1 - i;
      const std::string safe = "pkg-" + std::to_string(index);
      const std::string unsafe = "../out-" + std::to_string(index);
      const std::string before = round == 0 ? "" : " ";
      const std::string after = round == 0 ? "" : "// ";
      text += "{\"path\":\"" + before + safe + after + "\"},{\"path\":\"" + before + unsafe +
              after + "\"},";
      if (round == 0) {
        accepted.push_back(safe);
        refused.push_back(unsafe);
      }
    }
  }
  text += R"({"path":"pkg-0"}]})";
  const PackageDirectoriesParse expected{PackageDirectories{accepted, refused}};
  EXPECT_EQ(parse_package_directories(text), expected);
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

// A file past the limit is refused from its size, before it is read or room is made for it: on a
// branch git's batch reader is stopped after its header, and a work tree file keeps the access
// time that reading it would move.
TEST(PackageDirectories, AProjectFilePastItsLimitIsRefusedUnread) {
  const RepositoryError too_large{RepositoryErrorKind::InvalidProject,
                                  std::string{kProjectFileTooLargeText}};
  TestRepository repository{
      {{std::string{"sfdx-project.json"}, std::string(kProjectFileSizeLimit + 1, ' ')}}};
  const auto sink = std::make_shared<CliEventSink>();
  const GitClient client = testing_support::logged_test_git_client(sink);
  EXPECT_EQ(
      read_package_directories(new_repository_ref(client, repository.path().string(), "main")),
      std::unexpected(too_large));
  const auto batch_bytes = sink->stdout_bytes("git cat-file");
  ASSERT_TRUE(batch_bytes.has_value());
  EXPECT_LT(*batch_bytes, kProjectFileSizeLimit / 8);

  const auto access_time = [](const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_atim.tv_sec;
  };
  const auto make_old = [](const std::filesystem::path& path) {
    const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::filesystem::path control = repository.path() / "control";
  testing_support::write_file(control, "x");
  make_old(control);
  (void)testing_support::read_file(control);
  if (access_time(control) == 1) {
    GTEST_SKIP() << "this file system does not record reads in the access time";
  }
  const std::filesystem::path project = repository.path() / "sfdx-project.json";
  make_old(project);
  EXPECT_EQ(read_package_directories(
                new_repository_ref(client, repository.path().string(), std::nullopt)),
            std::unexpected(too_large));
  EXPECT_EQ(access_time(project), 1) << "the work tree file was read";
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

// A git that cannot answer says nothing of the project file: its own failure is the answer,
// never "no project", which would make a branch compare as empty.
TEST(PackageDirectories, AGitThatCannotAnswerIsNoMissingProject) {
  TestRepository repository{{{"sfdx-project.json", std::string{testing_support::kProjectFile}}}};
  testing_support::TempDir folder;
  GitClient missing = testing_support::test_git_client();
  missing.program = (folder.path() / "no-git").string();
  const struct {
    std::string name;
    GitClient client;
    RepositoryErrorKind kind;
  } cases[] = {{"git fails",
                testing_support::client_running_script(
                    testing_support::test_git_client(), folder.path() / "failing-git",
                    "#!/bin/sh\necho 'fatal: object store broken' >&2\nexit 128\n"),
                RepositoryErrorKind::GitFailed},
               {"git is missing", missing, RepositoryErrorKind::GitUnavailable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RepositoryRef reference =
        new_repository_ref(c.client, repository.path().string(), "main");
    const auto read = read_package_directories(reference);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.kind) << read.error().message;
    EXPECT_EQ(read.error(), read_repository_file(reference, "sfdx-project.json").error());
  }
}

} // namespace
} // namespace quillmark::git
