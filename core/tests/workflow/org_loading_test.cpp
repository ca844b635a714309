// Org list loading, the two sides of a comparison, the remembered sides and the key check.
#include <gtest/gtest.h>

#include "app/app.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using testing::Harness;
using testing::org;
using testing::org_request;
using testing::ScriptedApp;
using Orgs = std::vector<domain::AuthorizedOrg>;
using metadata_types::MetadataType;

// A git endpoint for /repo on branch main, used where a side must not be an org.
Endpoint git_request() {
  GitBranch branch;
  branch.name = "main";
  return GitEndpoint{"/repo", branch};
}

// Returns the alias of an org endpoint, or nullopt when there is none or it is a git endpoint.
std::optional<std::string> alias_of(const std::optional<domain::Endpoint>& endpoint) {
  if (!endpoint || !std::holds_alternative<domain::AuthorizedOrg>(*endpoint)) {
    return std::nullopt;
  }
  return std::get<domain::AuthorizedOrg>(*endpoint).alias;
}

TEST(WorkflowLoadOrgs, EndsOnSelectingWithTheOrgList) {
  Harness h;
  h.app->on_list_orgs = [](const concurrency::CancellationProbe&) {
    return Orgs{org("Dev"), org("Prod")};
  };
  // The first operation on a fresh harness gets id 1.
  EXPECT_EQ(h.engine->begin_load_orgs(), 1u);
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(h.selecting().orgs.size(), 2u);
  EXPECT_FALSE(h.selecting().error_message);
  EXPECT_EQ(h.delivered_kinds(),
            (std::vector<StateKind>{StateKind::LoadingOrgs, StateKind::Selecting}));
  EXPECT_FALSE(h.deliveries->back().active);
}

TEST(WorkflowLoadOrgs, EmptyListExplainsHowToAddAnOrg) {
  Harness h;
  h.engine->begin_load_orgs();
  h.drain();
  // An empty org list is not an error screen. The selection screen stays and carries this guidance
  // as its message.
  EXPECT_EQ(h.selecting().error_message,
            "No Salesforce CLI aliases were found. Use the + button next to the Source or Target "
            "dropdown to log in to an org, or authenticate one in a terminal and select Reload "
            "Orgs.");
}

TEST(WorkflowLoadOrgs, UnfilledOrgListerEndsOnTheErrorScreenWithItsSentence) {
  // Uses manual executors and unfilled ports instead of the harness, so the real app's answer for
  // a missing org lister is observed.
  auto ui = std::make_shared<testing::ManualExecutor>();
  auto background = std::make_shared<testing::ManualExecutor>();
  auto workflow = build_workflow(
      WorkflowBuilder(app::new_app(app_ports::unfilled_app_ports()), background, ui));
  workflow->begin_load_orgs();
  // The background executor runs until it is empty, then one UI task. This repeats until neither
  // has work, so completions queued by either side are run.
  while (background->run_next() || ui->run_next()) {
  }
  auto state = workflow->published_state();
  ASSERT_EQ(state->kind(), StateKind::Error);
  const auto& error = std::get<ErrorState>(state->content);
  EXPECT_EQ(error.message, "Listing Salesforce orgs is not available in this configuration.");
}

// After a component is chosen, reloading Dev with a different username drops the source. Its
// listings and selection go with it.
TEST(WorkflowLoadOrgs, ReloadDropsASourceWhoseUserChanged) {
  Harness h;
  h.load_orgs({org("Dev")});
  h.engine->select_source_endpoint(org_request("Dev"));
  h.app->on_list_components = [](const domain::Endpoint&, MetadataType,
                                 const concurrency::CancellationProbe&) {
    return ScriptedApp::Listed{testing::listed("Account")};
  };
  h.drain();
  // Choosing a field builds a non-empty manifest, so the later check proves that clearing
  // happened.
  h.engine->select_metadata_type(MetadataType::CustomField, {"Account"});
  ASSERT_FALSE(h.selecting().manifest.empty());

  h.load_orgs({org("Dev", "someone.else@example.com")});
  h.engine->with_locked_state([](EngineState& s) {
    EXPECT_FALSE(s.source);
    EXPECT_TRUE(s.listings.empty());
    EXPECT_TRUE(s.selection.empty());
  });
}

TEST(WorkflowLoadOrgs, SourceIsKeptWhenTheSameOrgIsListedAgain) {
  Harness h;
  h.load_orgs({org("Dev")});
  h.engine->select_source_endpoint(org_request("Dev"));
  h.drain();
  // Same alias, and a username that differs from the first only in letter case. The source is
  // kept, and it now carries the newly listed record's username.
  h.load_orgs({org("Dev", "DEV@EXAMPLE.COM", "00DDEV"), org("Other")});
  EXPECT_EQ(alias_of(h.selecting().source), "Dev");
  EXPECT_EQ(std::get<domain::AuthorizedOrg>(*h.selecting().source).username, "DEV@EXAMPLE.COM");
}

// The source is remembered as soon as it is chosen. Cancelling its listing before anything is
// selected removes it from memory again, while the target is kept.
TEST(WorkflowLoadOrgs, InterruptedListingWithNothingChosenDropsTheSourceFromMemory) {
  Harness h;
  h.load_orgs({org("Dev"), org("Prod")});
  h.engine->select_target_endpoint(org_request("Prod"));
  const auto id = h.engine->select_source_endpoint(org_request("Dev"));
  ASSERT_EQ(h.memory->stored.source, "Dev");
  EXPECT_TRUE(h.engine->cancel_operation(id));
  h.drain();
  h.load_orgs({org("Dev"), org("Prod")});
  EXPECT_FALSE(h.selecting().source);
  EXPECT_EQ(alias_of(h.selecting().target), "Prod");
  EXPECT_EQ(h.memory->stored.source, std::nullopt);
  EXPECT_EQ(h.memory->stored.target, "Prod");
}

// The remembered pair is applied on the first load and saves nothing. After both sides are
// cleared, a second load restores nothing, and memory was read only once.
TEST(WorkflowEndpointRestore, AppliesTheRememberedOrgsOnce) {
  Harness h;
  h.memory->stored = {"Dev", "Prod"};
  h.load_orgs({org("Dev"), org("Prod")});
  EXPECT_EQ(alias_of(h.selecting().source), "Dev");
  EXPECT_EQ(alias_of(h.selecting().target), "Prod");
  EXPECT_TRUE(h.memory->saves.empty()) << "a restore saves nothing";

  h.engine->with_locked_state([](EngineState& s) {
    s.source.reset();
    s.target.reset();
  });
  h.load_orgs({org("Dev"), org("Prod")});
  EXPECT_FALSE(h.selecting().source);
  EXPECT_FALSE(h.selecting().target);
  EXPECT_EQ(h.memory->loads, 1);
}

// Two Dev entries with different users make the remembered source ambiguous, so only Prod is
// restored.
TEST(WorkflowEndpointRestore, AmbiguousSourceAliasRestoresOnlyTheTarget) {
  Harness h;
  h.memory->stored = {"Dev", "Prod"};
  h.load_orgs({org("Dev", "one@example.com"), org("Dev", "two@example.com"), org("Prod")});
  EXPECT_FALSE(h.selecting().source);
  EXPECT_EQ(alias_of(h.selecting().target), "Prod");
}

// The unknown alias returns no operation and shows its refusal. The generation stays at 1, the
// load's id.
TEST(WorkflowSelectSource, UnknownAliasShowsTheRefusalOnTheCurrentScreen) {
  Harness h;
  h.load_orgs({org("Dev")});
  EXPECT_FALSE(h.engine->select_source_endpoint(org_request("Missing")));
  EXPECT_EQ(h.selecting().error_message, "Select a source org or git repository.");
  EXPECT_EQ(h.generation(), 1u);
}

// The first listing's work finishes but its completion waits. The second selection takes the next
// id, and the first's late result is dropped, so only "Second__c" appears.
TEST(WorkflowSelectSource, SelectingTwiceSupersedesTheFirstListing) {
  Harness h;
  h.load_orgs({org("Dev")});
  int calls = 0;
  h.app->on_list_components = [&](const domain::Endpoint&, MetadataType,
                                  const concurrency::CancellationProbe&) {
    // The first call answers "First__c" and every later call answers "Second__c".
    return ScriptedApp::Listed{testing::listed(++calls == 1 ? "First__c" : "Second__c")};
  };
  const auto first = h.engine->select_source_endpoint(org_request("Dev"));
  h.background->drain(); // the first listing is done, its completion waits
  const auto second = h.engine->select_source_endpoint(org_request("Dev"));
  h.drain();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first + 1);
  ASSERT_EQ(h.selecting().components.size(), 1u);
  EXPECT_EQ(h.selecting().components[0].api_name, "Second__c");
}

// With a data-record type on screen, choosing a source sets it but returns no operation and queues
// no background work.
TEST(WorkflowSelectSource, RecordTypeOnScreenAnswersWithoutOperation) {
  Harness h;
  h.load_orgs({org("Dev")});
  h.engine->with_locked_state(
      [](EngineState& s) { s.current_type = MetadataType::data_record(0); });
  EXPECT_FALSE(h.engine->select_source_endpoint(org_request("Dev")));
  EXPECT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(alias_of(h.selecting().source), "Dev");
  EXPECT_EQ(h.background->pending(), 0u);
}

// While comparing, a target choice is ignored: the screen stays and no target is stored.
TEST(WorkflowSelectTarget, ChangesNothingWhileComparing) {
  Harness h;
  h.load_orgs({org("Dev")});
  h.engine->with_locked_state([](EngineState& s) {
    s.published = std::make_shared<const WorkflowState>(
        WorkflowState{ComparingState{testing::org("A"), testing::org("B"), {}}});
  });
  h.engine->select_target_endpoint(org_request("Dev"));
  EXPECT_EQ(h.kind(), StateKind::Comparing);
  h.engine->with_locked_state([](EngineState& s) { EXPECT_FALSE(s.target); });
}

// A git target that fails validation is not kept, and its error text is shown with "secret"
// redacted.
TEST(WorkflowSelectTarget, RefusedGitTargetShowsTheRedactedText) {
  Harness h;
  h.load_orgs({org("Dev")});
  h.app->on_validate_git =
      [](const domain::Endpoint&) -> std::expected<void, app_ports::WorkflowError> {
    return std::unexpected(app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation,
                                                         "The repository secret is bare."));
  };
  h.engine->select_target_endpoint(git_request());
  h.drain();
  EXPECT_EQ(h.selecting().error_message, "The repository <redacted> is bare.");
  EXPECT_FALSE(h.selecting().target);
}

// An unknown alias leaves the earlier target in place. Only the first, successful choice was
// saved.
TEST(WorkflowSelectTarget, UnknownAliasKeepsTheTarget) {
  Harness h;
  h.load_orgs({org("Prod")});
  h.engine->select_target_endpoint(org_request("Prod"));
  h.engine->select_target_endpoint(org_request("Gone"));
  EXPECT_EQ(h.selecting().error_message, "Select a target org or git repository.");
  EXPECT_EQ(alias_of(h.selecting().target), "Prod");
  EXPECT_EQ(h.memory->saves.size(), 1u);
}

// The key check starts as Checking as soon as both org sides are set, and NeedsPreparation is
// shown as Missing. Choosing the same target again does not check again. A git target clears the
// status.
TEST(WorkflowExternalKeys, OrgPairIsCheckedOnceAndGitSideClearsIt) {
  Harness h;
  h.load_orgs({org("Dev"), org("Prod")});
  int checks = 0;
  h.app->on_inspect_keys = [&](std::string_view source, std::string_view target,
                               const concurrency::CancellationProbe&) {
    ++checks;
    EXPECT_EQ(source, "Dev");
    EXPECT_EQ(target, "Prod");
    return app::ExternalKeyVerdict::NeedsPreparation;
  };
  h.engine->select_target_endpoint(org_request("Prod"));
  h.engine->select_source_endpoint(org_request("Dev"));
  h.engine->with_locked_state(
      [](EngineState& s) { EXPECT_EQ(s.external_keys, ExternalKeyStatus::Checking); });
  h.drain();
  EXPECT_EQ(h.selecting().external_keys, ExternalKeyStatus::Missing);
  h.engine->select_target_endpoint(org_request("Prod"));
  h.drain();
  EXPECT_EQ(checks, 1);

  h.engine->select_target_endpoint(git_request());
  h.drain();
  EXPECT_FALSE(h.selecting().external_keys);
}

// When the org refresh executor refuses the check, the status becomes Unavailable.
TEST(WorkflowExternalKeys, RefusedCheckIsUnavailable) {
  Harness h;
  h.load_orgs({org("Dev"), org("Prod")});
  h.org_refresh->set_accepting(false);
  h.engine->select_target_endpoint(org_request("Prod"));
  h.engine->select_source_endpoint(org_request("Dev"));
  h.drain();
  EXPECT_EQ(h.selecting().external_keys, ExternalKeyStatus::Unavailable);
}

} // namespace
} // namespace quillmark::workflow
