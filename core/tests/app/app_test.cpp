// The App's forwarding operations and the fixed failures of unfilled ports.
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"

namespace quillmark::app {
namespace {

// Tests the App facade over ports from unfilled_app_ports, with chosen ports replaced by lambdas
// that record what reached them or count their calls. AppProbe is a cancellation probe the tests
// switch on between calls, or from inside a port while it runs; a cancelled operation is expected
// to end with cancelled_error without reaching a further port. The cases cover the port
// catalogue's fixed unavailable sentences and error kinds, which port list_type_components picks
// for each endpoint and type, the scalar-value cap on sanitized messages, the external key check,
// and how run_comparison resolves its orgs through the org list.
struct AppProbe : concurrency::CancellationProbe {
  bool cancelled = false;
  bool is_cancelled() const override { return cancelled; }
};

using metadata_types::MetadataType;

TEST(AppPorts, EveryPortHasItsOwnNotAvailableSentence) {
  // A set collapses repeated names, so reaching kPortCount here needs that many distinct port
  // names.
  std::set<std::string_view> names;
  for (const app_ports::PortDescription& port : app_ports::port_catalogue()) {
    names.insert(port.name);
    EXPECT_TRUE(port.unavailable_text.ends_with(" is not available in this configuration.") ||
                port.unavailable_text.ends_with(" are not available in this configuration."))
        << port.name;
  }
  EXPECT_EQ(names.size(), app_ports::kPortCount);
  struct Case {
    app_ports::PortId id;
    app_ports::WorkflowErrorKind kind;
    std::string_view text;
  };
  // The error kind differs by port: the Revenue Cloud record lister fails as Operation, the other
  // ports listed here as Validation.
  for (const Case& c : std::vector<Case>{
           {app_ports::PortId::QuickDeployer, app_ports::WorkflowErrorKind::Validation,
            "Quick Deploy is not available in this configuration."},
           {app_ports::PortId::ExpressionSetVersionLister, app_ports::WorkflowErrorKind::Operation,
            "Revenue Cloud records are not available in this configuration."},
           {app_ports::PortId::OrgPreparationApplier, app_ports::WorkflowErrorKind::Validation,
            "Preparing the orgs is not available in this configuration."},
           {app_ports::PortId::TrackingRetriever, app_ports::WorkflowErrorKind::Validation,
            "Field history tracking is not available in this configuration."},
           {app_ports::PortId::OrgAliasCreator, app_ports::WorkflowErrorKind::Validation,
            "Creating an org alias is not available in this configuration."},
       }) {
    app_ports::WorkflowError error = app_ports::unavailable_port_error(c.id);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(app_ports::workflow_error_text(error), c.text);
  }
}

TEST(AppPorts, UnfilledPortsFailWhenCalled) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  AppProbe probe;
  // Called on the port struct itself rather than through App, the unfilled lister still fails with
  // its own port's error.
  auto versions = ports.expression_set_version_lister("Prod", "Def", probe);
  ASSERT_FALSE(versions);
  EXPECT_EQ(versions.error(),
            app_ports::unavailable_port_error(app_ports::PortId::ExpressionSetVersionLister));
  auto app = new_app(app_ports::unfilled_app_ports());
  auto orgs = app->list_orgs(probe);
  ASSERT_FALSE(orgs);
  EXPECT_EQ(orgs.error(), app_ports::unavailable_port_error(app_ports::PortId::OrgLister));
  // With no git port filled, resolving a repository gives a falsy result.
  EXPECT_FALSE(app->resolve_git_repo("/tmp"));
}

struct ListingCase {
  const char* label;
  domain::Endpoint source;
  MetadataType type;
  std::string expected; // the port reached with its alias, or the failure text
};

TEST(AppListTypeComponents, ChoosesThePortOrRefuses) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  std::string reached;
  // Returns a generic lambda that takes any arguments, ignores them, stores the port's name
  // (captured by value) in `reached` and answers with an empty listing.
  auto record = [&](std::string port) {
    return [&reached, port](auto&&... arguments)
               -> std::expected<app_ports::ListedComponents, app_ports::WorkflowError> {
      reached = port;
      ((void)arguments, ...);
      return app_ports::ListedComponents{};
    };
  };
  // Each org-side port writes its name and the strings it was given into `reached`, so a case
  // checks both which port ran and with what.
  ports.object_catalog = [&](std::string_view username, std::string_view alias,
                             const concurrency::CancellationProbe&) {
    reached = "object_catalog " + std::string(username) + "|" + std::string(alias);
    return app_ports::ListedComponents{};
  };
  ports.metadata_lister = [&](std::string_view org, std::string_view type_name,
                              const concurrency::CancellationProbe&) {
    reached = "metadata_lister " + std::string(org) + "|" + std::string(type_name);
    return app_ports::ListedComponents{};
  };
  ports.bundle_lister = [&](std::string_view org, const concurrency::CancellationProbe&) {
    reached = "bundle_lister " + std::string(org);
    return app_ports::ListedComponents{};
  };
  ports.constraint_model_lister = [&](std::string_view org, const concurrency::CancellationProbe&) {
    reached = "constraint_model_lister " + std::string(org);
    return app_ports::ListedComponents{};
  };
  ports.git_source_inspector = record("git_source_inspector");
  App app(std::move(ports));

  domain::AuthorizedOrg padded;
  // U+3000 is an ideographic space: the expected "Dev|Dev" shows the alias trimmed of Unicode
  // white space and passed in both the username and the alias position, since no username is set.
  padded.alias = "\u3000 Dev\t";
  domain::AuthorizedOrg blank;
  // An alias of white space only counts as no source at all.
  blank.alias = " \t";
  const domain::Endpoint git = domain::GitEndpoint{"/repo", {"main", {}, {}, true, false}};
  const std::vector<ListingCase> cases = {
      {"objects of the trimmed alias", padded, MetadataType::CustomMetadataType,
       "object_catalog Dev|Dev"},
      {"metadata by type name", padded, MetadataType::ApexClass, "metadata_lister Dev|ApexClass"},
      {"bundles", padded, MetadataType::ProductBundle, "bundle_lister Dev"},
      {"constraint models", padded, MetadataType::ConstraintModel, "constraint_model_lister Dev"},
      {"git", git, MetadataType::Flow, "git_source_inspector"},
      {"bundles from git", git, MetadataType::ProductBundle,
       "Product bundles and constraint models are compared between two orgs only."},
      {"records", padded, MetadataType::data_record(0),
       "Revenue Cloud records are not retrieved as metadata."},
      {"blank alias", blank, MetadataType::ApexClass, "Select a source org or git repository."},
  };
  AppProbe probe;
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    reached.clear();
    auto result = app.list_type_components(c.source, c.type, probe);
    // On success the case compares which port ran; on failure it compares the error text, so one
    // expected string serves both kinds of case.
    EXPECT_EQ(result ? reached : app_ports::workflow_error_text(result.error()), c.expected);
  }
  // With the probe already cancelled, the call fails before any port runs, which the still-empty
  // `reached` shows.
  probe.cancelled = true;
  reached.clear();
  auto cancelled = app.list_type_components(padded, MetadataType::ApexClass, probe);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), app_ports::cancelled_error());
  EXPECT_TRUE(reached.empty());
}

// A cancelled preparation ends as every cancelled operation does, before either org is asked.
TEST(AppOrgPreparation, ACancelledProbeReachesNoPort) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  int calls = 0;
  const auto answer = [&calls](std::string_view, std::string_view,
                               const concurrency::CancellationProbe&)
      -> std::expected<org_preparation::PreparationPlan, app_ports::WorkflowError> {
    ++calls;
    return org_preparation::PreparationPlan{};
  };
  // One lambda serves both inspector and applier, so `calls` counts both operations; it must stay
  // at 2 once the probe is cancelled.
  ports.org_preparation_inspector = answer;
  ports.org_preparation_applier = answer;
  App app(std::move(ports));
  AppProbe probe;
  ASSERT_TRUE(app.preview_org_preparation("Dev", "Prod", probe));
  ASSERT_TRUE(app.perform_org_preparation("Dev", "Prod", probe));
  EXPECT_EQ(calls, 2);
  probe.cancelled = true;
  // Member-function pointers let both operations go through the same cancelled checks.
  for (const auto& run : {&App::preview_org_preparation, &App::perform_org_preparation}) {
    auto cancelled = (app.*run)("Dev", "Prod", probe);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), app_ports::cancelled_error());
    EXPECT_EQ(app_ports::workflow_error_text(cancelled.error()),
              "Salesforce field workflow was cancelled");
  }
  EXPECT_EQ(calls, 2);
}

TEST(AppSanitize, RedactsThenKeepsAtMost65536ScalarValues) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  // The sanitizer returns its input, so only the App's own length cap acts on these texts.
  ports.text_sanitizer = [](std::string_view text) { return std::string(text); };
  App app(std::move(ports));
  // 70000 one-byte characters are cut to 65536. The next text holds 65536 copies of é, two UTF-8
  // bytes each (131072 bytes), and passes whole, so the limit counts scalar values rather than
  // bytes.
  EXPECT_EQ(app.sanitize_display_message(std::string(70'000, 'a')).size(), 65'536u);
  std::string wide;
  for (int i = 0; i < 65'536; ++i) {
    wide += "\u00e9";
  }
  EXPECT_EQ(app.sanitize_display_message(wide), wide);
  // With no sanitizer port filled, the App still removes the token value from the message.
  const std::string unfilled = new_app(app_ports::unfilled_app_ports())
                                   ->sanitize_display_message(R"({"accessToken":"abc123"})");
  EXPECT_EQ(unfilled.find("abc123"), std::string::npos) << unfilled;
}

TEST(AppValidateGitTarget, OrgPassesWithoutThePort) {
  App app(app_ports::unfilled_app_ports());
  // An org target passes although no git validation port is filled; a git target fails.
  EXPECT_TRUE(app.validate_git_target(domain::AuthorizedOrg{}));
  EXPECT_FALSE(
      app.validate_git_target(domain::GitEndpoint{"/repo", {"main", {}, {}, false, true}}));
}

TEST(AppExternalKeys, AsksBothOrgsAboutTheSingleKeyObjects) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  std::vector<std::string> asked;
  std::set<std::string> objects_asked;
  AppProbe probe;
  bool listing_saw_the_cancel = false;
  ports.external_key_field_lister = [&](std::string_view org, const std::set<std::string>& names,
                                        const concurrency::CancellationProbe& given) {
    asked.emplace_back(org);
    objects_asked = names;
    probe.cancelled = true; // cancelled while the first listing runs
    listing_saw_the_cancel = given.is_cancelled();
    return cli::ExternalKeyFieldListing{};
  };
  App app(std::move(ports));
  auto verdict = app.inspect_external_keys("Dev", "Prod", probe);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().kind, app_ports::WorkflowErrorKind::Cancelled);
  EXPECT_TRUE(listing_saw_the_cancel) << "the listing's CLI commands must stop with the check";
  // Only the first org is asked: the cancellation raised during its listing ends the run before
  // Prod is listed.
  EXPECT_EQ(asked, std::vector<std::string>{"Dev"});
  // The set handed to the lister holds 30 object names, and ProductSellingModelOption is not among
  // them.
  EXPECT_EQ(objects_asked.size(), 30u);
  EXPECT_FALSE(objects_asked.contains("ProductSellingModelOption"));
}

// The facade runs the whole compare run: a git side goes to the git-side compare, which this
// configuration lacks; two orgs are resolved through the org list first.
TEST(AppRunComparison, HandsGitSidesOnAndResolvesOrgsThroughTheOrgList) {
  app_ports::AppPorts ports = app_ports::unfilled_app_ports();
  int org_lists = 0;
  // An empty org list leaves every alias unresolvable, so each run below fails at alias lookup;
  // `org_lists` counts how often the list is fetched.
  ports.org_lister = [&org_lists](concurrency::CancellationProbe const&)
      -> std::expected<std::vector<domain::AuthorizedOrg>, app_ports::WorkflowError> {
    ++org_lists;
    return std::vector<domain::AuthorizedOrg>{};
  };
  auto app = new_app(std::move(ports));
  AppProbe probe;
  domain::AuthorizedOrg source;
  source.alias = "Dev";
  domain::AuthorizedOrg target;
  target.alias = "Prod";
  domain::GitEndpoint repository;
  repository.path = "/repo";
  repository.branch.name = "main";
  const domain::SelectionMap selection = {{MetadataType::ApexClass, {"Util"}}};

  // The git road resolves only the org side.
  auto git = app->run_comparison(repository, target, selection, {}, probe);
  ASSERT_FALSE(git);
  EXPECT_EQ(app_ports::workflow_error_text(git.error()),
            "The selected target Salesforce alias is no longer available.");
  EXPECT_EQ(org_lists, 1);

  // With two org sides the source alias is checked first, so its sentence is the one returned.
  auto orgs = app->run_comparison(source, target, selection, {}, probe);
  ASSERT_FALSE(orgs);
  EXPECT_EQ(app_ports::workflow_error_text(orgs.error()),
            "The selected source Salesforce alias is no longer available.");
  EXPECT_EQ(org_lists, 2);

  // Two bare aliases make org endpoints, resolved the same way.
  auto aliases = app->compare_aliases("Dev", "Prod", selection, probe);
  ASSERT_FALSE(aliases);
  EXPECT_EQ(app_ports::workflow_error_text(aliases.error()),
            "The selected source Salesforce alias is no longer available.");
  EXPECT_EQ(org_lists, 3);

  // Cancelled before the org list is fetched, so the count stays at 3.
  probe.cancelled = true;
  auto cancelled = app->run_comparison(source, target, selection, {}, probe);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, app_ports::WorkflowErrorKind::Cancelled);
  EXPECT_EQ(org_lists, 3);
}

} // namespace
} // namespace quillmark::app
