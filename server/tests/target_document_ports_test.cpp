// The ports that fetch the target's current layouts and field documents for the deploy run: from
// an org, their progress report, the org they name, the documents they leave out and the clean-up
// text a failed retrieve carries; from a branch, the revision and package directory each document
// is read from, without the CLI.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../core/tests/git/git_test_support.h"
#include "main/ports/target_document_ports.h"
#include "metadata_types/type_catalogue.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;
using metadata_types::MetadataType;
using TargetDocumentStrings = std::vector<std::string>;

// Default probe for fetch_from, shared by every bench.
const testing::NotCancelled kTargetDocumentsNotCancelled;

// Wipes and recreates HOME/name, so benches that reuse a name each start empty.
fs::path target_documents_fresh_root(std::string_view name) {
  // Git's private HOME first, so that every path below is taken under the one HOME.
  git::testing_support::use_private_git_environment();
  // Read only after use_private_git_environment, so the root lies under the HOME that git is
  // given.
  const fs::path root = fs::path(std::getenv("HOME")) / name;
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

// Answers the retrieve as the CLI would, by writing `files` (relative to the project's metadata
// folder) into the project it runs in; `during` runs inside the retrieve.
class RetrievingRunner final : public process::ProcessRunner {
 public:
  // Paths relative to force-app/main/default in the project folder, mapped to the bytes written
  // there.
  std::map<std::string, std::string> files;
  // Each entry becomes a symbolic link at that relative path, pointing at HOME/outside.xml outside
  // the project.
  std::vector<std::string> symbolic_links;
  // Runs after the files and links are written and before the answer is returned; it receives the
  // project folder.
  std::function<void(const fs::path& project)> during;
  process::ProcessResult answer = testing::success("{}");
  // Mutable because the run methods are const; holds each command in the order run.
  mutable std::vector<std::vector<std::string>> commands;

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<fs::path>& working_directory,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    // Delegates with no extra environment, so a command is recorded whichever entry point the
    // gateway calls.
    return run_process_with_env(command, working_directory, timeout, probe, {});
  }
  process::ProcessResult run_process_with_env(const std::vector<std::string>& command,
                                              const std::optional<fs::path>& working_directory,
                                              std::chrono::nanoseconds,
                                              const concurrency::CancellationProbe&,
                                              const process::EnvironmentVariables&) const override {
    commands.push_back(command);
    // Dereferences the working directory, so the retriever must pass one; files land under its
    // force-app/main/default.
    const fs::path metadata = *working_directory / "force-app" / "main" / "default";
    for (const auto& [relative, bytes] : files) {
      fs::create_directories((metadata / relative).parent_path());
      // Binary mode writes bytes such as \xff exactly as given.
      std::ofstream(metadata / relative, std::ios::binary) << bytes;
    }
    for (const std::string& link : symbolic_links) {
      fs::create_directories((metadata / link).parent_path());
      fs::create_symlink(fs::path(std::getenv("HOME")) / "outside.xml", metadata / link);
    }
    if (during) {
      during(*working_directory);
    }
    return answer;
  }
};

// A fresh workspace root, a recording runner and sink, a progress reporter with operation id 1,
// and a git client. fetch_from builds a new retriever for each call.
struct TargetDocumentBench {
  std::shared_ptr<RetrievingRunner> runner = std::make_shared<RetrievingRunner>();
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  std::shared_ptr<progress::ProgressReporter> reporter = progress::new_progress_reporter(sink);
  fs::path root;
  std::shared_ptr<const git::GitClient> client =
      std::make_shared<const git::GitClient>(git::testing_support::test_git_client());

  explicit TargetDocumentBench(std::string_view name) : root(target_documents_fresh_root(name)) {
    reporter->set_operation_id(1);
  }

  std::expected<std::map<std::string, std::string>, app_ports::WorkflowError>
  fetch_from(const domain::Endpoint& target, MetadataType type, const std::set<std::string>& names,
             const concurrency::CancellationProbe& probe = kTargetDocumentsNotCancelled) {
    // The CLI path is never executed: the scripted runner answers every command.
    auto port = make_target_document_retriever(
        root, reporter, std::make_shared<const cli::CliGateway>("/opt/sf/bin/sf", runner), client,
        type);
    return port(target, names, "65.0", probe);
  }

  std::expected<std::map<std::string, std::string>, app_ports::WorkflowError>
  fetch(MetadataType type, const std::set<std::string>& names) {
    // Alias and username differ so that the test can tell which one the retrieve passes after
    // --target-org.
    domain::AuthorizedOrg target;
    target.alias = "prod";
    target.username = "admin@prod.example.com";
    return fetch_from(target, type, names);
  }
};

TEST(TargetDocumentRetriever, ReportsRetrievesByAliasAndLeavesOutWhatCannotBeRead) {
  struct Case {
    MetadataType type;
    std::map<std::string, std::string> files;
    std::vector<std::string> links;
    std::set<std::string> names;
    std::map<std::string, std::string> documents;
  };
  // Layouts: Account holds valid UTF-8 and is kept. Case holds \xff and is dropped. Lead is a link
  // out of the project and is dropped. Task was never written. Fields: Rating__c is kept,
  // Tier__c's lone \xc3 is not valid UTF-8, and Score__c is a link.
  const Case cases[] = {
      {MetadataType::Layout,
       {{"layouts/Account-Account Layout.layout-meta.xml", "<Layout>é</Layout>"},
        {"layouts/Case-Case Layout.layout-meta.xml", "<Layout>\xff</Layout>"}},
       {"layouts/Lead-Lead Layout.layout-meta.xml"},
       {"Account-Account Layout", "Case-Case Layout", "Lead-Lead Layout", "Task-Task Layout"},
       {{"Account-Account Layout", "<Layout>é</Layout>"}}},
      {MetadataType::CustomField,
       {{"objects/Account/fields/Rating__c.field-meta.xml", "<CustomField/>"},
        {"objects/Account/fields/Tier__c.field-meta.xml", "<CustomField>\xc3</CustomField>"}},
       {"objects/Account/fields/Score__c.field-meta.xml"},
       {"Account.Rating__c", "Account.Score__c", "Account.Tier__c"},
       {{"Account.Rating__c", "<CustomField/>"}}},
  };
  git::testing_support::use_private_git_environment();
  // The link target is readable XML, so the links are dropped because they lead outside, not
  // because they cannot be read.
  std::ofstream(fs::path(std::getenv("HOME")) / "outside.xml") << "<Layout>outside</Layout>";
  for (const Case& c : cases) {
    SCOPED_TRACE(metadata_types::type_descriptor(c.type).package_xml_name);
    // The same name on every case: the bench wipes the root, so each case starts empty.
    TargetDocumentBench bench("target-documents-read");
    bench.runner->files = c.files;
    bench.runner->symbolic_links = c.links;
    auto documents = bench.fetch(c.type, c.names);
    ASSERT_TRUE(documents) << app_ports::workflow_error_text(documents.error());
    EXPECT_EQ(*documents, c.documents);
    // One fetch yields exactly one progress report, "retrievingMetadata".
    EXPECT_EQ(bench.sink->reports(), TargetDocumentStrings{"retrievingMetadata"});
    ASSERT_EQ(bench.runner->commands.size(), 1U);
    const auto& command = bench.runner->commands[0];
    const auto org = std::find(command.begin(), command.end(), "--target-org");
    ASSERT_NE(org, command.end());
    EXPECT_EQ(*std::next(org), "prod") << "the alias the user chose, not the username";
    // tideloom is left under the root but empty once the fetch ends.
    EXPECT_TRUE(fs::is_empty(bench.root / "tideloom")) << "the workspace is removed";
  }
}

TEST(TargetDocumentRetriever, AFailedRetrieveCarriesTheCleanupFailureAfterItsOwnText) {
  TargetDocumentBench bench("target-documents-failed");
  bench.runner->answer = testing::failure("Boom", "boom");
  // A temp parent others may write to is refused at clean-up: the workspace stays behind.
  bench.runner->during = [&bench](const fs::path&) {
    fs::permissions(bench.root / "tideloom", fs::perms::group_write, fs::perm_options::add);
  };
  auto documents = bench.fetch(MetadataType::Layout, {"Account-Account Layout"});
  // Restores the mode after the fetch, once clean-up has already seen it.
  fs::permissions(bench.root / "tideloom", fs::perms::group_write, fs::perm_options::remove);
  ASSERT_FALSE(documents);
  EXPECT_EQ(documents.error().kind, app_ports::WorkflowErrorKind::Operation);
  ASSERT_EQ(documents.error().messages.size(), 2U)
      << app_ports::workflow_error_text(documents.error());
  // The retrieve's own failure, naming the alias, comes first; the clean-up failure is appended as
  // the second message.
  EXPECT_EQ(documents.error().messages[0],
            "Salesforce metadata retrieve failed for alias 'prod' (exit code 1, CLI status "
            "Some(1), timed out: false)");
  EXPECT_NE(documents.error().messages[1].find("plugin temp parent"), std::string::npos)
      << documents.error().messages[1];
}

// An empty name set returns an empty map without running a command or reporting progress.
TEST(TargetDocumentRetriever, NoNamesRunNothing) {
  TargetDocumentBench bench("target-documents-nothing");
  EXPECT_EQ(bench.fetch(MetadataType::Layout, {}), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(bench.runner->commands.empty());
  EXPECT_TRUE(bench.sink->reports().empty());
}

// Two package directories: a document is taken from the first that holds it. main is checked out
// with an uncommitted edit, which its side reads; the feature branch is read as committed.
TEST(TargetDocumentRetriever, ABranchIsReadFromItsRevisionAndFirstHoldingPackageDirectory) {
  using git::testing_support::git_step;
  // force-app is listed first, so it is searched before extra.
  const std::string two_directories =
      R"({"packageDirectories":[{"path":"force-app","default":true},{"path":"extra"}]})";
  // The Account layout exists in both directories: force-app's "1" is expected, not extra's "x".
  // The Case layout exists only in extra.
  git::testing_support::TestRepository repository{
      {{"sfdx-project.json", two_directories},
       {"force-app/main/default/layouts/Account-Account Layout.layout-meta.xml",
        "<Layout>1</Layout>"},
       {"extra/main/default/layouts/Account-Account Layout.layout-meta.xml", "<Layout>x</Layout>"},
       {"extra/main/default/layouts/Case-Case Layout.layout-meta.xml", "<Layout>case</Layout>"},
       {"force-app/main/default/objects/Account/fields/Industry.field-meta.xml",
        "<CustomField>committed</CustomField>"}}};
  // feature is made at the commit, before the edit below, so it keeps the committed field.
  git_step(repository.path(), {"branch", "feature"});
  // Written to the work tree only, uncommitted; just the current branch's read sees it.
  git::testing_support::write_file(
      repository.path() / "force-app/main/default/objects/Account/fields/Industry.field-meta.xml",
      "<CustomField>edited</CustomField>");
  const std::string root = repository.path().string();
  struct Case {
    domain::GitBranch branch;
    MetadataType type;
    std::set<std::string> names;
    std::map<std::string, std::string> documents;
  };
  // Lead layout and Rating__c are in no package directory, so they are left out rather than
  // failing. The main case expects the work tree's edited text.
  const Case cases[] = {
      {{.name = "feature"},
       MetadataType::Layout,
       {"Account-Account Layout", "Case-Case Layout", "Lead-Lead Layout"},
       {{"Account-Account Layout", "<Layout>1</Layout>"},
        {"Case-Case Layout", "<Layout>case</Layout>"}}},
      {{.name = "feature"},
       MetadataType::CustomField,
       {"Account.Industry", "Account.Rating__c"},
       {{"Account.Industry", "<CustomField>committed</CustomField>"}}},
      {{.name = "main", .is_current = true},
       MetadataType::CustomField,
       {"Account.Industry"},
       {{"Account.Industry", "<CustomField>edited</CustomField>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch.name + " " + *c.names.begin());
    TargetDocumentBench bench("target-documents-branch");
    auto documents = bench.fetch_from(domain::GitEndpoint{root, c.branch}, c.type, c.names);
    ASSERT_TRUE(documents) << app_ports::workflow_error_text(documents.error());
    EXPECT_EQ(*documents, c.documents);
    // Branch reads use the git client only: the CLI runner is never called and no progress is
    // reported.
    EXPECT_TRUE(bench.runner->commands.empty());
    EXPECT_TRUE(bench.sink->reports().empty());
  }
}

// A branch without sfdx-project.json holds none of the documents; a branch the repository cannot
// be read at is the repository's failure.
TEST(TargetDocumentRetriever, ABranchWithoutAProjectHoldsNothingAndABadOneFails) {
  git::testing_support::TestRepository no_project{{{"README", "no project"}}};
  TargetDocumentBench bench("target-documents-branch-nothing");
  const std::set<std::string> layout = {"Account-Account Layout"};
  // A branch without a project gives an empty map, not an error.
  EXPECT_EQ(bench.fetch_from(domain::GitEndpoint{no_project.path().string(),
                                                 {.name = "main", .is_current = true}},
                             MetadataType::Layout, layout),
            (std::map<std::string, std::string>{}));
  // A name starting with "-" is refused with its own message before any document is read.
  auto option =
      bench.fetch_from(domain::GitEndpoint{no_project.path().string(), {.name = "--output=x"}},
                       MetadataType::Layout, layout);
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error().messages,
            TargetDocumentStrings{"A branch name must not begin with \"-\"."});
  // Neither fetch goes through the CLI runner.
  EXPECT_TRUE(bench.runner->commands.empty());
}

// Cancelled once git's object reader has started.
class CancelledOnceStarted final : public concurrency::CancellationProbe {
 public:
  explicit CancelledOnceStarted(fs::path marker) : marker_(std::move(marker)) {}
  // Becomes true once the wrapper has created the marker file.
  bool is_cancelled() const override { return fs::exists(marker_); }

 private:
  fs::path marker_;
};

// A cancelled run stops reading the target's documents, and the deploy run hears its own
// cancellation rather than a document the target could not give: a branch's object reader that
// never answers is stopped at once (not at its time limit), and a checked-out branch read from
// its work tree answers the cancellation too.
TEST(TargetDocumentRetriever, ACancelledRunStopsReadingABranch) {
  git::testing_support::TestRepository repository{
      {{"sfdx-project.json", std::string{git::testing_support::kProjectFile}},
       {"force-app/main/default/layouts/Account-Account Layout.layout-meta.xml",
        "<Layout>1</Layout>"}}};
  git::testing_support::git_step(repository.path(), {"branch", "feature"});
  const std::set<std::string> layout = {"Account-Account Layout"};
  const std::string root = repository.path().string();

  TargetDocumentBench hanging("target-documents-cancelled-branch");
  const fs::path marker = hanging.root / "reader-started";
  const fs::path wrapper = hanging.root / "git-wrapper";
  // When the fourth argument is cat-file, the wrapper creates the marker and sleeps for 600
  // seconds; every other call is passed on to git.
  std::ofstream(wrapper) << "#!/bin/sh\nif [ \"$4\" = cat-file ]; then\n  touch '" +
                                marker.string() + "'\n  exec sleep 600\nfi\nexec git \"$@\"\n";
  // owner_all includes execute, so the client can run the wrapper as its git program.
  fs::permissions(wrapper, fs::perms::owner_all);
  git::GitClient slow = *hanging.client;
  slow.program = wrapper.string();
  // The test requires the fetch to stop in under half of these 30 seconds (15 s). So the stop must
  // come from the cancellation, not from the timeout.
  slow.command_timeout = std::chrono::seconds{30};
  hanging.client = std::make_shared<const git::GitClient>(slow);
  const CancelledOnceStarted once_started{marker};
  const auto started = std::chrono::steady_clock::now();
  auto stopped = hanging.fetch_from(domain::GitEndpoint{root, {.name = "feature"}},
                                    MetadataType::Layout, layout, once_started);
  ASSERT_FALSE(stopped);
  // The deploy run gets the cancellation error itself, not a missing document.
  EXPECT_EQ(stopped.error(), app_ports::cancelled_error());
  EXPECT_LT(std::chrono::steady_clock::now() - started, slow.command_timeout / 2);

  TargetDocumentBench bench("target-documents-cancelled-work-tree");
  // Cancelled from the start; the current branch is read from the work tree, and that read must
  // report the cancellation as well.
  const testing::AlwaysCancelled cancelled;
  auto work_tree = bench.fetch_from(domain::GitEndpoint{root, {.name = "main", .is_current = true}},
                                    MetadataType::Layout, layout, cancelled);
  ASSERT_FALSE(work_tree);
  EXPECT_EQ(work_tree.error(), app_ports::cancelled_error());
}

} // namespace
} // namespace quillmark::server::ports
