// Constructors and display text of WorkflowError.
#include <gtest/gtest.h>

#include "app_ports/workflow_error.h"

namespace quillmark::app_ports {
namespace {

// U+3000 is Unicode whitespace but not ASCII whitespace, and it still counts as blank. The text
// then falls back to the kind's name.
TEST(WorkflowError, BlankTextLeavesNoMessageAndShowsTheKind) {
  WorkflowError error = new_workflow_error(WorkflowErrorKind::Validation, "  ");
  EXPECT_TRUE(error.messages.empty());
  EXPECT_EQ(workflow_error_text(error), "Validation");
  EXPECT_EQ(workflow_error_text(new_workflow_error(WorkflowErrorKind::Operation, "\u3000")),
            "Operation");
}

// A non-blank message is kept with its padding. A repeated message is dropped while first-seen
// order is kept, the messages are joined with newlines, and the detail does not appear in the
// text.
TEST(WorkflowError, TextKeepsBlanksAndDropsRepeats) {
  EXPECT_EQ(workflow_error_text(new_workflow_error(WorkflowErrorKind::Operation, " padded ")),
            " padded ");
  // The aggregate order is messages, then detail, then kind.
  WorkflowError error{{"first", "second", "first"}, "Prod", WorkflowErrorKind::Operation};
  EXPECT_EQ(workflow_error_text(error), "first\nsecond");
}

// Equality also compares the kind, so an Operation error with the cancellation sentence does not
// equal cancelled_error.
TEST(WorkflowError, CancellationIsTheKindNotTheSentence) {
  WorkflowError cancelled = cancelled_error();
  EXPECT_EQ(cancelled.kind, WorkflowErrorKind::Cancelled);
  EXPECT_EQ(cancelled.messages,
            std::vector<std::string>{"Salesforce field workflow was cancelled"});
  WorkflowError lookalike =
      new_workflow_error(WorkflowErrorKind::Operation, "Salesforce field workflow was cancelled");
  EXPECT_NE(lookalike, cancelled);
}

TEST(WorkflowError, CheckCancelledAsksTheProbe) {
  struct Probe : concurrency::CancellationProbe {
    bool cancelled = false;
    bool is_cancelled() const override { return cancelled; }
  } probe;
  // Returns no error while the probe is not cancelled, and returns cancelled_error once it is.
  EXPECT_FALSE(check_cancelled(probe));
  probe.cancelled = true;
  EXPECT_EQ(check_cancelled(probe), cancelled_error());
}

TEST(WorkflowError, DetailAndNonBlankMessages) {
  // A second with_detail replaces the first detail instead of adding to it.
  WorkflowError error = with_detail(with_detail(cancelled_error(), "Old"), "Prod");
  EXPECT_EQ(error.detail, "Prod");
  // The tab-and-space message is not pushed. cancelled_error already holds one message, so adding
  // "more" brings the count to 2.
  push_nonblank_message(error.messages, " \t");
  push_nonblank_message(error.messages, "more");
  EXPECT_EQ(error.messages.size(), 2u);
}

} // namespace
} // namespace quillmark::app_ports
