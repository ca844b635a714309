// Edited bodies of a comparison session on a real workspace: store, clear, refusals, limits,
// the row snapshots and the close.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "../domain/temp_dir.h"
#include "../retrieval/workspace_test_files.h"
#include "app/comparison_session_assembly.h"
#include "comparison/comparison_session_views.h"
#include "session_test_support.h"

namespace quillmark::comparison {
namespace {

namespace fs = std::filesystem;
using domain::ChangeKind;
using domain::ComparisonRow;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using retrieval::testing_support::entries;
using retrieval::testing_support::read_text;
using testing::key;
using testing::row;

// Stored as Route's retrieved body, so storing exactly this text again counts as clearing the edit
// rather than as an edit.
constexpr std::string_view kFlowDocument = "<Flow>retrieved</Flow>\n";

// The source body's path classes/<name>.cls is where an edit of this row is written, and its text
// is what an edit is compared against.
ComparisonRow apex_class(std::string name, std::string body) {
  ComparisonRow built = row(MetadataType::ApexClass, name);
  built.snapshot.body = domain::SourceBody{"classes/" + name + ".cls", std::move(body)};
  return built;
}

class SessionEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    // root_ and edits_ are read here, before the workspace is moved into the session.
    auto workspace =
        retrieval::prepare_workspace({anchor_.path(), anchor_.path() / "tideloom"}, "65.0");
    ASSERT_TRUE(workspace);
    root_ = (*workspace)->root();
    edits_ = (*workspace)->edits();
    // The tests rely on these positions: row 0 is Route, row 5 is made undeployable below, and the
    // Layout element, the bundle and "bad/name" each trigger one of the refusals.
    std::vector<ComparisonRow> rows = {
        row(MetadataType::Flow, "Route", ChangeKind::UPDATE, std::string(kFlowDocument)),
        apex_class("Invoice", "class Invoice {}"),
        row(testing::generic_type("RecordType"), "Account.Partner"),
        row(MetadataType::Layout, "Account-Sales::field:Name"),
        row(MetadataType::LightningComponentBundle, "card"),
        row(MetadataType::Flow, "Frozen"),
        row(MetadataType::Flow, "bad/name"),
    };
    rows[5].deployable = false;
    session_ = app::new_comparison_session({.rows = std::move(rows)}, std::move(*workspace));
  }

  std::expected<bool, ComponentEditError> store(const ComponentKey& stored,
                                                std::optional<std::string_view> body) {
    return session_->store_component_body(stored, body);
  }

  domain::testing_support::TempDir anchor_;
  fs::path root_;
  fs::path edits_;
  std::shared_ptr<ComparisonSession> session_;
};

const ComponentKey kRoute = key(MetadataType::Flow, "Route");
const ComponentKey kInvoice = key(MetadataType::ApexClass, "Invoice");

TEST_F(SessionEdits, StoresReplacesAndClearsTheEditedDocument) {
  // true means an edit is now held; false means the store left no edit, because it cleared one or
  // there was nothing to clear.
  ASSERT_EQ(store(kRoute, "<Flow>v1</Flow>"), true);
  const fs::path file = edits_ / "flows" / "Route.flow-meta.xml";
  EXPECT_EQ(session_->edited_document_path(kRoute), file);
  EXPECT_EQ(read_text(file), "<Flow>v1</Flow>");
  ASSERT_EQ(store(kRoute, "<Flow>v2</Flow>"), true);
  EXPECT_EQ(read_text(file), "<Flow>v2</Flow>");
  // Only the document itself: no temporary file of the replacing write stays behind.
  EXPECT_EQ(entries(edits_ / "flows"), std::vector<std::string>{"Route.flow-meta.xml"});

  // Only the snapshot carries the edited flag; rows() still reports row 0 as unedited.
  const std::vector<ComparisonRow> snapshot = session_->snapshot_rows();
  EXPECT_TRUE(snapshot[0].edited);
  EXPECT_FALSE(snapshot[1].edited);
  EXPECT_FALSE(session_->rows()[0].edited);

  // The retrieved body itself is a clear.
  EXPECT_EQ(store(kRoute, kFlowDocument), false);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(session_->edited_document_path(kRoute), std::nullopt);
  EXPECT_FALSE(session_->snapshot_rows()[0].edited);
  // Clearing again when no edit is held also gives false and is not an error.
  EXPECT_EQ(store(kRoute, std::nullopt), false);
}

// An Apex edit is compared with the class body alone and written as a .cls file, not as a metadata
// document.
TEST_F(SessionEdits, SourceFilesAreComparedWithTheirBodyAndWrittenAsTheSourceFile) {
  ASSERT_EQ(store(kInvoice, "class Invoice { }"), true);
  EXPECT_EQ(read_text(edits_ / "classes" / "Invoice.cls"), "class Invoice { }");
  EXPECT_EQ(store(kInvoice, "class Invoice {}"), false);
  EXPECT_FALSE(fs::exists(edits_ / "classes" / "Invoice.cls"));
}

// The limit depends on the row's type: 1,000,001 characters pass for the Flow but fail for the
// class, whose limit is 1,000,000.
TEST_F(SessionEdits, LimitsCountCharactersByTemplate) {
  EXPECT_EQ(store(kRoute, std::string(1'000'001, 'x')), true);
  const auto too_long = store(kInvoice, std::string(1'000'001, 'x'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(component_edit_error_text(too_long.error()),
            "The edited document is longer than 1000000 characters.");
  std::string wide;
  for (int i = 0; i < 1'000'000; ++i) {
    wide += "é";
  }
  // Each é is two bytes in UTF-8, so this 2,000,000-byte text passes because the limit counts
  // characters, not bytes.
  EXPECT_EQ(store(kInvoice, wide), true);
  const auto flow_too_long = store(kRoute, std::string(16'777'217, 'x'));
  ASSERT_FALSE(flow_too_long);
  EXPECT_EQ(flow_too_long.error(),
            (ComponentEditError{ComponentEditErrorKind::TooLong, 16'777'216}));
  // The refused 16,777,217-character store left the earlier 1,000,001-character document in place.
  EXPECT_EQ(read_text(edits_ / "flows" / "Route.flow-meta.xml").size(), 1'000'001u);
}

TEST_F(SessionEdits, RefusalsAndTheirSentences) {
  struct Case {
    ComponentKey key;
    std::string text;
  };
  const std::vector<Case> cases = {
      {key(testing::generic_type("ListView"), "Account.Partner"),
       "The requested component is not part of the active comparison."},
      {key(MetadataType::Layout, "Account-Sales::field:Name"),
       "Only a metadata document that belongs entirely to this row can be edited."},
      {key(MetadataType::LightningComponentBundle, "card"),
       "Only a metadata document that belongs entirely to this row can be edited."},
      {key(MetadataType::Flow, "Frozen"),
       "This row is not deployable, so its document cannot be edited."},
      {key(MetadataType::Flow, "bad/name"), "The component name does not render a safe file path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.name);
    const auto refused = store(c.key, "<x/>");
    ASSERT_FALSE(refused);
    EXPECT_EQ(component_edit_error_text(refused.error()), c.text);
  }
  // A RecordType named like the refused ListView key can be edited, so it is the type that must
  // match a row, not just the name.
  EXPECT_EQ(store(key(testing::generic_type("RecordType"), "Account.Partner"), "<x/>"), true);
  EXPECT_EQ(component_edit_error_text({ComponentEditErrorKind::NoContent, 0, "Route"}),
            "The edited component Route carries no content to replace.");
}

TEST_F(SessionEdits, FileSystemFailuresNameTheStepAndLeaveNoEdit) {
  // A directory sits where the document would go, so the write fails.
  fs::create_directories(edits_ / "flows" / "Route.flow-meta.xml");
  const auto unwritable = store(kRoute, "<Flow/>");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(component_edit_error_text(unwritable.error()),
            "Could not write the edited document: Is a directory (os error 21)");
  // Nothing extra is left beside it, and no edit is recorded for Route.
  EXPECT_EQ(entries(edits_ / "flows"), std::vector<std::string>{"Route.flow-meta.xml"});
  EXPECT_EQ(session_->edited_document_path(kRoute), std::nullopt);

  // A plain file sits where the classes folder should be, so creating that folder fails first.
  retrieval::testing_support::write_text(edits_ / "classes", "not a folder");
  const auto no_folder = store(kInvoice, "class Invoice { }");
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(component_edit_error_text(no_folder.error())
                  .starts_with("Could not create the edits directory: "));
}

// Lowers the largest file this process may write for one scope; SIGXFSZ is ignored meanwhile
// so a write past it fails with EFBIG instead of ending the test program.
class FileSizeCap {
 public:
  // Only the soft limit is lowered, and the hard maximum is kept, so the destructor can raise the
  // limit back to its saved value.
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit capped{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;
  // The limit is restored before the handler, so SIGXFSZ is still ignored at every moment the
  // lowered cap applies.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

// The earlier 15-byte edit already exceeds the 8-byte cap, so the write of the new body fails, and
// the file, the path and the edited flag all must stay as they were.
TEST_F(SessionEdits, AReplacingWriteThatFailsKeepsTheEarlierEdit) {
  ASSERT_EQ(store(kRoute, "<Flow>v1</Flow>"), true);
  const fs::path file = edits_ / "flows" / "Route.flow-meta.xml";
  std::expected<bool, ComponentEditError> failed;
  {
    // The cap lives only in this block, so the checks below run under the normal limit.
    const FileSizeCap cap(8);
    failed = store(kRoute, "<Flow>a second, longer version</Flow>");
  }
  ASSERT_FALSE(failed);
  EXPECT_EQ(component_edit_error_text(failed.error()),
            "Could not write the edited document: File too large (os error 27)");
  EXPECT_EQ(session_->edited_document_path(kRoute), file);
  EXPECT_EQ(read_text(file), "<Flow>v1</Flow>");
  EXPECT_TRUE(session_->snapshot_rows()[0].edited);
  EXPECT_EQ(entries(edits_ / "flows"), std::vector<std::string>{"Route.flow-meta.xml"});
}

// The close removes the workspace while a store keeps trying: once the close has begun, no
// store may create the edits folders again under the removed root.
TEST(SessionEditsAndClose, AStoreRacingTheCloseNeverRecreatesTheWorkspace) {
  const domain::testing_support::TempDir anchor;
  auto workspace =
      retrieval::prepare_workspace({anchor.path(), anchor.path() / "tideloom"}, "65.0");
  ASSERT_TRUE(workspace);
  const fs::path root = (*workspace)->root();
  // The release leaves a window after the removal in which a store that does not wait for the
  // close would write.
  ComparisonCleanup release = [root]() -> std::optional<app_ports::WorkflowError> {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::nullopt;
  };
  const auto session = std::make_shared<ComparisonSession>(
      ComparisonContents{.rows = {row(MetadataType::Flow, "Route", ChangeKind::UPDATE,
                                      std::string(kFlowDocument))}},
      WorkspaceRelease{std::move(*workspace), std::move(release)});
  // stored_once lets the close wait for a live storer, refused marks the SessionClosed answer,
  // finished marks the thread's end, and stop forces the loop to quit.
  std::atomic<bool> stored_once{false};
  std::atomic<bool> refused{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> stop{false};
  std::jthread storer([&] {
    // Each round stores a new v{i} body, so it always differs from the retrieved one and really
    // writes instead of clearing.
    for (int i = 0; !refused && !stop; ++i) {
      const auto stored = session->store_component_body(kRoute, fmt::format("<Flow>v{}</Flow>", i));
      if (stored) {
        stored_once = true;
      } else {
        // Any refusal other than SessionClosed is reported as a failure and ends the loop.
        refused = stored.error().kind == ComponentEditErrorKind::SessionClosed;
        if (!refused) {
          ADD_FAILURE() << component_edit_error_text(stored.error());
          break;
        }
      }
    }
    finished = true;
  });
  // The close starts only after one store has succeeded, unless the storer already ended, so the
  // race runs against an active writer.
  while (!stored_once && !finished) {
    std::this_thread::yield();
  }
  // This runs the release, which removes root and then sleeps 100 ms while stores keep arriving.
  const auto closed = session->clean_up_temporary_metadata();
  // Past the close every store is refused at once; the bound only keeps a broken close from
  // hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop ends the loop even if the SessionClosed refusal never came before the deadline.
  stop = true;
  storer.join();
  EXPECT_EQ(closed, std::nullopt);
  EXPECT_TRUE(refused);
  // The root still being absent shows that no store rebuilt the edits folders after the removal.
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(SessionEdits, AClosedSessionRefusesEveryEditAndKeepsItsRows) {
  ASSERT_EQ(store(kRoute, "<Flow>v1</Flow>"), true);
  ASSERT_EQ(session_->clean_up_temporary_metadata(), std::nullopt);
  ASSERT_FALSE(fs::exists(root_));
  // The unknown key gets the same closed sentence, so the closed state is checked before the
  // component is looked up.
  for (const ComponentKey& edited : {kRoute, key(MetadataType::ApexClass, "Unknown")}) {
    const auto refused = store(edited, "<Flow>v2</Flow>");
    ASSERT_FALSE(refused);
    EXPECT_EQ(component_edit_error_text(refused.error()),
              "The comparison session has been closed; the workspace has been removed.");
  }
  EXPECT_FALSE(fs::exists(root_));
  // All seven rows stay readable after the close.
  EXPECT_EQ(session_->snapshot_rows().size(), 7u);
}

TEST(SessionViews, SelectionFlagsAndSideLabels) {
  ComparisonRow records = row(MetadataType::ProductBundle, "Laptop");
  records.scope = domain::DeployScope::RECORDS;
  ComparisonRow unchanged_records =
      row(MetadataType::ConstraintModel, "Model", ChangeKind::NO_CHANGE);
  unchanged_records.scope = domain::DeployScope::RECORDS;
  const ComparisonRow apex = row(MetadataType::ApexClass, "Invoice");
  const std::vector<ComparisonRow> rows = {records, unchanged_records, apex};
  // With nullopt every row counts, and the changed RECORDS row needs best effort; an unchanged
  // RECORDS row does not, and neither does an Apex row.
  EXPECT_TRUE(selection_requires_best_effort(rows, std::nullopt));
  EXPECT_FALSE(selection_requires_best_effort(rows, ComponentKeySet{}));
  EXPECT_FALSE(
      selection_requires_best_effort(rows, ComponentKeySet{unchanged_records.key(), apex.key()}));
  // The Apex class carries permission subjects, while the RECORDS row and the empty set carry
  // none.
  EXPECT_TRUE(selection_carries_permission_subjects(rows, ComponentKeySet{apex.key()}));
  EXPECT_FALSE(selection_carries_permission_subjects(rows, ComponentKeySet{records.key()}));
  EXPECT_FALSE(selection_carries_permission_subjects(rows, ComponentKeySet{}));

  domain::AuthorizedOrg org;
  org.alias = "prod";
  // The release has no workspace and a cleanup that reports no error, because only the endpoint
  // labels and flags are read.
  const auto session = app::assemble_comparison_session(
      {.source_side = org,
       .target_side =
           domain::GitEndpoint{"/repos/app", {"main", std::nullopt, std::nullopt, true, false}}},
      {nullptr, [] { return std::optional<app_ports::WorkflowError>(); }});
  EXPECT_EQ(source_endpoint_label(*session), "prod");
  // The Git side is labelled with the last folder of the repository path, then "@", then the
  // branch.
  EXPECT_EQ(target_endpoint_label(*session), "app@main");
  EXPECT_FALSE(target_allows_best_effort(*session));
}

TEST(SessionViews, BestEffortTowardProductionOnlyWhenTheComparisonAllowedIt) {
  struct Case {
    TargetOrgClass target_class;
    bool allowed;
    bool expected;
  };
  // Only a confirmed production target needs the allow flag; non-production and unconfirmed
  // targets allow best effort even without it.
  for (const Case c : {Case{TargetOrgClass::NonProduction, false, true},
                       Case{TargetOrgClass::Unconfirmed, false, true},
                       Case{TargetOrgClass::Production, false, false},
                       Case{TargetOrgClass::Production, true, true}}) {
    const auto session = app::assemble_comparison_session(
        {.target_side = domain::AuthorizedOrg{},
         .target_org_class = c.target_class,
         .allow_best_effort_on_production = c.allowed},
        {nullptr, [] { return std::optional<app_ports::WorkflowError>(); }});
    EXPECT_EQ(target_allows_best_effort(*session), c.expected)
        << static_cast<int>(c.target_class) << ' ' << c.allowed;
  }
}

} // namespace
} // namespace quillmark::comparison
