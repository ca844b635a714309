// The retrieval port: where workspaces are made, when it reports that it retrieves, and the error
// each failure reaches the engine as.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "main/ports/retrieval_ports.h"
#include "scripted_cli.h"

namespace quillmark::server::ports {
namespace {

namespace fs = std::filesystem;
using metadata_types::MetadataType;
using testing::scripted_cli;
using Strings = std::vector<std::string>;

// A token that never cancels, shared by the tests here.
const testing::NotCancelled kRetrievalPortsNotCancelled;
// A selection of one ApexClass named A.
const domain::SelectionMap kOneClass = {{MetadataType::ApexClass, {"A"}}};

// Gives each test its own folder under the HOME directory, deleting whatever an earlier run left
// there and recreating it empty.
fs::path retrieval_ports_fresh_root(std::string_view name) {
  const fs::path root = fs::path(std::getenv("HOME")) / name;
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

// Four roots: a trailing slash is dropped, "." and ".." are resolved lexically, "/.." stays at
// "/", and a relative path is made absolute against the current directory. In each case the plugin
// temp parent is the anchor plus "tideloom".
TEST(WorkspaceLocation, IsTheRootAndItsTideloomFolderLexicallyNormalised) {
  struct Case {
    fs::path root;
    fs::path anchor;
  };
  const fs::path current = fs::current_path();
  for (const Case& c :
       {Case{"/home/u/work/", "/home/u/work"}, Case{"/home/u/./x/../work", "/home/u/work"},
        Case{"/..", "/"}, Case{"work", current / "work"}}) {
    SCOPED_TRACE(c.root);
    const auto location = workspace_location(c.root);
    ASSERT_TRUE(location) << location.error();
    EXPECT_EQ(location->trust_anchor, c.anchor);
    EXPECT_EQ(location->plugin_temp_parent, c.anchor / "tideloom");
  }
}

TEST(ObjectRetriever, ANewWorkspaceIsReportedRetrievedAndHandedOver) {
  auto cli = scripted_cli({{{"project", "retrieve"}, testing::success("{}")}});
  const fs::path root = retrieval_ports_fresh_root("retrieval-port-new");
  auto retriever = make_object_retriever(root, cli.reporter, cli.gateway);
  const domain::SelectionMap selection = {{MetadataType::CustomObject, {"Bar__c", "Foo__c"}}};
  // Bar__c and Foo__c are selected but only Foo__c is passed in the fourth argument, and Bar__c
  // comes back as missing. No workspace is passed in, so a new one is made and retrieval is
  // reported once.
  auto retrieved = retriever("dev", "prod", selection, {"Foo__c"}, {}, nullptr, true, "65.0",
                             kRetrievalPortsNotCancelled);
  ASSERT_TRUE(retrieved) << app_ports::workflow_error_text(retrieved.error());
  ASSERT_TRUE(retrieved->workspace);
  // The workspace is created in the tideloom folder of the canonical form of the root.
  EXPECT_EQ(retrieved->workspace->plugin_temp_parent(), fs::canonical(root) / "tideloom");
  EXPECT_EQ(retrieved->missing_objects, std::set<std::string>{"Bar__c"});
  EXPECT_EQ(cli.sink->reports(), Strings{"retrievingMetadata"});
  ASSERT_EQ(cli.runner->commands().size(), 1u);
  // Argument 7 of the retrieve command is the target alias "prod".
  EXPECT_EQ(cli.runner->commands()[0][7], "prod");
}

TEST(ObjectRetriever, AReusedWorkspaceWithNothingToFetchReportsNothing) {
  auto cli = scripted_cli({{{"project", "retrieve"}, testing::success("{}")}});
  const fs::path root = retrieval_ports_fresh_root("retrieval-port-reused");
  // A workspace prepared up front is passed in with kOneClass as the fifth argument, matching the
  // selection, so the port hands the same workspace back without reporting or running anything.
  auto workspace = retrieval::prepare_workspace(*workspace_location(root), "65.0");
  ASSERT_TRUE(workspace);
  auto retriever = make_object_retriever(root, cli.reporter, cli.gateway);
  auto retrieved = retriever("dev", "prod", kOneClass, {}, kOneClass, *workspace, false, "65.0",
                             kRetrievalPortsNotCancelled);
  ASSERT_TRUE(retrieved) << app_ports::workflow_error_text(retrieved.error());
  EXPECT_EQ(retrieved->workspace, *workspace);
  EXPECT_TRUE(cli.sink->reports().empty());
  EXPECT_TRUE(cli.runner->commands().empty());
}

TEST(ObjectRetriever, FailuresReachTheEngineAsCancellationOrOperation) {
  const fs::path root = retrieval_ports_fresh_root("retrieval-port-failures");
  {
    auto cli = scripted_cli({{{"project", "retrieve"}, testing::failure("Boom", "boom")}});
    auto failed = make_object_retriever(root, cli.reporter, cli.gateway)(
        "dev", "prod", kOneClass, {}, {}, nullptr, false, "65.0", kRetrievalPortsNotCancelled);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, app_ports::WorkflowErrorKind::Operation);
    // A CLI failure becomes an Operation error naming the alias "dev" with the exit code, CLI
    // status and timeout flag.
    EXPECT_EQ(failed.error().messages,
              Strings{"Salesforce metadata retrieve failed for alias 'dev' (exit code 1, CLI "
                      "status Some(1), timed out: false)"});
    // The failed retrieve leaves nothing behind in the tideloom folder.
    EXPECT_TRUE(fs::is_empty(root / "tideloom"));
  }
  {
    // No scripted answers and the AlwaysCancelled token; the result is the engine's generic
    // cancellation error.
    auto cli = scripted_cli({});
    const testing::AlwaysCancelled cancelled;
    auto failed = make_object_retriever(root, cli.reporter, cli.gateway)(
        "dev", "prod", kOneClass, {}, {}, nullptr, false, "65.0", cancelled);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), app_ports::cancelled_error());
  }
}

} // namespace
} // namespace quillmark::server::ports
