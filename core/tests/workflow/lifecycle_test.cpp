// Operation ids, supersession, stale results, refused dispatch, clean-up ordering and the
// revision rule, driven step by step through executors the test drains.
#include <gtest/gtest.h>

#include "workflow/failure_texts.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using testing::Harness;
using testing::org;
using Orgs = std::vector<domain::AuthorizedOrg>;

// A fresh harness starts on LoadingOrgs with no active operation and generation 0. Its defaults
// are the CustomField type, an empty selection and no source or target org, and nothing is queued
// on either executor.
TEST(WorkflowLifecycle, NewWorkflowIsIdleOnLoadingOrgs) {
  Harness h;
  WorkflowSnapshot snapshot = h.engine->get_workflow_state();
  EXPECT_EQ(snapshot.state->kind(), StateKind::LoadingOrgs);
  EXPECT_FALSE(snapshot.active_operation);
  EXPECT_EQ(h.generation(), 0u);
  h.engine->with_locked_state([](EngineState& s) {
    EXPECT_EQ(s.current_type, metadata_types::MetadataType::CustomField);
    EXPECT_TRUE(s.selection.empty());
    EXPECT_FALSE(s.source);
    EXPECT_FALSE(s.target);
  });
  EXPECT_EQ(h.ui->pending(), 0u);
  EXPECT_EQ(h.background->pending(), 0u);
}

// The first listing starts a second load from inside its own callback. The ids come out as 1 and
// 2, and the first probe already reads as cancelled. No Selecting state ever carries the first
// result.
TEST(WorkflowLifecycle, SupersedingOperationCancelsTheRunningWorkAndDropsItsResult) {
  Harness h;
  std::optional<OperationId> second;
  bool first_probe_cancelled = false;
  int calls = 0;
  h.app->on_list_orgs = [&](const concurrency::CancellationProbe& probe)
      -> std::expected<Orgs, app_ports::WorkflowError> {
    // Only the first call re-enters the engine. The listing for operation 2 returns normally, so
    // the harness is not re-entered a second time.
    if (++calls == 1) {
      // A new request arrives while the first listing runs.
      second = h.engine->begin_load_orgs();
      first_probe_cancelled = probe.is_cancelled();
      return Orgs{org("First")};
    }
    return Orgs{org("Second")};
  };
  std::optional<OperationId> first = h.engine->begin_load_orgs();
  h.drain();

  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_TRUE(first_probe_cancelled);
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  ASSERT_EQ(h.selecting().orgs.size(), 1u);
  EXPECT_EQ(h.selecting().orgs[0].alias, "Second");
  // Every delivery is checked, not just the final state, so even a briefly published stale result
  // "First" would fail the test.
  for (const testing::Delivery& delivery : *h.deliveries) {
    if (delivery.kind == StateKind::Selecting) {
      EXPECT_EQ(std::get<SelectingState>(delivery.state->content).orgs[0].alias, "Second");
    }
  }
}

// Each case leaves the first operation's result queued on the UI dispatcher and begins a second
// load before that queue runs. The queued result must then be dropped, with no Error delivered for
// it.
TEST(WorkflowLifecycle, StaleResultIsDroppedSilently) {
  struct Case {
    const char* name;
    decltype(testing::ScriptedApp::on_list_orgs) first;
    std::size_t waiting_on_ui; // begin, busy state, the result and what follows it
  };
  const Case cases[] = {
      {"completion", [](const concurrency::CancellationProbe&) { return Orgs{org("A")}; }, 6},
      {"failure",
       [](const concurrency::CancellationProbe&) -> std::expected<Orgs, app_ports::WorkflowError> {
         return std::unexpected(
             app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, "late"));
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.app->on_list_orgs = c.first;
    h.engine->begin_load_orgs();
    h.background->drain(); // the first result waits on the UI dispatcher
    // The counts differ by path: a completion leaves 6 UI tasks queued and a failure leaves 3, as
    // the field's comment breaks down.
    ASSERT_EQ(h.ui->pending(), c.waiting_on_ui);
    h.app->on_list_orgs = [](const concurrency::CancellationProbe&) { return Orgs{}; };
    h.engine->begin_load_orgs();
    // Draining only the UI runs the stale result and the second begin. The second listing still
    // waits on the background executor, so the state stays LoadingOrgs with an operation active.
    h.ui->drain();
    EXPECT_EQ(h.kind(), StateKind::LoadingOrgs);
    EXPECT_TRUE(h.engine->get_workflow_state().active_operation.has_value());
    // The full drain runs the second listing, whose empty org list produces an empty Selecting
    // state.
    h.drain();
    ASSERT_EQ(h.kind(), StateKind::Selecting);
    EXPECT_TRUE(h.selecting().orgs.empty());
    for (const StateKind kind : h.delivered_kinds()) {
      EXPECT_NE(kind, StateKind::Error);
    }
  }
}

// Both begins happen before any work runs. The first queued listing finds its probe already
// cancelled when it finally executes, and the second does not.
TEST(WorkflowLifecycle, WorkOfASupersededOperationGetsACancelledProbe) {
  Harness h;
  std::vector<bool> cancelled;
  h.app->on_list_orgs = [&](const concurrency::CancellationProbe& probe) {
    cancelled.push_back(probe.is_cancelled());
    return Orgs{};
  };
  h.engine->begin_load_orgs();
  h.engine->begin_load_orgs();
  h.drain();
  EXPECT_EQ(cancelled, (std::vector<bool>{true, false}));
}

// The begin and busy state are delivered and then cleared before the UI starts refusing. The
// completion cannot be posted, so the engine stores a fixed Error state directly, clears the
// active operation and delivers nothing.
TEST(WorkflowLifecycle, RefusedCompletionEndsOnErrorWithoutNotification) {
  Harness h;
  h.engine->begin_load_orgs();
  h.ui->drain();
  h.deliveries->clear();
  h.ui->set_accepting(false);
  h.background->drain();
  EXPECT_TRUE(h.deliveries->empty());
  WorkflowSnapshot snapshot = h.engine->get_workflow_state();
  ASSERT_EQ(snapshot.state->kind(), StateKind::Error);
  EXPECT_EQ(std::get<ErrorState>(snapshot.state->content).message,
            "Could not publish workflow completion on the UI dispatcher.");
  EXPECT_FALSE(snapshot.active_operation);
}

// Even with the background executor refusing, begin still hands out id 1. The rejection becomes an
// Operation failure whose details are the executor's own text, and Error is the last delivery.
TEST(WorkflowLifecycle, RefusedBackgroundWorkFailsTheOperation) {
  Harness h;
  h.background->set_accepting(false);
  EXPECT_EQ(h.engine->begin_load_orgs(), 1u);
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Salesforce operation failed.");
  EXPECT_EQ(h.error().details, "Background executor rejected the task.");
  EXPECT_EQ(h.delivered_kinds().back(), StateKind::Error);
}

// A thrown exception inside the work is caught and shown as an Operation failure. The message is
// generic, the details are the exception text with "secret" replaced by "<redacted>", and no
// operation stays active.
TEST(WorkflowLifecycle, EscapedFailureBecomesTheDetailsOfTheErrorScreen) {
  Harness h;
  h.app->on_list_orgs =
      [](const concurrency::CancellationProbe&) -> std::expected<Orgs, app_ports::WorkflowError> {
    throw std::runtime_error("index out of range with secret token");
  };
  h.engine->begin_load_orgs();
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Salesforce operation failed.");
  EXPECT_EQ(h.error().details, "index out of range with <redacted> token");
  EXPECT_FALSE(h.engine->get_workflow_state().active_operation);
}

// The same session, set as both the active and the pending comparison, is cleaned only once. The
// listing is queued only after the clean-up task has run.
TEST(WorkflowLifecycle, CleanupRunsBeforeTheWorkAndOnceForAComparisonBothPendingAndActive) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  auto reviewed = testing::comparison(7, log);
  h.engine->with_locked_state([&](EngineState& s) {
    s.active_comparison = reviewed.session;
    s.pending_comparison = reviewed.session;
  });
  h.app->on_list_orgs = [&](const concurrency::CancellationProbe&) {
    log->push_back("list orgs");
    return Orgs{};
  };
  h.engine->begin_load_orgs();
  EXPECT_EQ(h.background->pending(), 0u) << "the work waits for the clean-up";
  ASSERT_EQ(h.cleanup->pending(), 1u);
  h.cleanup->drain();
  h.drain();
  // The log order shows the clean-up finishing strictly before the work starts.
  EXPECT_EQ(*log, (std::vector<std::string>{"cleanup 7", "list orgs"}));
  h.engine->with_locked_state([](EngineState& s) {
    EXPECT_FALSE(s.active_comparison);
    EXPECT_FALSE(s.pending_comparison);
  });
}

// This session's clean-up fails on its first two attempts and then succeeds, as the three log
// entries and the final empty deferred list show. The first failure ends the load on Error, with
// details that join the headline and the session's message.
TEST(WorkflowLifecycle, FailedCleanupFailsTheOperationAndKeepsTheComparisonOnce) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  auto stuck = testing::comparison(3, log, 2, "The folder is busy.");
  h.engine->with_locked_state([&](EngineState& s) { s.active_comparison = stuck.session; });
  h.engine->begin_load_orgs();
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Temporary metadata cleanup failed.");
  EXPECT_EQ(h.error().details, "Temporary metadata cleanup failed.\nThe folder is busy.");

  // The deferred comparison is retried by a new comparison; it fails once more and stays
  // deferred only once.
  h.engine->begin_new_comparison();
  h.drain();
  h.engine->with_locked_state([&](EngineState& s) {
    // After the second failure the session stays deferred exactly once rather than being appended
    // again.
    ASSERT_EQ(s.deferred_cleanup.size(), 1u);
    EXPECT_EQ(s.deferred_cleanup[0], stuck.session);
  });
  h.engine->begin_new_comparison();
  h.drain();
  // The third attempt succeeds, so the new comparison reaches Selecting and the deferred list
  // empties.
  EXPECT_EQ(h.kind(), StateKind::Selecting);
  h.engine->with_locked_state([](EngineState& s) { EXPECT_TRUE(s.deferred_cleanup.empty()); });
  EXPECT_EQ(log->size(), 3u);
}

// With both the clean-up and fallback executors refusing, begin_load_orgs runs the clean-up on the
// calling thread before it returns, then queues the listing.
TEST(WorkflowLifecycle, CleanupRunsOnTheCallingThreadWhenNothingElseTakesIt) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  h.engine->with_locked_state(
      [&](EngineState& s) { s.active_comparison = testing::comparison(1, log).session; });
  h.cleanup->set_accepting(false);
  h.fallback->set_accepting(false);
  h.engine->begin_load_orgs();
  EXPECT_EQ(*log, std::vector<std::string>{"cleanup 1"});
  EXPECT_EQ(h.background->pending(), 1u);
}

// A clean-up task that finds itself on the UI thread does not clean. It re-queues on the fallback
// runner, and only that runner's task writes the log and lets the listing be queued.
TEST(WorkflowLifecycle, CleanupLeavesTheUiDispatcherForTheFallbackRunner) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  h.engine->with_locked_state(
      [&](EngineState& s) { s.active_comparison = testing::comparison(1, log).session; });
  h.engine->begin_load_orgs();
  *h.on_ui_thread = true; // the cleanup executor's task finds itself on the UI thread
  h.cleanup->drain();
  EXPECT_TRUE(log->empty());
  ASSERT_EQ(h.fallback->pending(), 1u);
  *h.on_ui_thread = false;
  h.fallback->drain();
  EXPECT_EQ(*log, std::vector<std::string>{"cleanup 1"});
  EXPECT_EQ(h.background->pending(), 1u);
}

// Two error publications made before the UI drains collapse into one delivery, which carries the
// later text "second".
TEST(WorkflowLifecycle, OnlyTheNewestPublicationReachesTheListener) {
  Harness h;
  h.load_orgs({org("A")});
  h.engine->publish_error_message("first");
  h.engine->publish_error_message("second");
  h.ui->drain();
  ASSERT_EQ(h.deliveries->size(), 1u);
  EXPECT_EQ(std::get<SelectingState>(h.deliveries->at(0).state->content).error_message, "second");
}

// Draining the UI once after a begin yields a single delivery: the busy LoadingOrgs state carrying
// operation "loadOrgs" with id 1, with no separate begin notice before it.
TEST(WorkflowLifecycle, BeginNotificationIsSkippedWhenTheBusyStateFollows) {
  Harness h;
  h.engine->begin_load_orgs();
  h.ui->drain();
  ASSERT_EQ(h.deliveries->size(), 1u);
  EXPECT_EQ(h.deliveries->at(0).kind, StateKind::LoadingOrgs);
  ASSERT_TRUE(h.deliveries->at(0).active);
  EXPECT_EQ(h.deliveries->at(0).active->kind, "loadOrgs");
  EXPECT_EQ(h.deliveries->at(0).active->operation_id, 1u);
}

// After close, a new listener still receives id 1 but is never called, and the publication queued
// before close is never delivered. Begin and cancel both report failure, and the state stays on
// the last Selecting.
TEST(WorkflowLifecycle, NothingIsDeliveredAfterClose) {
  Harness h;
  h.load_orgs({org("A")});
  h.engine->publish_error_message("posted before shutdown");
  h.engine->close_workflow();
  int late_calls = 0;
  const std::uint64_t id =
      h.engine->subscribe_state_listener([&](const StateNotification&) { ++late_calls; });
  EXPECT_EQ(id, 1u);
  h.drain();
  EXPECT_TRUE(h.deliveries->empty());
  EXPECT_EQ(late_calls, 0);
  EXPECT_FALSE(h.engine->begin_load_orgs());
  EXPECT_FALSE(h.engine->cancel_operation(std::nullopt));
  EXPECT_EQ(h.engine->get_workflow_state().state->kind(), StateKind::Selecting);
}

// While the UI refuses, a publication still updates the stored state that getters read; only the
// notification is lost.
TEST(WorkflowLifecycle, RefusingDispatcherStillChangesThePublishedState) {
  Harness h;
  h.load_orgs({org("A")});
  h.ui->set_accepting(false);
  h.engine->publish_error_message("shown through getState");
  EXPECT_TRUE(h.deliveries->empty());
  EXPECT_EQ(h.selecting().error_message, "shown through getState");
}

// Cancelling the stale id 1 returns false and leaves the revision unchanged. Cancelling the
// current id 2 succeeds even after that operation has finished, moves the generation to 3 and
// delivers exactly one Error with no details.
TEST(WorkflowCancel, ObeysOnlyTheCurrentId) {
  Harness h;
  h.engine->begin_load_orgs();
  h.engine->begin_load_orgs();
  h.drain();
  h.deliveries->clear();
  const auto revision = h.engine->with_locked_state([](EngineState& s) { return s.revision; });
  EXPECT_FALSE(h.engine->cancel_operation(1));
  EXPECT_EQ(h.engine->with_locked_state([](EngineState& s) { return s.revision; }), revision);

  // The current id is obeyed even though its operation has finished.
  EXPECT_TRUE(h.engine->cancel_operation(2));
  EXPECT_EQ(h.generation(), 3u);
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Operation cancelled.");
  EXPECT_FALSE(h.error().details);
  EXPECT_EQ(h.delivered_kinds(), std::vector<StateKind>{StateKind::Error});
}

// With no id and nothing ever begun, cancel still succeeds, moving the generation from 0 to 1 and
// the state to Error.
TEST(WorkflowCancel, WithoutIdWhenNothingEverBegan) {
  Harness h;
  EXPECT_TRUE(h.engine->cancel_operation(std::nullopt));
  EXPECT_EQ(h.generation(), 1u);
  EXPECT_EQ(h.kind(), StateKind::Error);
}

// The work sees the cancellation through its probe and returns the cancelled error, so the screen
// keeps "Operation cancelled." instead of showing a listing result.
TEST(WorkflowCancel, CancelledWorkCannotOverwriteTheCancelledScreen) {
  Harness h;
  h.app->on_list_orgs = [](const concurrency::CancellationProbe& probe)
      -> std::expected<Orgs, app_ports::WorkflowError> {
    if (auto cancelled = app_ports::check_cancelled(probe)) {
      return std::unexpected(*cancelled);
    }
    return Orgs{org("A")};
  };
  const auto id = h.engine->begin_load_orgs();
  EXPECT_TRUE(h.engine->cancel_operation(id));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Operation cancelled.");
}

// Cancelling while the active comparison's clean-up fails puts both outcomes into the message, and
// the clean-up's own text becomes the details.
TEST(WorkflowCancel, FailedCleanupAfterCancelIsShown) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  auto stuck = testing::comparison(4, log, 1, "Permission denied");
  h.engine->with_locked_state([&](EngineState& s) { s.active_comparison = stuck.session; });
  EXPECT_TRUE(h.engine->cancel_operation(std::nullopt));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Operation cancelled, but temporary metadata cleanup failed.");
  EXPECT_EQ(h.error().details, "Permission denied");
}

// Close cleans up inline without executors. The active session 1 is cleaned once, and the deferred
// session 2 fails and is tried a second time within the same close. A second close adds no further
// attempts.
TEST(WorkflowClose, CleansUpInlineAndRetriesFailuresOnce) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  auto active = testing::comparison(1, log);
  auto deferred = testing::comparison(2, log, 1);
  h.engine->with_locked_state([&](EngineState& s) {
    s.active_comparison = active.session;
    s.deferred_cleanup.push_back(deferred.session);
  });
  h.engine->close_workflow();
  EXPECT_EQ(*log, (std::vector<std::string>{"cleanup 1", "cleanup 2", "cleanup 2"}));
  h.engine->close_workflow();
  EXPECT_EQ(log->size(), 3u);
}

// A clean-up that fails once is surfaced for the current id. This advances the generation by one
// and shows the clean-up headline with "Locked file" as the details. The batch is tried again (a
// second "cleanup 5"), which leaves nothing deferred.
TEST(WorkflowSurfacedCleanup, EndsTheOperationAndRetriesTheBatch) {
  Harness h;
  auto log = std::make_shared<std::vector<std::string>>();
  auto stuck = testing::comparison(5, log, 1, "Locked file");
  h.engine->begin_load_orgs();
  const OperationId id = h.generation();
  CleanupOutcome outcome = h.engine->run_cleanup({stuck.session});
  h.engine->surface_cleanup_failure(std::move(outcome), id);
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().message, "Temporary metadata cleanup failed.");
  EXPECT_EQ(h.error().details, "Locked file");
  EXPECT_EQ(h.generation(), id + 1);
  h.engine->with_locked_state([](EngineState& s) { EXPECT_TRUE(s.deferred_cleanup.empty()); });
  EXPECT_EQ(*log, (std::vector<std::string>{"cleanup 5", "cleanup 5"}));
}

} // namespace
} // namespace quillmark::workflow
