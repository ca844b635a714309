// A branch lists what the work tree lists: regular files only, in git's order, and a tree too deep
// to walk is refused instead of ending the server.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "git/layout.h"
#include "git/repository_files.h"
#include "git_test_support.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::git {
namespace {

using metadata_types::MetadataType;
using testing_support::git_step;
using testing_support::kMain;
using testing_support::names_of;
using testing_support::TempDir;
using testing_support::TestRepository;
using testing_support::write_file;

constexpr std::string_view kOneLabel =
    R"(<?xml version="1.0" encoding="UTF-8"?><CustomLabels xmlns="http://soap.sforce.com/2006/04/metadata">)"
    R"(<labels><fullName>Greeting</fullName></labels></CustomLabels>)";

// The listing, or its error as one line, so a failure shows what was listed.
std::vector<std::string> listing(const RepositoryRef& reference, std::string_view path) {
  auto listed = list_repository_files(reference, path);
  return listed ? std::move(*listed) : std::vector<std::string>{"error: " + listed.error().message};
}

std::vector<std::string> files_below(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) {
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  std::ranges::sort(files);
  return files;
}

// Links and a submodule committed inside a package directory: a link in a listed container (the
// labels file), links and a submodule in a selected bundle folder, and a link beside a class.
TEST(BranchListing, LinksAndSubmodulesAreLeftOutOnBothSides) {
  TestRepository repository{
      {{kMain + "classes/Run.cls", "run"},
       {kMain + "labels/CustomLabels.labels-meta.xml", std::string{kOneLabel}},
       {kMain + "lwc/card/card.js", "js"}}};
  ::symlink("CustomLabels.labels-meta.xml",
            (repository.path() / kMain / "labels/Linked.labels-meta.xml").c_str());
  ::symlink("card.js", (repository.path() / kMain / "lwc/card/linked.js").c_str());
  ::symlink("Run.cls", (repository.path() / kMain / "classes/Linked.cls").c_str());
  const std::filesystem::path module = repository.path() / kMain / "lwc/card/vendor";
  write_file(module / "vendor.js", "vendor");
  git_step(module, {"init", "--quiet", "--initial-branch=main"});
  git_step(module, {"add", "-A"});
  git_step(module, {"commit", "--quiet", "-m", "vendor"});
  repository.commit_all("links and a submodule");
  ASSERT_EQ(git_step(repository.path(), {"ls-files", "-s", kMain + "lwc/card/vendor"}).substr(0, 6),
            "160000");
  const GitClient client = testing_support::test_git_client();
  const PackageDirectories directories{{"force-app"}, {}};

  for (const std::optional<std::string>& branch :
       {std::optional<std::string>{"main"}, std::optional<std::string>{}}) {
    SCOPED_TRACE(branch.value_or("work tree"));
    const RepositoryRef reference = new_repository_ref(client, repository.path().string(), branch);
    EXPECT_EQ(listing(reference, ""),
              (std::vector<std::string>{kMain + "classes/Run.cls",
                                        kMain + "labels/CustomLabels.labels-meta.xml",
                                        kMain + "lwc/card/card.js"}));
    for (const std::string& link :
         {kMain + "classes/Linked.cls", kMain + "lwc/card/vendor", kMain + "lwc/card/vendor/"}) {
      EXPECT_EQ(listing(reference, link), std::vector<std::string>{}) << link;
    }
    // A link asked for by name is still refused, never read as text.
    EXPECT_EQ(read_repository_file(reference, kMain + "classes/Linked.cls"),
              std::unexpected(not_regular_file_error(kMain + "classes/Linked.cls")));

    const auto labels = list_repository_components(
        reference, directories, *metadata_types::metadata_type_from_name("CustomLabel"));
    ASSERT_TRUE(labels.has_value()) << labels.error().message;
    EXPECT_EQ(names_of(*labels), std::vector<std::string>{"Greeting"});
    const auto bundles =
        list_repository_components(reference, directories, MetadataType::LightningComponentBundle);
    ASSERT_TRUE(bundles.has_value()) << bundles.error().message;
    EXPECT_EQ(names_of(*bundles), std::vector<std::string>{"card"});

    TempDir target;
    const auto exported =
        export_components_from_repository(reference, directories,
                                          {{MetadataType::ApexClass, {"Run", "Linked"}},
                                           {MetadataType::LightningComponentBundle, {"card"}}},
                                          target.path());
    ASSERT_TRUE(exported.has_value()) << exported.error().message;
    EXPECT_EQ(files_below(target.path()),
              (std::vector<std::string>{"classes/Run.cls", "lwc/card/card.js"}));
  }

  // Where the object reader cannot name the branch's tree, git's own listing answers, and leaves
  // the same entries out.
  TempDir wrapper;
  const GitClient blind_client = testing_support::client_running_script(
      client, wrapper.path() / "blind-git",
      "#!/bin/sh\n"
      "for argument; do\n"
      "  if [ \"$argument\" = cat-file ]; then\n"
      "    while read -r name; do echo \"$name missing\"; done\n"
      "    exit 0\n"
      "  fi\n"
      "done\n"
      "exec git \"$@\"\n");
  EXPECT_EQ(listing(new_repository_ref(blind_client, repository.path().string(), "main"), ""),
            (std::vector<std::string>{kMain + "classes/Run.cls",
                                      kMain + "labels/CustomLabels.labels-meta.xml",
                                      kMain + "lwc/card/card.js"}));
}

// git orders a folder's entries as if each sub-folder's name ended in "/": a/b.txt and a/b-c come
// before the folder a/b, a/c after it. A path ending in "/" names a folder: a file named so lists
// nothing, as `git ls-tree -r` lists nothing.
TEST(BranchListing, PathsListAsGitListsThem) {
  TestRepository repository{{{std::string{"a/b/x"}, "1"},
                             {"a/b/d/y", "2"},
                             {"a/b.txt", "3"},
                             {"a/b-c", "4"},
                             {"a/c", "5"},
                             {"A", "6"}}};
  const GitClient client = testing_support::test_git_client();
  const std::vector<std::string> all{"A", "a/b-c", "a/b.txt", "a/b/d/y", "a/b/x", "a/c"};
  const std::vector<std::string> in_a{all.begin() + 1, all.end()};
  struct Case {
    std::string_view path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", all},
      {"a", in_a},
      {"a/", in_a},
      {"a/b", {"a/b/d/y", "a/b/x"}},
      {"a/b.txt", {"a/b.txt"}},
      {"A", {"A"}},
      {"A/", {}},
      {"A//", {}},
      {"a/b.txt/", {}},
  };
  for (const std::optional<std::string>& branch :
       {std::optional<std::string>{"main"}, std::optional<std::string>{}}) {
    for (const Case& c : cases) {
      const RepositoryRef reference =
          new_repository_ref(client, repository.path().string(), branch);
      EXPECT_EQ(listing(reference, c.path), c.expected)
          << branch.value_or("work tree") << ": " << c.path;
    }
  }
  // git's own listing agrees with the table.
  for (const Case& c : cases) {
    std::string expected;
    for (const std::string& name : c.expected) {
      expected += name + '\n';
    }
    EXPECT_EQ(
        git_step(repository.path(), {"--literal-pathspecs", "ls-tree", "-r", "--name-only", "main",
                                     "--", c.path.empty() ? "." : std::string{c.path}}),
        expected)
        << c.path;
  }
}

std::string nested_path(std::size_t folders) {
  std::string path;
  for (std::size_t level = 0; level < folders; ++level) {
    path += "d/";
  }
  return path;
}

// Commits one file below `folders` nested folders on main through git fast-import, which builds
// even tens of thousands of levels in about a second.
void commit_deep_file(const std::filesystem::path& repository, std::size_t folders) {
  const std::filesystem::path stream = repository / ".git" / "deep.stream";
  {
    std::ofstream out{stream, std::ios::binary};
    out << "commit refs/heads/main\ncommitter T <t@example.com> 0 +0000\ndata 4\ndeep\n"
        << "M 100644 inline " << nested_path(folders) << "f.txt\ndata 2\nx\n\n";
  }
  // fast-import grows and trims its heap once per level; a generous pad keeps a deep stream from
  // costing minutes of system time on a busy machine.
  const int status =
      std::system(("cd '" + repository.string() +
                   "' && MALLOC_TOP_PAD_=536870912 MALLOC_TRIM_THRESHOLD_=1073741824 "
                   "git fast-import --quiet < .git/deep.stream")
                      .c_str());
  ASSERT_EQ(status, 0);
}

// Walking a tree kept one stack frame per folder level, so a crafted branch ended the server.
// Paths of up to git's default bound of 4096 components list; deeper folders are refused, counted
// from the repository's root whatever path is listed.
TEST(BranchListing, FoldersDeeperThanGitWalksAreRefused) {
  const GitClient client = testing_support::test_git_client();
  const std::vector<std::string> too_deep{
      "error: The selected branch holds folders nested more than 4096 levels deep, which the "
      "plugin does not read."};
  const std::string inner = nested_path(100);
  struct Case {
    std::size_t folders;
    bool listed;
  };
  for (const Case& c : {Case{4095, true}, Case{4096, false}, Case{20000, false}}) {
    TestRepository repository;
    commit_deep_file(repository.path(), c.folders);
    const RepositoryRef reference = new_repository_ref(client, repository.path().string(), "main");
    for (const std::string& path : {std::string{}, inner}) {
      EXPECT_EQ(listing(reference, path),
                c.listed ? std::vector<std::string>{nested_path(c.folders) + "f.txt"} : too_deep)
          << c.folders;
    }
  }
}

} // namespace
} // namespace quillmark::git
