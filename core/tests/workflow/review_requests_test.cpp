// Editing a component body from the review: stored in the session, shown at once in the
// review's rows, refused outside the reviewed comparison.
#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "app/comparison_session_assembly.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using testing::Harness;

// The one component in the reviewed comparison; tests edit it and compare against it.
const ComponentKey kInvoice{MetadataType::ApexClass, "Invoice"};

// Builds a session with one deployable UPDATE row for Invoice that has a source body. It publishes
// a review carrying an error message and an unmatched preselection, both of which an edit must
// preserve.
struct Review : Harness {
  Review() {
    auto workspace =
        retrieval::prepare_workspace({anchor.path(), anchor.path() / "tideloom"}, "65.0");
    EXPECT_TRUE(workspace);
    domain::ComparisonRow invoice{
        .snapshot = {.key = kInvoice}, .deployable = true, .change = domain::ChangeKind::UPDATE};
    invoice.snapshot.body = domain::SourceBody{"classes/Invoice.cls", "class Invoice {}"};
    session = app::new_comparison_session({.rows = {invoice}}, std::move(*workspace));
    ReviewingState review;
    review.session = session;
    review.error_message = "Deploy failed.";
    review.rows = session->snapshot_rows();
    review.scenario_preselection = ScenarioPreselection{{kInvoice}, {}, {}, {"Flow:Gone"}};
    // The active comparison and the published review are set together under the lock, so the
    // engine sees the same session in both.
    engine->with_locked_state([&](EngineState& s) {
      s.active_comparison = session;
      s.published = std::make_shared<const WorkflowState>(WorkflowState{review});
    });
  }

  const ReviewingState& reviewing() { return std::get<ReviewingState>(state()->content); }

  domain::testing_support::TempDir anchor;
  std::shared_ptr<comparison::ComparisonSession> session;
};

// An edit returns true, and after drain exactly one Reviewing delivery shows the row as edited.
// The message and the preselection are unchanged. An empty body returns false and clears the
// edited flag.
TEST(ReviewEdits, AnEditRefreshesTheReviewRowsAndKeepsTheRest) {
  Review h;
  const auto stored =
      h.engine->set_component_body(h.session->session_id(), kInvoice, "class Invoice { int x; }");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored);
  h.drain();
  ASSERT_EQ(h.delivered_kinds(), std::vector<StateKind>{StateKind::Reviewing});
  EXPECT_TRUE(h.reviewing().rows.at(0).edited);
  EXPECT_EQ(h.reviewing().error_message, "Deploy failed.");
  ASSERT_TRUE(h.reviewing().scenario_preselection);
  EXPECT_EQ(h.reviewing().scenario_preselection->unmatched, std::vector<std::string>{"Flow:Gone"});

  const auto cleared = h.engine->set_component_body(h.session->session_id(), kInvoice, {});
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_FALSE(h.reviewing().rows.at(0).edited);
}

// A session id other than the reviewed one gives NoActiveComparisonSession. A key not in the
// comparison gives NotInComparison with text, and neither refusal publishes anything.
TEST(ReviewEdits, RefusedOutsideTheReviewedComparison) {
  Review h;
  const auto other = h.engine->set_component_body(h.session->session_id() + 1, kInvoice, "x");
  ASSERT_FALSE(other);
  EXPECT_TRUE(std::holds_alternative<NoActiveComparisonSession>(other.error()));

  const auto unknown =
      h.engine->set_component_body(h.session->session_id(), {MetadataType::ApexClass, "Gone"}, "x");
  ASSERT_FALSE(unknown);
  const auto* refused = std::get_if<ComponentEditError>(&unknown.error());
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->kind, ComponentEditErrorKind::NotInComparison);
  EXPECT_FALSE(refused->text.empty());
  h.drain();
  EXPECT_TRUE(h.deliveries->empty());

  // With a screen other than the review published, the same edit is refused even for the right
  // session and key.
  h.engine->with_locked_state([](EngineState& s) {
    s.published = std::make_shared<const WorkflowState>(WorkflowState{SelectingTestsState{}});
  });
  EXPECT_FALSE(h.engine->set_component_body(h.session->session_id(), kInvoice, "x"));
}

} // namespace
} // namespace quillmark::workflow
