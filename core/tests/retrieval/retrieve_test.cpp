// The comparison retrieve against the fake sf CLI: selection checks, manifests,
// the judgement of every kind of answer, the two-sided stop, and that no
// failure leaves a workspace behind.
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cli/cli_test_support.h"
#include "../domain/temp_dir.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/retrieve.h"
#include "workspace_test_files.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using cli::testing::FakeSfScenario;
using cli::testing::FlagProbe;
using domain::testing_support::TempDir;
using metadata_types::MetadataType;
using nlohmann::ordered_json;
using testing_support::entries;
using testing_support::read_text;

// The lookup result is dereferenced without a check, so only names that the type catalogue knows
// may be passed here.
MetadataType generic(std::string_view name) {
  return *metadata_types::metadata_type_from_name(name);
}

ordered_json retrieve_envelope(int status) {
  return {{"status", status}, {"result", {{"files", ordered_json::array()}}}};
}

// A retrieve answer that writes one class into the project, as the CLI would.
ordered_json writes_a_class(ordered_json answer = {{"stdout", retrieve_envelope(0)}}) {
  // "tree" is the folder that RetrieveBench fills with force-app/main/default/classes/A.cls. The
  // fake sf copies it into the project it runs in.
  answer["copyTree"] = "tree";
  return answer;
}

// Adding the command words makes the answer apply to project retrieve start, the only command
// these tests expect.
ordered_json retrieve_rule(ordered_json answer) {
  answer["words"] = {"project", "retrieve", "start"};
  return answer;
}

// An anchor, a fake sf that gives `answer` to every retrieve, and settings over
// both.
struct RetrieveBench {
  // This wraps the single answer in one rule and delegates to the Rules constructor. The timeout
  // defaults to 60 seconds, well above any sleep the tests want to finish.
  explicit RetrieveBench(const ordered_json& answer,
                         std::chrono::seconds timeout = std::chrono::seconds(60))
      : RetrieveBench(Rules{ordered_json::array({retrieve_rule(answer)})}, timeout) {}

  // The wrapper keeps a full rule list apart from a single answer, since both are ordered_json and
  // would otherwise pick the same constructor.
  struct Rules {
    ordered_json list;
  };
  RetrieveBench(const Rules& rules, std::chrono::seconds timeout)
      : scenario(ordered_json{{"rules", rules.list}}) {
    // The class tree lives in the scenario's own folder, where a copyTree answer finds it.
    const fs::path classes =
        scenario.folder() / "tree" / "force-app" / "main" / "default" / "classes";
    fs::create_directories(classes);
    std::ofstream(classes / "A.cls") << "public class A {}\n";
    // Workspaces go under anchor/tideloom and manifests carry version 65.0. Every sf call goes
    // through the fake program and the scenario's runner.
    settings.workspace_location = WorkspaceLocation{anchor.path(), anchor / "tideloom"};
    settings.api_version = "65.0";
    settings.command_timeout = timeout;
    settings.cli_gateway =
        std::make_shared<const cli::CliGateway>(cli::testing::fake_sf_program(), scenario.runner());
  }

  // What is left in the temp parent; nothing after a failure.
  std::vector<std::string> roots() const { return entries(anchor / "tideloom"); }

  TempDir anchor;
  FakeSfScenario scenario;
  RetrieveSettings settings;
  FlagProbe probe;
};

std::string failure_text(const RetrieveFailure& failure) {
  return display_metadata_retrieve_error(failure.error);
}

// This is one valid selection used wherever a test needs something real to fetch.
const domain::SelectionMap kOneClass = {{MetadataType::ApexClass, {"AccountService"}}};

TEST(RetrieveSelection, IsCheckedBeforeAnythingIsCreatedOrRun) {
  struct Case {
    std::string_view source_alias;
    std::string_view target_alias;
    domain::SelectionMap selection;
    std::set<std::string> known_objects;
    std::string_view expected;
  };
  // An empty map and a type with no names both count as nothing selected. Object names are
  // rejected for a leading digit, a hyphen, or a dot where the type takes a bare name. Rule names
  // are rejected for "..", layouts for "../", profiles for "/" and labels for a dot. The
  // known-object set is checked as well, as "Bad Name" shows.
  const std::vector<Case> cases = {
      {"src", "tgt", {}, {}, "At least one source object must be selected"},
      {"src", "tgt", {{MetadataType::Flow, {}}}, {}, "At least one source object must be selected"},
      {"   ", " ", kOneClass, {}, "Source alias must not be blank"},
      {"src", "\t", kOneClass, {}, "Target alias must not be blank"},
      {"src",
       "tgt",
       {{MetadataType::CustomObject, {"1Account"}}},
       {},
       "Invalid Salesforce object API name: 1Account"},
      {"src",
       "tgt",
       {{MetadataType::CustomObject, {"My-Object"}}},
       {},
       "Invalid Salesforce object API name: My-Object"},
      {"src",
       "tgt",
       {{MetadataType::CustomField, {"Account.Name"}}},
       {},
       "Invalid Salesforce object API name: Account.Name"},
      {"src",
       "tgt",
       {{generic("ValidationRule"), {"Account..Business"}}},
       {},
       "Invalid Salesforce object API name: Account..Business"},
      {"src",
       "tgt",
       {{MetadataType::Layout, {"../Account-Layout"}}},
       {},
       "Invalid Salesforce object API name: ../Account-Layout"},
      {"src",
       "tgt",
       {{generic("Profile"), {"a/b"}}},
       {},
       "Invalid Salesforce object API name: a/b"},
      {"src",
       "tgt",
       {{generic("CustomLabel"), {"Greeting.Text"}}},
       {},
       "Invalid Salesforce object API name: Greeting.Text"},
      {"src",
       "tgt",
       kOneClass,
       {"Account", "Bad Name"},
       "Invalid Salesforce object API name: Bad Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each case gets a fresh bench, so it can check that no workspace parent exists and that sf
    // was never called.
    RetrieveBench bench(writes_a_class());
    auto retrieved =
        retrieve_metadata_to_new_workspace(bench.settings, c.source_alias, c.target_alias,
                                           c.selection, c.known_objects, false, bench.probe);
    ASSERT_FALSE(retrieved);
    EXPECT_EQ(failure_text(retrieved.error()), c.expected);
    // Nothing was created, so nothing failed to clean up.
    EXPECT_TRUE(retrieved.error().cleanup_failures.empty());
    EXPECT_FALSE(fs::exists(bench.anchor / "tideloom"));
    EXPECT_TRUE(bench.scenario.calls().empty());
  }
}

TEST(RetrieveSelection, NamesOfEachTypeRulePass) {
  // These are accepted names under each type's rule: namespaced objects, a layout with a hyphen
  // and a space, object-qualified validation and assignment rules, a profile with a colon and
  // spaces, and a label without a dot.
  const domain::SelectionMap grouped = {
      {MetadataType::CustomObject, {"Account__c", "ns__Invoice__c"}},
      {MetadataType::Layout, {"Account-Account Layout"}},
      {generic("ValidationRule"), {"Account.Business"}},
      {generic("Profile"), {"Custom: Sales Profile"}},
      {generic("CustomLabel"), {"Greeting"}},
      {generic("AssignmentRule"), {"Lead.Standard rule"}},
  };
  auto valid = validate_retrieve_selection("src", "tgt", grouped, {"Account", "Invoice__c"});
  EXPECT_TRUE(valid) << display_metadata_retrieve_error(valid.error());
}

TEST(RetrieveSelection, RecordTypesAndStandardTabsAreNotRetrievedAsMetadata) {
  // The product bundle and the standard-Account tab are dropped from grouping, which leaves only
  // the Invoice__c custom tab.
  const domain::SelectionMap selection = {
      {MetadataType::ProductBundle, {"Bundle"}},
      {generic("CustomTab"), {"standard-Account", "Invoice__c"}},
  };
  const domain::SelectionMap expected = {{generic("CustomTab"), {"Invoice__c"}}};
  EXPECT_EQ(group_components_by_type(selection), expected);
}

TEST(ComparisonRetrieve, ASelectionWithNothingToFetchWritesAnEmptySourceManifestAndRunsNothing) {
  RetrieveBench bench(writes_a_class());
  // Everything here is dropped by grouping, so the source manifest is written with no types block
  // but with its version, and sf is not called.
  const domain::SelectionMap selection = {{generic("CustomTab"), {"standard-Account"}},
                                          {MetadataType::ProductBundle, {"Bundle"}}};
  auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", selection, {},
                                                      false, bench.probe);
  ASSERT_TRUE(retrieved) << failure_text(retrieved.error());
  const std::string manifest =
      read_text(retrieved->workspace->source_project() / "manifest" / "package.xml");
  EXPECT_EQ(manifest.find("<types>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<version>65.0</version>"), std::string::npos) << manifest;
  EXPECT_TRUE(bench.scenario.calls().empty());

  // A second retrieve into the same workspace with the same selection also finds nothing to fetch
  // and runs nothing.
  auto again = retrieve_metadata_to_workspace(bench.settings, "src", "tgt", *retrieved->workspace,
                                              {}, selection, {}, false, bench.probe);
  ASSERT_TRUE(again);
  EXPECT_TRUE(bench.scenario.calls().empty());
}

TEST(ComparisonRetrieve, RunsTheCliInTheProjectWithItsManifestAndKeepsTheFiles) {
  RetrieveBench bench(writes_a_class());
  const domain::SelectionMap selection = {{MetadataType::ApexClass, {"A"}},
                                          {MetadataType::CustomObject, {"Bar__c", "Foo__c"}}};
  // Only Foo__c is known, so Bar__c is reported as missing. It still goes into the source
  // manifest, because the source side asks for every selected object.
  auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", selection,
                                                      {"Foo__c"}, false, bench.probe);
  ASSERT_TRUE(retrieved) << failure_text(retrieved.error());
  const Workspace& workspace = *retrieved->workspace;
  EXPECT_EQ(retrieved->missing_objects, std::set<std::string>{"Bar__c"});
  const fs::path manifest = workspace.source_project() / "manifest" / "package.xml";
  const auto records = bench.scenario.call_records();
  ASSERT_EQ(records.size(), 1u);
  // The command is exactly these arguments: the manifest's full path, the source alias after
  // --target-org, and --json.
  EXPECT_EQ(records[0].at("args"),
            ordered_json({"project", "retrieve", "start", "--manifest", manifest.string(),
                          "--target-org", "src", "--json"}));
  // sf runs with the source project as its working folder, which is where the copied class lands.
  EXPECT_EQ(records[0].at("cwd"), workspace.source_project().string());
  const std::string text = read_text(manifest);
  EXPECT_NE(text.find("<members>Bar__c</members>"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(workspace.source_project() / "force-app/main/default/classes/A.cls"));
  // The last argument was false, so only the source side ran and the target project has no
  // manifest.
  EXPECT_FALSE(fs::exists(workspace.target_project() / "manifest"));
}

TEST(ComparisonRetrieve, TheTargetSideFetchesOnlyObjectsTheTargetKnows) {
  RetrieveBench bench(ordered_json{{"stdout", retrieve_envelope(0)}});
  const domain::SelectionMap selection = {{MetadataType::CustomObject, {"Bar__c", "Foo__c"}}};
  // With the last argument true, only the target side runs, and its manifest holds only the
  // objects the target knows.
  auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", selection,
                                                      {"Foo__c"}, true, bench.probe);
  ASSERT_TRUE(retrieved) << failure_text(retrieved.error());
  EXPECT_EQ(retrieved->missing_objects, std::set<std::string>{"Bar__c"});
  const std::string text =
      read_text(retrieved->workspace->target_project() / "manifest" / "package.xml");
  EXPECT_NE(text.find("<members>Foo__c</members>"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bar__c"), std::string::npos) << text;
  ASSERT_EQ(bench.scenario.calls().size(), 1u);
  // Index 6 is the value after --target-org in the argument order shown above (project, retrieve,
  // start, --manifest, path, --target-org, alias), so the single call went to tgt.
  EXPECT_EQ(bench.scenario.calls()[0][6], "tgt");

  // Only missing objects: the target side has nothing to ask for.
  RetrieveBench empty(ordered_json{{"stdout", retrieve_envelope(0)}});
  // Bar__c is unknown to the target, which leaves the target side nothing to ask for. No manifest
  // is written and sf is not called.
  auto nothing = retrieve_metadata_to_new_workspace(empty.settings, "src", "tgt",
                                                    {{MetadataType::CustomObject, {"Bar__c"}}}, {},
                                                    true, empty.probe);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(fs::exists(nothing->workspace->target_project() / "manifest"));
  EXPECT_TRUE(empty.scenario.calls().empty());
}

TEST(ComparisonRetrieve, AFurtherRetrieveFetchesOnlyWhatIsNotThereYet) {
  RetrieveBench bench(writes_a_class());
  auto first = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", kOneClass, {},
                                                  false, bench.probe);
  ASSERT_TRUE(first) << failure_text(first.error());
  const domain::SelectionMap wider = {{MetadataType::ApexClass, {"AccountService", "Other"}}};
  // The previous selection was kOneClass, so the source manifest is rewritten with only Other, the
  // one name not fetched yet.
  auto second = retrieve_metadata_to_workspace(bench.settings, "src", "tgt", *first->workspace,
                                               kOneClass, wider, {}, false, bench.probe);
  ASSERT_TRUE(second) << failure_text(second.error());
  const std::string text =
      read_text(first->workspace->source_project() / "manifest" / "package.xml");
  EXPECT_NE(text.find("<members>Other</members>"), std::string::npos) << text;
  EXPECT_EQ(text.find("AccountService"), std::string::npos) << text;
  EXPECT_EQ(bench.scenario.calls().size(), 2u);

  // The previous selection already covers the whole new one, so nothing is fetched and the call
  // count stays at two.
  auto third = retrieve_metadata_to_workspace(bench.settings, "src", "tgt", *first->workspace,
                                              wider, wider, {}, false, bench.probe);
  ASSERT_TRUE(third);
  EXPECT_EQ(bench.scenario.calls().size(), 2u);
}

// Every answer that is not a clean success fails the retrieve with its sentence
// and leaves no workspace folder behind.
TEST(ComparisonRetrieve, EachFailedAnswerIsJudgedAndLeavesNoWorkspace) {
  struct Case {
    std::string_view name;
    ordered_json answer;
    bool target_side;
    std::string expected;
  };
  // This builds an answer with the given stdout and exit code, where exit code 0 is the default.
  const auto says = [](ordered_json stdout_value, int exit_code = 0) {
    return ordered_json{{"stdout", std::move(stdout_value)}, {"exitCode", exit_code}};
  };
  // Status 0 and exit 0, but the result only reports a problem and no files are copied.
  const ordered_json not_found = ordered_json{
      {"status", 0},
      {"result",
       {{"messages", ordered_json::array({ordered_json{
                         {"problem", "Entity of type 'ApexClass' named 'AccountService' cannot "
                                     "be found"}}})}}}};
  const std::string missing_status =
      "Invalid Salesforce retrieve response for alias 'src': top-level integer "
      "status is missing";
  // A top-level status that is absent, a string, or 0.0 counts as missing. With exit code 0 that
  // is an invalid answer, and with a nonzero exit it is a failed retrieve with status None. Status
  // 0 with exit 3 still fails. Text that is not JSON fails. Exit 137 after files were copied
  // fails. A clean answer with no output reports Salesforce's problem text.
  const std::vector<Case> cases = {
      {"status missing", says(ordered_json{{"result", ordered_json::object()}}), false,
       missing_status},
      {"status as text", says(ordered_json{{"status", "0"}}), false, missing_status},
      {"status as fraction", says("{\"status\": 0.0}"), false, missing_status},
      {"status missing, exit 1", says(ordered_json{{"result", ordered_json::object()}}, 1), false,
       "Salesforce metadata retrieve failed for alias 'src' (exit code 1, CLI "
       "status None, timed "
       "out: false)"},
      {"status 1", says(retrieve_envelope(1), 1), true,
       "Salesforce metadata retrieve failed for alias 'tgt' (exit code 1, CLI "
       "status Some(1), "
       "timed out: false)"},
      {"status 0, exit 3", says(retrieve_envelope(0), 3), false,
       "Salesforce metadata retrieve failed for alias 'src' (exit code 3, CLI "
       "status Some(0), "
       "timed out: false)"},
      {"garbage", says("Retrieving v65.0 metadata... done\n"), false,
       "Invalid Salesforce retrieve response for alias 'src': malformed or "
       "missing JSON"},
      {"garbage, exit 1", says("{\"status\": ", 1), false,
       "Salesforce metadata retrieve failed for alias 'src' (exit code 1, CLI "
       "status None, timed "
       "out: false)"},
      {"died mid-retrieve", writes_a_class(says("{\"status\":0,\"res", 137)), false,
       "Salesforce metadata retrieve failed for alias 'src' (exit code 137, "
       "CLI status None, timed "
       "out: false)"},
      {"nothing retrieved", says(not_found), false,
       "Salesforce metadata retrieve for alias 'src' produced no metadata "
       "output; Salesforce "
       "reported: Entity of type 'ApexClass' named 'AccountService' cannot be "
       "found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own bench, so the check on leftover folders sees only that case's
    // workspace.
    RetrieveBench bench(c.answer);
    auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", kOneClass, {},
                                                        c.target_side, bench.probe);
    ASSERT_FALSE(retrieved);
    EXPECT_EQ(failure_text(retrieved.error()), c.expected);
    EXPECT_TRUE(retrieved.error().cleanup_failures.empty());
    // The streamed front() is only evaluated when the expectation fails, so it never runs on an
    // empty list.
    EXPECT_TRUE(bench.roots().empty()) << bench.roots().front();
  }
}

TEST(ComparisonRetrieve, AnEmptyTargetRetrieveIsNoFailure) {
  // A clean target answer that copied nothing is accepted, and its workspace stays behind as the
  // single entry.
  RetrieveBench bench(ordered_json{{"stdout", retrieve_envelope(0)}});
  auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", kOneClass, {},
                                                      true, bench.probe);
  ASSERT_TRUE(retrieved) << failure_text(retrieved.error());
  EXPECT_EQ(bench.roots().size(), 1u);
}

TEST(ComparisonRetrieve, ATimedOutRetrieveIsStoppedAndLeavesNoWorkspace) {
  // The answer would sleep 20 seconds against a 1-second timeout. The stopped child is reported
  // with exit code -1 and timed out true.
  RetrieveBench bench(writes_a_class({{"stdout", retrieve_envelope(0)}, {"sleepMs", 20000}}),
                      std::chrono::seconds(1));
  const auto started = std::chrono::steady_clock::now();
  auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", kOneClass, {},
                                                      false, bench.probe);
  // Returning within 15 seconds shows the child was stopped at the timeout and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  ASSERT_FALSE(retrieved);
  EXPECT_EQ(failure_text(retrieved.error()),
            "Salesforce metadata retrieve failed for alias 'src' (exit code "
            "-1, CLI status None, "
            "timed out: true)");
  EXPECT_TRUE(bench.roots().empty());
}

// A child that was stopped at its time-out may still have printed a whole answer and exited 0;
// it is a failed retrieve all the same, never a clean one.
TEST(ComparisonRetrieve, ATimedOutRunIsAFailureWhateverItsExitCode) {
  struct Case {
    std::string_view name;
    std::string stdout_text;
    std::string expected;
  };
  // Both outputs have exit code 0 and the timed-out flag set. The status is parsed where possible,
  // Some(0) for the whole answer and None for the cut one, but both are failures.
  const std::vector<Case> cases = {
      {"a whole answer", retrieve_envelope(0).dump(),
       "Salesforce metadata retrieve failed for alias 'src' (exit code 0, CLI status Some(0), "
       "timed out: true)"},
      {"a cut answer", "{\"status\":0,\"res",
       "Salesforce metadata retrieve failed for alias 'src' (exit code 0, CLI status None, timed "
       "out: true)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    // The canned runner returns this one result: the stdout text, empty stderr, exit code 0 and
    // the timed-out flag, with no process started.
    const cli::CliGateway gateway(
        "sf", std::make_shared<cli::testing::CannedRunner>(std::vector<process::ProcessResult>{
                  process::ProcessOutput{c.stdout_text, "", 0, true}}));
    const FlagProbe probe;
    // One side is run directly against a bare temp project with a 1-second timeout.
    const auto retrieved = retrieve_metadata_side(gateway, "src", project.path(),
                                                  std::chrono::seconds(1), probe, false);
    ASSERT_FALSE(retrieved);
    EXPECT_EQ(display_metadata_retrieve_error(retrieved.error()), c.expected);
  }
}

TEST(ComparisonRetrieve, ACancelledRetrieveIsStoppedAndLeavesNoWorkspace) {
  RetrieveBench bench(writes_a_class({{"stdout", retrieve_envelope(0)}, {"sleepMs", 20000}}));
  // After 300 milliseconds the thread sets the probe while the fake sleeps for 20 seconds. jthread
  // joins when the scope ends, so the thread never outlives the bench.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bench.probe.cancelled = true;
  });
  auto retrieved = retrieve_metadata_to_new_workspace(bench.settings, "src", "tgt", kOneClass, {},
                                                      false, bench.probe);
  ASSERT_FALSE(retrieved);
  EXPECT_TRUE(retrieved.error().error.is_cancelled());
  EXPECT_EQ(failure_text(retrieved.error()), "Salesforce metadata retrieve was cancelled");
  EXPECT_TRUE(bench.roots().empty());

  // Cancelled before anything starts: nothing is created at all.
  RetrieveBench before(writes_a_class());
  // When the probe is set before the call, the result is a cancellation, the workspace parent is
  // never created and sf is never run.
  before.probe.cancelled = true;
  auto refused = retrieve_metadata_to_new_workspace(before.settings, "src", "tgt", kOneClass, {},
                                                    false, before.probe);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().error.is_cancelled());
  EXPECT_FALSE(fs::exists(before.anchor / "tideloom"));
  EXPECT_TRUE(before.scenario.calls().empty());
}

TEST(ComparisonRetrieve, AMetadataRootThatIsALinkIsNoOutput) {
  RetrieveBench bench(ordered_json{{"stdout", retrieve_envelope(0)}});
  // The workspace is prepared on its own, so it belongs to the test and not to the retrieve.
  auto workspace = prepare_workspace(bench.settings.workspace_location, "65.0");
  ASSERT_TRUE(workspace);
  const fs::path elsewhere = bench.anchor / "elsewhere";
  fs::create_directories(elsewhere / "classes");
  const fs::path metadata_root = (*workspace)->source_project() / "force-app/main/default";
  // The metadata root is replaced with a directory link to a folder outside the project that holds
  // a classes folder. The retrieve treats the result as no output instead of reading through the
  // link.
  fs::remove(metadata_root);
  fs::create_directory_symlink(elsewhere, metadata_root);
  auto retrieved = retrieve_metadata_to_workspace(bench.settings, "src", "tgt", **workspace, {},
                                                  kOneClass, {}, false, bench.probe);
  ASSERT_FALSE(retrieved);
  EXPECT_EQ(failure_text(retrieved.error()),
            "Salesforce metadata retrieve for alias 'src' produced no metadata "
            "output");
  // The workspace stays the caller's.
  EXPECT_TRUE(fs::exists((*workspace)->root()));
}

TEST(ComparisonRetrieve, AManifestThatCannotBeWrittenIsAPreparationFailure) {
  RetrieveBench bench(writes_a_class());
  auto workspace = prepare_workspace(bench.settings.workspace_location, "65.0");
  ASSERT_TRUE(workspace);
  // A link in the manifest's place is refused, never written through.
  const fs::path outside = bench.anchor / "outside.xml";
  // A real file outside the workspace keeps the text "keep", and a link to it takes the manifest's
  // place.
  std::ofstream(outside) << "keep";
  fs::create_directories((*workspace)->source_project() / "manifest");
  fs::create_symlink(outside, (*workspace)->source_project() / "manifest" / "package.xml");
  auto retrieved = retrieve_metadata_to_workspace(bench.settings, "src", "tgt", **workspace, {},
                                                  kOneClass, {}, false, bench.probe);
  ASSERT_FALSE(retrieved);
  EXPECT_EQ(failure_text(retrieved.error()),
            "Could not prepare the temporary Salesforce metadata workspace");
  // The outside file is unchanged and sf never ran, so the manifest failure is reported before any
  // command.
  EXPECT_EQ(read_text(outside), "keep");
  EXPECT_TRUE(bench.scenario.calls().empty());
}

TEST(RetrieveSides, TheFirstFailureStopsTheOtherSidesCommand) {
  // These are the same two rules as in the permission retrieve test. The source fails once the
  // target's command has started, and the target would sleep for 30 seconds.
  const ordered_json rules = ordered_json::array({{{"words", {"project", "retrieve", "start"}},
                                                   {"flags", {{"--target-org", "src"}}},
                                                   // Fails once the other side's command runs.
                                                   {"afterCalls", 2},
                                                   {"stdout", retrieve_envelope(1)},
                                                   {"exitCode", 1}},
                                                  {{"words", {"project", "retrieve", "start"}},
                                                   {"flags", {{"--target-org", "tgt"}}},
                                                   {"sleepMs", 30000},
                                                   {"stdout", retrieve_envelope(0)}}});
  RetrieveBench bench(RetrieveBench::Rules{rules}, std::chrono::seconds(60));
  auto workspace = prepare_workspace(bench.settings.workspace_location, "65.0");
  ASSERT_TRUE(workspace);
  for (const fs::path& project : {(*workspace)->source_project(), (*workspace)->target_project()}) {
    // run_retrieve_sides expects each project to hold its manifest already, so both are written
    // first.
    ASSERT_TRUE(write_retrieve_manifest(project, "65.0", kOneClass));
  }
  const auto started = std::chrono::steady_clock::now();
  auto run =
      run_retrieve_sides(*bench.settings.cli_gateway, std::chrono::seconds(60),
                         RetrieveSideSpec{"src", (*workspace)->source_project()},
                         RetrieveSideSpec{"tgt", (*workspace)->target_project()}, bench.probe);
  // Finishing well under 30 seconds shows the sleeping target command was stopped after the source
  // failed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_FALSE(run);
  EXPECT_EQ(display_metadata_retrieve_error(run.error()),
            "Salesforce metadata retrieve failed for alias 'src' (exit code 1, "
            "CLI status Some(1), "
            "timed out: false)");
  // Both commands were started, and the error reported is the source's.
  EXPECT_EQ(bench.scenario.calls().size(), 2u);
}

TEST(RetrieveErrorDisplay, ProblemsAreShownOnceAtMostTenWithTheRestCounted) {
  auto shown = [](std::vector<std::string> problems) {
    return display_metadata_retrieve_error(MetadataRetrieveError{
        MetadataRetrieveError::NoMetadataOutput{"src", "/root", std::move(problems)}});
  };
  // Ten distinct problems are followed by a repeat of p1 and p2. Repeats are dropped, so exactly
  // ten are shown with no "more" count.
  std::vector<std::string> twelve;
  for (int i = 1; i <= 10; ++i) {
    twelve.push_back("p" + std::to_string(i));
  }
  twelve.push_back("p1");
  twelve.push_back("p2");
  EXPECT_EQ(shown(twelve), "Salesforce metadata retrieve for alias 'src' produced no metadata "
                           "output; Salesforce reported: p1; p2; p3; p4; p5; p6; p7; p8; p9; p10");
  // Thirteen distinct problems: the first ten are shown and the other three are counted as "(and 3
  // more)".
  std::vector<std::string> thirteen;
  for (int i = 1; i <= 13; ++i) {
    thirteen.push_back("p" + std::to_string(i));
  }
  EXPECT_EQ(shown(thirteen), "Salesforce metadata retrieve for alias 'src' produced no metadata "
                             "output; Salesforce reported: p1; p2; p3; p4; p5; p6; p7; p8; p9; "
                             "p10 (and 3 more)");
  // With no problems, the message stops after "no metadata output" and adds no "Salesforce
  // reported" part.
  EXPECT_EQ(shown({}), "Salesforce metadata retrieve for alias 'src' produced "
                       "no metadata output");
}

} // namespace
} // namespace quillmark::retrieval
