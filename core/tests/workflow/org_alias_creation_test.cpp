// A new org alias from the selection screen: refusals, the login and reload, the new alias as
// source or target, failures on the selection screen, cancellation and supersession.
#include <algorithm>

#include <gtest/gtest.h>

#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using testing::Harness;
using testing::org;
using Orgs = std::vector<domain::AuthorizedOrg>;
using OrgLogin = testing::ScriptedApp::OrgLogin;

// Passed through unchanged to the scripted login, as the recorded call shows.
constexpr std::string_view kAliasUrl = "https://acme.my.salesforce.com";

std::string alias_text(const std::optional<domain::Endpoint>& endpoint) {
  if (!endpoint || !std::holds_alternative<domain::AuthorizedOrg>(*endpoint)) {
    return "<none>";
  }
  return std::get<domain::AuthorizedOrg>(*endpoint).alias;
}

// What the scripted login saw, and a login that signs in to "New" and a reload that lists it.
struct LoginHarness : Harness {
  // Starts on the selection screen with only Dev loaded, so Dev is what the login reports as
  // already known.
  LoginHarness() {
    load_orgs({org("Dev")});
    app->on_create_org_alias = [this](std::string_view alias, std::string_view url,
                                      const Orgs& known,
                                      const concurrency::CancellationProbe& probe) -> OrgLogin {
      // Alias and URL are joined by one space without trimming. The later check can therefore see
      // exactly what alias text reached the login.
      calls.push_back(std::string(alias) + " " + std::string(url));
      known_aliases.clear();
      for (const domain::AuthorizedOrg& entry : known) {
        known_aliases.push_back(entry.alias);
      }
      // Sampled at the moment the login runs. This shows whether a cancellation arrived before the
      // background work started.
      cancelled_at_login = probe.is_cancelled();
      return login;
    };
    // The lambda returns the reloaded member at call time, so a test may replace reloaded after
    // construction.
    app->on_list_orgs = [this](const concurrency::CancellationProbe&) { return reloaded; };
  }

  std::vector<std::string> calls;
  std::vector<std::string> known_aliases;
  bool cancelled_at_login = false;
  // The login's own answer. Its username differs in case from the reloaded record for "New", which
  // lets a test tell which record was chosen.
  OrgLogin login = cli::OrgLoginResult{"New", "new@example.com", "00DNEW"};
  // What the reload after a successful login lists: the old Dev plus the new alias.
  std::expected<Orgs, app_ports::WorkflowError> reloaded = Orgs{org("Dev"), org("New")};
};

// Each of these screens is forced into published state directly. begin_create_org_alias must
// return no id and start no work, and the unchanged generation proves no operation id was used.
TEST(WorkflowCreateOrgAlias, IsRefusedOffTheSelectionScreenAndAfterClose) {
  const std::vector<WorkflowState> screens = {
      WorkflowState{LoadingOrgsState{}},
      WorkflowState{LoadingComponentsState{{org("Dev")}, org("Dev"), std::nullopt}},
      WorkflowState{ComparingState{org("Dev"), org("Dev"), {}}},
      WorkflowState{ErrorState{"Broken.", {}}},
  };
  for (const WorkflowState& screen : screens) {
    SCOPED_TRACE(static_cast<int>(screen.kind()));
    LoginHarness h;
    h.engine->with_locked_state(
        [&](EngineState& s) { s.published = std::make_shared<const WorkflowState>(screen); });
    const OperationId before = h.generation();
    EXPECT_EQ(h.engine->begin_create_org_alias(true, "New", std::string(kAliasUrl)), std::nullopt);
    h.drain();
    EXPECT_EQ(h.generation(), before);
    EXPECT_TRUE(h.calls.empty());
    EXPECT_TRUE(h.deliveries->empty());
  }
  LoginHarness h;
  // After close_workflow, even the selection screen refuses the request.
  h.engine->close_workflow();
  EXPECT_EQ(h.engine->begin_create_org_alias(false, "New", std::string(kAliasUrl)), std::nullopt);
  h.drain();
  EXPECT_TRUE(h.calls.empty());
}

TEST(WorkflowCreateOrgAlias, ANewTargetIsListedAndChosenWithoutLoading) {
  LoginHarness h;
  // The alias is given with surrounding spaces. The recorded call shows it reached the login
  // untrimmed: " New " followed by a space and the URL gives two spaces before the URL.
  const auto id = h.engine->begin_create_org_alias(true, " New ", std::string(kAliasUrl));
  ASSERT_TRUE(id);
  h.drain();
  // The selection screen stayed while the browser was open; only the operation was announced.
  ASSERT_FALSE(h.deliveries->empty());
  EXPECT_EQ(h.deliveries->front().kind, StateKind::Selecting);
  ASSERT_TRUE(h.deliveries->front().active);
  EXPECT_EQ(h.deliveries->front().active->kind, "createOrgAlias");
  EXPECT_EQ(h.deliveries->front().active->operation_id, *id);

  EXPECT_EQ(h.calls, (std::vector<std::string>{" New  https://acme.my.salesforce.com"}));
  // The login saw the aliases listed before it, which here is only Dev.
  EXPECT_EQ(h.known_aliases, (std::vector<std::string>{"Dev"}));
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(h.selecting().orgs.size(), 2U);
  EXPECT_EQ(alias_text(h.selecting().target), "New");
  // The record comes from the reloaded list, not from the login's answer.
  EXPECT_EQ(std::get<domain::AuthorizedOrg>(*h.selecting().target).username, "New@example.com");
  EXPECT_EQ(alias_text(h.selecting().source), "<none>");
  EXPECT_FALSE(h.selecting().error_message);
  // Choosing the new alias as target also stores it in the remembered sides.
  EXPECT_EQ(h.memory->stored.target, "New");
  // A new target needs no component listing, so no delivery may show the loading screen.
  for (const testing::Delivery& delivery : *h.deliveries) {
    EXPECT_NE(delivery.kind, StateKind::LoadingComponents);
  }
  // Once the work ends, the final delivery carries no active operation.
  EXPECT_FALSE(h.deliveries->back().active);
}

TEST(WorkflowCreateOrgAlias, ANewSourceBeginsLoadingItsComponents) {
  LoginHarness h;
  // Records the source alias of each listing call, to prove the listing ran against the new org.
  std::vector<std::string> listed_for;
  h.app->on_list_components = [&](const domain::Endpoint& source, metadata_types::MetadataType,
                                  const concurrency::CancellationProbe&) {
    listed_for.push_back(alias_text(source));
    return testing::ScriptedApp::Listed{testing::listed("Account")};
  };
  ASSERT_TRUE(h.engine->begin_create_org_alias(false, "New", std::string(kAliasUrl)));
  h.drain();
  EXPECT_EQ(listed_for, (std::vector<std::string>{"New"}));
  EXPECT_EQ(alias_text(h.selecting().source), "New");
  EXPECT_EQ(h.memory->stored.source, "New");
  const std::vector<StateKind> kinds = h.delivered_kinds();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), StateKind::LoadingComponents), kinds.end());
  // The single scripted component "Account" reaches the selection screen.
  ASSERT_EQ(h.selecting().components.size(), 1U);
}

TEST(WorkflowCreateOrgAlias, FailuresReturnToTheSelectionScreenWithTheirText) {
  struct Case {
    std::string name;
    OrgLogin login;
    std::expected<Orgs, app_ports::WorkflowError> reloaded;
    std::string expected;
    std::size_t orgs_after;
  };
  // Builds an Operation error with the given text, as a failing login or reload would return.
  const auto failure = [](std::string_view text) {
    return std::unexpected(
        app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, text));
  };
  // "login": the login itself fails and the org list stays at Dev alone. "redacted": "secret" is
  // shown as "<redacted>"; the empty reload is never used. "reload": the login succeeded but the
  // reload failed, so the list still shows one org.
  const std::vector<Case> cases = {
      {"login", failure("Alias \"dev\" already exists. Choose another name, or reload orgs."),
       Orgs{org("Dev"), org("New")},
       "Alias \"dev\" already exists. Choose another name, or reload orgs.", 1},
      {"redacted", failure("CLI said secret"), Orgs{}, "CLI said <redacted>", 1},
      // The alias exists in the CLI now; only the list does not show it yet.
      {"reload", cli::OrgLoginResult{"New", "u", "o"}, failure("Org list failed."),
       "Org list failed.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginHarness h;
    h.login = c.login;
    h.reloaded = c.reloaded;
    ASSERT_TRUE(h.engine->begin_create_org_alias(true, "New", std::string(kAliasUrl)));
    h.drain();
    ASSERT_EQ(h.kind(), StateKind::Selecting);
    EXPECT_EQ(h.selecting().error_message, c.expected);
    EXPECT_EQ(h.selecting().orgs.size(), c.orgs_after);
    EXPECT_EQ(alias_text(h.selecting().target), "<none>");
    EXPECT_FALSE(h.deliveries->back().active);
    // In every case the engine is left with no operation running.
    EXPECT_EQ(h.engine->with_locked_state([](EngineState& s) { return s.current_operation; }),
              OperationKind::Idle);
  }
}

TEST(WorkflowCreateOrgAlias, ACancelledLoginShowsItsTextAndDropsTheLateAnswer) {
  LoginHarness h;
  const auto id = h.engine->begin_create_org_alias(true, "New", std::string(kAliasUrl));
  ASSERT_TRUE(id);
  // Only the cleanup executor is drained here, so the login on the background executor has not run
  // yet when the cancel arrives.
  h.cleanup->drain();
  EXPECT_TRUE(h.engine->cancel_operation(id));
  h.drain();
  // The login ran with a probe that already answered cancelled, and its answer came too late.
  EXPECT_TRUE(h.cancelled_at_login);
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(h.selecting().error_message,
            "The org login was cancelled. You can close the browser tab it opened.");
  // After a cancelled login there is no reload; the list still holds only Dev.
  EXPECT_EQ(h.selecting().orgs.size(), 1U);
  EXPECT_EQ(alias_text(h.selecting().target), "<none>");
}

TEST(WorkflowCreateOrgAlias, ASupersededLoginChangesNothing) {
  LoginHarness h;
  ASSERT_TRUE(h.engine->begin_create_org_alias(true, "New", std::string(kAliasUrl)));
  // Draining cleanup and running one background task performs the login but leaves its completion
  // queued.
  h.cleanup->drain();
  h.background->run_next();
  // The login answered; before its completion runs, the user reloads the orgs.
  h.app->on_list_orgs = [](const concurrency::CancellationProbe&) { return Orgs{org("Dev")}; };
  // Loading the orgs again supersedes the login. Its queued completion then changes neither the
  // list, the target nor the message.
  ASSERT_TRUE(h.engine->begin_load_orgs());
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Selecting);
  EXPECT_EQ(h.selecting().orgs.size(), 1U);
  EXPECT_EQ(alias_text(h.selecting().target), "<none>");
  EXPECT_FALSE(h.selecting().error_message);
}

TEST(WorkflowCreateOrgAlias, ARefusedBackgroundTaskEndsOnTheErrorScreen) {
  LoginHarness h;
  // The background executor refuses tasks, so the operation ends on the error screen and the login
  // is never called.
  h.background->set_accepting(false);
  ASSERT_TRUE(h.engine->begin_create_org_alias(true, "New", std::string(kAliasUrl)));
  h.drain();
  ASSERT_EQ(h.kind(), StateKind::Error);
  EXPECT_EQ(h.error().details, "Background executor rejected the task.");
  EXPECT_TRUE(h.calls.empty());
}

} // namespace
} // namespace quillmark::workflow
