// A branch lists what the work tree lists: regular files only, in git's order, and a tree too deep
// to walk, or one that lists past the bounds of a listing, is refused instead of ending the server.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "git/layout.h"
#include "git/listing_bounds.h"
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

// `client`, but with a `git cat-file` that knows no object, so a branch is listed by git's own
// `git ls-tree -r`; every other command runs the shell text `otherwise` (by default, git).
GitClient client_without_cat_file(GitClient client, const std::filesystem::path& script,
                                  std::string_view otherwise = "exec git \"$@\"\n") {
  return testing_support::client_running_script(std::move(client), script,
                                                "#!/bin/sh\n"
                                                "for argument; do\n"
                                                "  if [ \"$argument\" = cat-file ]; then\n"
                                                "    while read -r name; do echo \"$name "
                                                "missing\"; done\n"
                                                "    exit 0\n"
                                                "  fi\n"
                                                "done\n" +
                                                    std::string{otherwise});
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
  const GitClient blind_client = client_without_cat_file(client, wrapper.path() / "blind-git");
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

// Commits on main a tree that names one subtree 64 times on each of `levels` levels ("00" to "63"
// on each), below the folders of `chain` (outermost first), and that chain named by each of
// `siblings` at the root when there are any: a dozen objects that list as 64 to the power of
// `levels` paths (each sibling as many again).
void commit_repeated_tree(const std::filesystem::path& repository, int levels,
                          const std::vector<std::string>& chain = {},
                          const std::vector<std::string>& siblings = {}) {
  std::string script = "cd '" + repository.string() +
                       "' && set -e && t=$(git hash-object -w --stdin </dev/null) && "
                       "mode=100644 && type=blob && for level in $(seq " +
                       std::to_string(levels) +
                       "); do t=$(for i in $(seq -w 0 63); do printf '%s %s %s\t%s\n' $mode "
                       "$type $t $i; done | git mktree); mode=040000; type=tree; done";
  for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
    script += " && t=$(printf '040000 tree %s\t%s\n' $t " + *folder + " | git mktree)";
  }
  if (!siblings.empty()) {
    script += " && t=$(for name in";
    for (const std::string& sibling : siblings) {
      script += " " + sibling;
    }
    script += "; do printf '040000 tree %s\t%s\n' $t $name; done | git mktree)";
  }
  script += " && git update-ref refs/heads/main $(git commit-tree -m repeated $t)";
  ASSERT_EQ(std::system(script.c_str()), 0);
}

GitClient with_listing_limits(GitClient client, ListingLimits limits) {
  client.listing_limits = limits;
  return client;
}

// A listing's refusal as `listing` shows it: the branch "holds more than <what>".
std::vector<std::string> refusal_of_more_than(std::string_view what) {
  return {"error: The selected branch holds more than " + std::string{what} +
          ", which the plugin does not read."};
}

// The bounds a request lives with: 1,000,000 paths and 256 MiB of their text, each named in its
// refusal.
TEST(BranchListing, DefaultBoundsAreAMillionPathsAnd256MiBOfText) {
  ListingBounds bounds;
  EXPECT_TRUE(bounds.check_room(std::size_t{256} << 20).has_value());
  EXPECT_EQ(bounds.check_room((std::size_t{256} << 20) + 1),
            std::unexpected(RepositoryError{RepositoryErrorKind::UnsafePath,
                                            "The selected branch holds more than 256 MiB of file "
                                            "paths, which the plugin does not read."}));
  for (std::size_t path = 0; path < 1'000'000; ++path) {
    ASSERT_TRUE(bounds.count_path(1).has_value()) << path;
  }
  EXPECT_EQ(bounds.count_path(1),
            std::unexpected(RepositoryError{RepositoryErrorKind::UnsafePath,
                                            "The selected branch holds more than 1,000,000 files, "
                                            "which the plugin does not read."}));
  // The text counted so far leaves that much less room.
  EXPECT_TRUE(bounds.check_room((std::size_t{256} << 20) - 1'000'000).has_value());
  EXPECT_EQ(bounds.check_room((std::size_t{256} << 20) - 1'000'000 + 1),
            std::unexpected(RepositoryError{RepositoryErrorKind::UnsafePath,
                                            "The selected branch holds more than 256 MiB of file "
                                            "paths, which the plugin does not read."}));
}

// A branch that names one subtree many times lists as many paths as git would list: 3 levels of
// 64 list whole (262,144 paths), 4 levels (16.7 million) are refused once the walk passes 1,000,000
// paths, before the memory is spent. git's own listing, read piece by piece, answers the same paths
// (those below 00 here, some 250 KB of its output).
TEST(BranchListing, RepeatedSubtreesListUpToAMillionPaths) {
  const GitClient walking = testing_support::test_git_client();
  TestRepository three_levels;
  commit_repeated_tree(three_levels.path(), 3);
  const std::vector<std::string> listed =
      listing(new_repository_ref(walking, three_levels.path().string(), "main"), "");
  ASSERT_EQ(listed.size(), 262'144U);
  EXPECT_EQ(listed.front(), "00/00/00");
  EXPECT_EQ(listed.back(), "63/63/63");
  TempDir wrapper;
  const GitClient ls_tree = client_without_cat_file(walking, wrapper.path() / "ls-tree-git");
  EXPECT_EQ(listing(new_repository_ref(ls_tree, three_levels.path().string(), "main"), "00"),
            std::vector<std::string>(listed.begin(), listed.begin() + 4096));

  TestRepository four_levels;
  commit_repeated_tree(four_levels.path(), 4);
  EXPECT_EQ(listing(new_repository_ref(walking, four_levels.path().string(), "main"), ""),
            refusal_of_more_than("1,000,000 files"));
}

// Both roads to a listing stop at either bound, lowered here: too many paths (git's own listing of
// a tree of 16.7 million paths, about 1 GB, is stopped within a few records), and long paths, a
// chain of long folder names above a repeated subtree, refused by their text before their count.
// What was refused is not kept: asked again, it is refused again.
TEST(BranchListing, BothRoadsStopAtEitherBound) {
  struct Case {
    std::string_view name;
    int levels;
    std::vector<std::string> chain;
    std::vector<std::string> expected;
    // What git's own listing may have written before it was stopped, in both runs.
    std::uint64_t read_at_most;
  };
  const Case cases[] = {
      {"many paths", 4, {}, refusal_of_more_than("1,000 files"), 1U << 20},
      {"long paths",
       2,
       {std::string(1000, 'a'), std::string(1000, 'b')},
       refusal_of_more_than("1 MiB of file paths"),
       4U << 20},
  };
  TempDir wrapper;
  for (const Case& c : cases) {
    const auto sink = std::make_shared<testing_support::CliEventSink>();
    const GitClient walking =
        with_listing_limits(testing_support::logged_test_git_client(sink), {1000, 1});
    const GitClient ls_tree = client_without_cat_file(walking, wrapper.path() / "ls-tree-git");
    TestRepository repository;
    commit_repeated_tree(repository.path(), c.levels, c.chain);
    for (const GitClient* client : {&walking, &ls_tree}) {
      SCOPED_TRACE(std::string{c.name} + ", " + client->program);
      const RepositoryRef reference =
          new_repository_ref(*client, repository.path().string(), "main");
      EXPECT_EQ(listing(reference, ""), c.expected);
      EXPECT_EQ(listing(reference, "."), c.expected);
    }
    const auto read = sink->stdout_bytes(ls_tree.program + " ls-tree");
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_LT(*read, c.read_at_most) << c.name;
  }

  // One path alone past the bound, from a git that goes on writing it: refused while it arrives.
  const auto sink = std::make_shared<testing_support::CliEventSink>();
  const GitClient endless = client_without_cat_file(
      with_listing_limits(testing_support::logged_test_git_client(sink), {1000, 1}),
      wrapper.path() / "endless-path-git",
      "printf '100644 blob %040d\\t' 0\n"
      "head -c 3000000 /dev/zero | tr '\\0' a\n");
  TestRepository repository;
  EXPECT_EQ(listing(new_repository_ref(endless, repository.path().string(), "main"), ""),
            refusal_of_more_than("1 MiB of file paths"));
  const auto read = sink->stdout_bytes(endless.program + " ls-tree");
  ASSERT_TRUE(read.has_value());
  EXPECT_LT(*read, 2'000'000U);
}

// What one request keeps of a branch is bounded as a whole: a project file may name any number of
// package directories, each naming the same subtree. With room for 10,000 paths, two folders of
// 4,096 list and the third is refused; what was refused is not counted, and a later request starts
// with nothing kept.
TEST(BranchListing, TheListingsOneRequestKeepsShareTheBounds) {
  TestRepository repository;
  commit_repeated_tree(repository.path(), 2, {}, {"a", "b", "c"});
  const GitClient client = with_listing_limits(testing_support::test_git_client(), {10'000, 256});
  const RepositoryRef reference = new_repository_ref(client, repository.path().string(), "main");
  EXPECT_EQ(listing(reference, "a").size(), 4096U);
  EXPECT_EQ(listing(reference, "b").size(), 4096U);
  EXPECT_EQ(listing(reference, "c"), refusal_of_more_than("10,000 files"));
  EXPECT_EQ(listing(reference, "a/00").size(), 64U);
  EXPECT_EQ(listing(new_repository_ref(client, repository.path().string(), "main"), "c").size(),
            4096U);
}

// Says cancelled once it has been asked `allowed` times after it was armed.
class CancelledAfterQuestions final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return armed.load() && asked.fetch_add(1) + 1 > allowed; }
  std::atomic<bool> armed{false};
  int allowed = 0;
  mutable std::atomic<int> asked{0};
};

// A walk over trees already read never waits on git, so it asks for the request's cancellation as
// it goes and stops at the first yes.
TEST(BranchListing, CancellationStopsAWalkOverTreesAlreadyRead) {
  TestRepository repository;
  commit_repeated_tree(repository.path(), 3, {"a"});
  const GitClient client = testing_support::test_git_client();
  CancelledAfterQuestions probe;
  probe.allowed = 2;
  RepositoryRef reference = new_repository_ref(client, repository.path().string(), "main");
  reference.probe = &probe;
  ASSERT_EQ(listing(reference, "a").size(), 262'144U);
  probe.armed = true;
  EXPECT_EQ(listing(reference, "a/"),
            std::vector<std::string>{"error: The git command was cancelled."});
  EXPECT_EQ(probe.asked.load(), 3);
}

} // namespace
} // namespace quillmark::git
