// The target's sfdx-project.json as a branch deployment reads it: the package directory new
// components go to, and a file that is there but cannot be read.
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "git/worktree_writer.h"
#include "git_test_support.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::git {
namespace {

using testing_support::TempDir;
using testing_support::write_file;

domain::ComparisonRow apex_class_row(const std::string& name) {
  domain::ComparisonRow row{.snapshot = {.key = {metadata_types::MetadataType::ApexClass, name}}};
  row.snapshot.metadata = "<ApexClass/>\n";
  row.snapshot.body = domain::SourceBody{"classes/" + name + ".cls", "class " + name + " {}"};
  row.change = domain::ChangeKind::ADD;
  return row;
}

// The deployment writes a new component where the listing's reading of the same file says the
// default is: the first of the directories marked default.
TEST(ProjectFile, NewComponentsGoToTheFirstDirectoryMarkedDefault) {
  const GitClient client = testing_support::test_git_client();
  struct Case {
    std::string project;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"packageDirectories":[{"path":"a"},{"path":"b","default":true},{"path":"c","default":true}]})",
       "b"},
      {R"({"packageDirectories":[{"path":"c","default":true},{"path":"b","default":true}]})", "c"},
  };
  for (const Case& c : cases) {
    TempDir work;
    write_file(work.path() / "sfdx-project.json", c.project);
    ASSERT_EQ(parse_project_package_directories(c.project).default_directory, c.expected)
        << c.project;
    const auto written =
        write_components(client, work.path(), work.path(), {apex_class_row("Util")}, {});
    ASSERT_TRUE(written.has_value()) << written.error().message;
    const std::string path = c.expected + "/main/default/classes/Util.cls";
    EXPECT_EQ(written->paths, (std::set<std::string>{path, path + "-meta.xml"})) << c.project;
    EXPECT_TRUE(std::filesystem::is_regular_file(work.path() / path)) << c.project;
  }
}

// A project file the deployment may not read is reported as a read failure, with the reason,
// not as a file that could not be parsed. Root passes every permission check, so as root the
// write runs in a child process that gives up root first.
TEST(ProjectFile, UnreadableProjectFileIsReportedAsAReadFailure) {
  const GitClient client = testing_support::test_git_client();
  TempDir work;
  const std::filesystem::path project = work.path() / "sfdx-project.json";
  write_file(project, testing_support::kProjectFile);
  ASSERT_EQ(::chmod(project.c_str(), 0), 0);
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  const auto attempt = [&]() -> std::expected<WrittenComponents, RepositoryError> {
    return write_components(client, work.path(), work.path(), {apex_class_row("Util")}, {});
  };
  const RepositoryError expected{
      RepositoryErrorKind::FileAccess,
      "Could not read the repository's sfdx-project.json: permission denied"};
  if (::geteuid() != 0) {
    EXPECT_EQ(attempt(), std::unexpected(expected));
    return;
  }
  constexpr uid_t kNobody = 65534;
  EXPECT_EXIT(
      {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
          std::cerr << "could not give up root";
          std::_Exit(2);
        }
        const auto written = attempt();
        const bool as_expected = !written && written.error() == expected;
        std::cerr << (written ? std::string{"written"} : written.error().message);
        std::_Exit(as_expected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace quillmark::git
