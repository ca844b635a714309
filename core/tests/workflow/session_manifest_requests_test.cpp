// The selection screen's package.xml requests and the session file requests: what each screen
// saves or refuses, the imports' findings, and what a failed import leaves alone.
#include <fstream>

#include <gtest/gtest.h>

#include "../domain/temp_dir.h"
#include "manifests/manifest_writer.h"
#include "sessions/session_scenario.h"
#include "text/utf8.h"
#include "workflow_harness.h"

namespace quillmark::workflow {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;
using testing::Harness;
using testing::listed;
using testing::org;
using testing::org_request;
using testing::ScriptedApp;

// Reads in binary mode so the bytes compare exactly with write_package_xml's output, with no
// newline translation.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream truncates any existing file and is flushed and closed at the end of the
// statement, so the file is complete before the engine opens it.
void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The selection screen with orgs Dev, Prod and two entries aliased Twin; Dev is the source and
// lists `listing` for every type, counting the listing calls.
struct FileScreen : Harness {
  // The two Twin entries differ in user and org id, so the alias Twin can never resolve to one
  // org.
  explicit FileScreen(bool with_source = true) {
    load_orgs(
        {org("Dev"), org("Prod"), org("Twin", "a@x.com", "00DA"), org("Twin", "b@x.com", "00DB")});
    // The callback reads failing_listing and listing when it is called, not when it is built, so a
    // test may change them after construction. Every type gets the same answer.
    app->on_list_components = [this](const domain::Endpoint&, MetadataType type,
                                     const concurrency::CancellationProbe&)
        -> std::expected<ScriptedApp::Listed, app_ports::WorkflowError> {
      listing_calls.push_back(type);
      if (failing_listing) {
        return std::unexpected(app_ports::new_workflow_error(
            app_ports::WorkflowErrorKind::Operation, "The listing broke."));
      }
      return listing;
    };
    // Selecting Dev and draining finishes the source's own loading, so each test starts on a
    // settled selection screen.
    if (with_source) {
      engine->select_source_endpoint(org_request("Dev"));
      drain();
    }
    // Clearing here hides whatever listings and deliveries the source selection caused; tests then
    // see only the calls their own requests make.
    listing_calls.clear();
    deliveries->clear();
  }

  // Writes straight into the engine state under its lock, without going through any engine request
  // or listing.
  void set_selection(domain::SelectionMap selection) {
    engine->with_locked_state([&](EngineState& s) { s.selection = std::move(selection); });
  }
  // Fakes the visible screen by swapping the published state for an immutable shared copy; the
  // requests below decide by this state whether they are allowed.
  void show(WorkflowState state) {
    engine->with_locked_state(
        [&](EngineState& s) { s.published = std::make_shared<const WorkflowState>(state); });
  }
  // Returns a copy taken under the lock, so later engine changes do not alter what the test holds.
  std::optional<PendingScenario> pending() {
    return engine->with_locked_state([](EngineState& s) { return s.pending_scenario; });
  }

  domain::testing_support::TempDir dir;
  // One standard object, one custom object, one class name and one custom metadata type. Because
  // every type lists all four, a wildcard expands to all of them.
  ScriptedApp::Listed listing{listed("Account"), listed("Widget__c"), listed("Util"),
                              listed("Setting__mdt")};
  bool failing_listing = false;
  std::vector<MetadataType> listing_calls;
};

// ---- package.xml export and clear.

TEST(ManifestExport, AppliesTheTickedNamesAndWritesTheManifest) {
  // The ticked {"Account"} replaces the CustomField names, and the rule adds CustomObject Account.
  // The existing ApexClass entry is kept beside them. The file must match write_package_xml for
  // that same map with version "65.0".
  FileScreen h;
  h.set_selection({{MetadataType::ApexClass, {"Util"}}});
  const auto path = h.dir / "package.xml";
  ASSERT_TRUE(h.engine->export_manifest(path, {"Account"}).has_value());
  const domain::SelectionMap expected{{MetadataType::CustomField, {"Account"}},
                                      {MetadataType::CustomObject, {"Account"}},
                                      {MetadataType::ApexClass, {"Util"}}};
  EXPECT_EQ(h.selecting().manifest, expected);
  EXPECT_EQ(file_text(path), manifests::write_package_xml(expected, "65.0"));
  h.drain();
  // A successful export publishes exactly one Selecting state.
  EXPECT_EQ(h.delivered_kinds(), std::vector<StateKind>{StateKind::Selecting});
}

// The CLI knows no field member without a field name: the fields of a custom metadata type
// selected alone are named by the type in the CustomObject section, as every object's are.
TEST(ManifestExport, FieldsOfACustomMetadataTypeAloneAreNamedInTheCustomObjectSection) {
  // Setting__mdt gets no CustomObject entry in the selection (see the selection rules), yet the
  // written file lists it beside Account in the CustomObject section and has no CustomField
  // section at all.
  FileScreen h;
  const auto path = h.dir / "package.xml";
  ASSERT_TRUE(h.engine->export_manifest(path, {"Account", "Setting__mdt"}).has_value());
  const std::string text = file_text(path);
  EXPECT_NE(text.find("        <members>Account</members>\n"
                      "        <members>Setting__mdt</members>\n"
                      "        <name>CustomObject</name>\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("<name>CustomField</name>"), std::string::npos) << text;
}

// With nothing selected and nothing ticked, the export is refused before any file is opened.
TEST(ManifestExport, RefusalsKeepTheirTexts) {
  FileScreen h;
  EXPECT_EQ(h.engine->export_manifest(h.dir / "a.xml", {}).error(),
            "Select at least one component to export.");
  // Applying the empty ticks clears both Account entries, leaving only the ProductBundle entry.
  // That entry stays in the manifest but does not count as a component to export, so the same
  // refusal follows.
  h.set_selection({{MetadataType::CustomField, {"Account"}},
                   {MetadataType::CustomObject, {"Account"}},
                   {MetadataType::ProductBundle, {"Bundle"}}});
  EXPECT_EQ(h.engine->export_manifest(h.dir / "a.xml", {}).error(),
            "Select at least one component to export.");
  EXPECT_EQ(h.selecting().manifest,
            (domain::SelectionMap{{MetadataType::ProductBundle, {"Bundle"}}}))
      << "the ticked names stay applied";
  // A missing directory surfaces the OS error text in this fixed form, and the earlier refusals
  // wrote no a.xml.
  EXPECT_EQ(h.engine->export_manifest(h.dir / "missing" / "a.xml", {"Account"}).error(),
            "Could not write the manifest file: No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(h.dir / "a.xml"));
  // Once the published screen is not the selection screen, both export and clear are refused with
  // their own texts.
  h.show(WorkflowState{ErrorState{"Broken."}});
  EXPECT_EQ(h.engine->export_manifest(h.dir / "a.xml", {"Account"}).error(),
            "Manifest export is only available on the selection screen.");
  EXPECT_EQ(h.engine->clear_manifest_selection().error(),
            "Clearing the selection is only available on the selection screen.");
}

// Clearing is idempotent: the second call also succeeds. The current type returns to CustomField.
TEST(ManifestClear, EmptiesEverySelectedTypeAndMayRepeat) {
  FileScreen h;
  h.set_selection({{MetadataType::ApexClass, {"Util"}}, {MetadataType::Flow, {"F"}}});
  ASSERT_TRUE(h.engine->clear_manifest_selection().has_value());
  ASSERT_TRUE(h.engine->clear_manifest_selection().has_value());
  EXPECT_TRUE(h.selecting().manifest.empty());
  EXPECT_EQ(h.selecting().current_type, MetadataType::CustomField);
}

// ---- package.xml import.

TEST(ManifestImport, ChecksTheManifestAgainstTheSourceAndReportsFindings) {
  FileScreen h;
  // ApexClass gets a wildcard and an unlisted name. CustomField gets a dotted field member and a
  // lower-case spelling of Widget__c. The last type is unknown.
  put_file(h.dir / "package.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Package xmlns="http://soap.sforce.com/2006/04/metadata">
  <types><members>*</members><members>Gone</members><name>ApexClass</name></types>
  <types><members>Account.Name</members><members>widget__c</members><name>CustomField</name></types>
  <types><members>X</members><name>Nonsense</name></types>
</Package>)");
  const auto id = h.engine->begin_import_manifest(h.dir / "package.xml");
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::LoadingComponents);
  h.drain();
  const SelectingState& screen = h.selecting();
  // The wildcard expands to all four listed names. Account.Name is widened to Account, which also
  // derives CustomObject Account. The result counts 4 + 1 + 1 = 6 imported entries. Name matching
  // is case-sensitive, so widget__c is not found.
  EXPECT_EQ(screen.manifest,
            (domain::SelectionMap{
                {MetadataType::CustomField, {"Account"}},
                {MetadataType::CustomObject, {"Account"}},
                {MetadataType::ApexClass, {"Account", "Setting__mdt", "Util", "Widget__c"}}}));
  ASSERT_TRUE(screen.import_summary);
  EXPECT_EQ(screen.import_summary->imported, 6u);
  // The widening and the unsupported type are reported first. The not-found findings follow, with
  // fields before classes, even though the file lists the classes first.
  EXPECT_EQ(screen.import_summary->warnings,
            (std::vector<std::string>{
                "Field member 'Account.Name' was widened to object 'Account'.",
                "Manifest type 'Nonsense' is not supported and was skipped.",
                "Member 'widget__c' of type Custom Fields was not found in the source org and was "
                "skipped.",
                "Member 'Gone' of type Apex Classes was not found in the source org and was "
                "skipped."}));
  // The object catalogue came with the source; only the classes were listed.
  EXPECT_EQ(h.listing_calls, std::vector<MetadataType>{MetadataType::ApexClass});
}

TEST(ManifestImport, RefusedWithoutSourceOrOffTheSelectionScreen) {
  // Without a source the request returns nothing and the reason is shown on the selection screen
  // itself.
  FileScreen h(false);
  EXPECT_FALSE(h.engine->begin_import_manifest(h.dir / "package.xml"));
  EXPECT_EQ(h.selecting().error_message, "Select a source org or git repository.");
  // Off the selection screen the request fails silently: no state is delivered at all.
  h.show(WorkflowState{ErrorState{"Broken."}});
  h.deliveries->clear();
  EXPECT_FALSE(h.engine->begin_import_manifest(h.dir / "package.xml"));
  h.drain();
  EXPECT_TRUE(h.deliveries->empty());
}

TEST(ManifestImport, AFailedImportLeavesTheSelectionAndShowsWhy) {
  struct Case {
    std::string bytes;
    bool failing_listing;
    std::string message;
  };
  // 5'242'881 is one byte over 5 × 1024 × 1024. The lone 0xE9 byte sits at index 9, right after
  // the nine bytes of "<Package>". The last case parses but its Flow listing fails.
  const Case cases[] = {
      {std::string(5'242'881, ' '), false, "The manifest file is too large (limit 5 MB)."},
      {"<Package>\xE9</Package>", false,
       "Could not read the manifest file: invalid utf-8 sequence of 1 bytes from index 9"},
      {"<Other/>", false, "Could not parse package.xml: root element must be Package"},
      {"<Package><types><members>A</members><name>Flow</name></types></Package>", true,
       "Salesforce operation failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh harness per case, so a failure cannot leak into the next case.
    FileScreen h;
    h.set_selection({{MetadataType::Flow, {"Kept"}}});
    h.failing_listing = c.failing_listing;
    put_file(h.dir / "package.xml", c.bytes);
    ASSERT_TRUE(h.engine->begin_import_manifest(h.dir / "package.xml"));
    h.drain();
    // Every failure keeps the earlier Flow selection, sets the error text on the selection screen
    // and leaves no import summary.
    EXPECT_EQ(h.selecting().error_message, c.message);
    EXPECT_EQ(h.selecting().manifest, (domain::SelectionMap{{MetadataType::Flow, {"Kept"}}}));
    EXPECT_FALSE(h.selecting().import_summary);
  }
}

// ---- Session export.

TEST(SessionExport, RefusedScreensKeepTheirTexts) {
  struct Case {
    WorkflowState state;
    std::string text;
  };
  // All three loading screens share one refusal text, and both deploying screens share another.
  const std::string loading =
      "The session cannot be exported while the screen is still loading. Wait for it to finish.";
  const std::string deploying =
      "The session cannot be exported while a deployment is running. Wait for the results "
      "screen.";
  const Case cases[] = {
      {WorkflowState{LoadingOrgsState{}}, loading},
      {WorkflowState{ReturningToSelectionState{}}, loading},
      {WorkflowState{LoadingComponentsState{}}, loading},
      {WorkflowState{ComparingState{}},
       "The session cannot be exported while the comparison is running. Wait for the "
       "differences."},
      {WorkflowState{TargetHealthState{}}, "The target health check is waiting for a decision."},
      {WorkflowState{DeployingState{}}, deploying},
      {WorkflowState{QuickDeployingState{}}, deploying},
      {WorkflowState{ErrorState{"Broken."}},
       "The session cannot be exported from the error screen: no session content is left to "
       "write."},
  };
  // A selection is present, so each refusal comes from the screen alone and not from an empty
  // selection.
  FileScreen h;
  h.set_selection({{MetadataType::ApexClass, {"Util"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.show(c.state);
    EXPECT_EQ(h.engine->export_session_file(h.dir / "s.json", {}).error(), c.text);
  }
  // No refused export created the file.
  EXPECT_FALSE(std::filesystem::exists(h.dir / "s.json"));
  // Closing the workflow yields a refusal of its own, distinct from every screen's.
  h.engine->close_workflow();
  EXPECT_EQ(h.engine->export_session_file(h.dir / "s.json", {}).error(),
            "The session cannot be exported: the panel has been closed.");
}

TEST(SessionExport, AnEmptySelectionIsRecordedThenRefused) {
  FileScreen h;
  h.set_selection(
      {{MetadataType::CustomField, {"Account"}}, {MetadataType::CustomObject, {"Account"}}});
  ExportSessionParams params;
  // An explicitly empty current selection is applied to CustomField before the check. It clears
  // both Account entries, and the export is then refused.
  params.current_selection = std::set<std::string>{};
  EXPECT_EQ(h.engine->export_session_file(h.dir / "s.json", params).error(),
            "Select at least one component before exporting the session.");
  // The clearing is kept even though the export was refused.
  EXPECT_TRUE(h.selecting().manifest.empty());
  // The empty-selection check comes before the write, so even a missing directory reports the
  // selection. Once Flow is selected, the write error appears.
  EXPECT_EQ(h.engine->export_session_file(h.dir / "missing" / "s.json", {}).error(),
            "Select at least one component before exporting the session.");
  h.set_selection({{MetadataType::Flow, {"F"}}});
  EXPECT_EQ(h.engine->export_session_file(h.dir / "missing" / "s.json", {}).error(),
            "Could not write the session file: No such file or directory (os error 2)");
}

// What each screen puts in the file beside the endpoints and the selection.
TEST(SessionExport, EachScreenSavesItsOwnChoices) {
  using sessions::ScenarioScreen;
  using Containers = std::set<sessions::ScenarioContainer>;
  using Tests = std::vector<std::string>;
  // The deployment choices held by the engine. Its tests are given as ZTest then ATest.
  const ComponentKey util{MetadataType::ApexClass, "Util"};
  const PendingDeployment pending{
      {util},
      FlsMode::ALL,
      DeployMode::ALL_OR_NOTHING,
      Tests{"ZTest", "ATest"},
      std::set<PermissionContainerRef>{{domain::PermissionContainerKind::Profile, "Admin"}}};
  const Containers admin{{domain::PermissionContainerKind::Profile, "Admin"}};
  ExportSessionParams chosen_tests;
  chosen_tests.tests = Tests{"Only"};
  deploy_run::DeployRunResult validated;
  validated.deploy_mode = DeployMode::VALIDATE_ONLY;

  // Builds the expected file for a screen. Every screen past the review saves the pending choices,
  // with the test names sorted as ATest, ZTest.
  auto expect = [&](ScenarioScreen screen) {
    sessions::SessionScenario scenario;
    scenario.screen = screen;
    scenario.source = sessions::ScenarioOrg{"Dev"};
    scenario.target = sessions::ScenarioOrg{"Prod"};
    scenario.comparison_manifest = {{MetadataType::ApexClass, {"Util"}}};
    if (screen != ScenarioScreen::REVIEWING) {
      scenario.deploy_selection = ComponentKeySet{util};
      scenario.permissions_mode = FlsMode::ALL;
      scenario.apex_tests = Tests{"ATest", "ZTest"};
      scenario.permission_containers = admin;
      scenario.deploy_mode = DeployMode::ALL_OR_NOTHING;
    }
    return scenario;
  };
  // The review screen saves an empty deploy selection and FlsMode::NONE rather than the pending
  // choices.
  sessions::SessionScenario reviewing = expect(ScenarioScreen::REVIEWING);
  reviewing.deploy_selection = ComponentKeySet{};
  reviewing.permissions_mode = FlsMode::NONE;
  // On the tests screen the tests passed in the parameters replace the pending ones.
  sessions::SessionScenario tests = expect(ScenarioScreen::SELECTING_TESTS);
  tests.apex_tests = Tests{"Only"};
  // The containers screen saves an empty container set instead of the pending Admin profile.
  sessions::SessionScenario containers = expect(ScenarioScreen::SELECTING_FLS_CONTAINERS);
  containers.permission_containers = Containers{};
  // On the results screen the deploy mode comes from the run's result, VALIDATE_ONLY, and is
  // marked final.
  sessions::SessionScenario results = expect(ScenarioScreen::RESULTS);
  results.deploy_mode = DeployMode::VALIDATE_ONLY;
  results.deploy_mode_is_final = true;

  struct Case {
    WorkflowState state;
    ExportSessionParams params;
    sessions::SessionScenario expected;
  };
  const Case cases[] = {
      {WorkflowState{ReviewingState{}}, {}, reviewing},
      {WorkflowState{SelectingTestsState{}}, chosen_tests, tests},
      {WorkflowState{SelectingFlsContainersState{}}, {}, containers},
      {WorkflowState{ResultsState{validated}}, {}, results},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state.kind()));
    FileScreen h;
    // Selecting Prod as target makes it the saved target beside the Dev source.
    h.engine->select_target_endpoint(org_request("Prod"));
    h.set_selection({{MetadataType::ApexClass, {"Util"}}});
    // The pending deployment is written under the lock after the target and selection, so the
    // export reads all three together.
    h.engine->with_locked_state([&](EngineState& s) { s.pending_deployment = pending; });
    h.show(c.state);
    ASSERT_TRUE(h.engine->export_session_file(h.dir / "s.json", c.params).has_value());
    auto read = sessions::load_session_scenario(h.dir / "s.json");
    ASSERT_TRUE(read.has_value());
    // The capture time must be a real millisecond clock reading above 1'700'000'000'000. It is
    // then zeroed so the whole scenario can be compared.
    EXPECT_GT(read->captured_at, 1'700'000'000'000u);
    read->captured_at = 0;
    EXPECT_EQ(*read, c.expected);
  }
}

// Only which decision was taken is saved. The finding count 2 of DeployedWithoutFixing does not
// appear in the saved value, and no decision saves nothing.
TEST(SessionExport, TheDeploymentsTargetHealthDecisionIsSavedByName) {
  using sessions::ScenarioTargetHealth;
  struct Case {
    std::optional<TargetHealthDecision> decision;
    std::optional<ScenarioTargetHealth> saved;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {TargetHealthFixed{}, ScenarioTargetHealth::FixAndDeploy},
      {TargetHealthDeployedWithoutFixing{{}, 2}, ScenarioTargetHealth::DeployWithoutFixing},
      {TargetHealthNoFindingsAfterRecheck{}, ScenarioTargetHealth::DeployAfterRecheck},
  };
  for (const Case& c : cases) {
    FileScreen h;
    h.engine->select_target_endpoint(org_request("Prod"));
    h.set_selection({{MetadataType::ApexClass, {"Util"}}});
    // The decision is the sixth member; the test and container choices stay empty.
    PendingDeployment pending{{{MetadataType::ApexClass, "Util"}},
                              FlsMode::NONE,
                              DeployMode::BEST_EFFORT,
                              std::nullopt,
                              std::nullopt,
                              c.decision};
    h.engine->with_locked_state([&](EngineState& s) { s.pending_deployment = pending; });
    h.show(WorkflowState{ResultsState{}});
    ASSERT_TRUE(h.engine->export_session_file(h.dir / "s.json", {}).has_value());
    auto read = sessions::load_session_scenario(h.dir / "s.json");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->target_health, c.saved);
  }
}

TEST(SessionExport, TheSelectionScreenSavesTheSelectionAndReplacesTheFile) {
  FileScreen h;
  // A 10'000-byte file already sits at the path, and a successful export must replace it with a
  // loadable scenario.
  put_file(h.dir / "s.json", std::string(10'000, 'x'));
  ExportSessionParams params;
  params.current_selection = std::set<std::string>{"Widget__c"};
  ASSERT_TRUE(h.engine->export_session_file(h.dir / "s.json", params).has_value());
  const auto read = sessions::load_session_scenario(h.dir / "s.json");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->screen, sessions::ScenarioScreen::SELECTING);
  // The ticked Widget__c becomes the CustomField entry plus its derived CustomObject entry.
  EXPECT_EQ(read->comparison_manifest,
            (domain::SelectionMap{{MetadataType::CustomField, {"Widget__c"}},
                                  {MetadataType::CustomObject, {"Widget__c"}}}));
  // The selection screen saves no deploy selection and no deploy mode.
  EXPECT_FALSE(read->deploy_selection);
  EXPECT_FALSE(read->deploy_mode);
  // The applied ticks also stay in the engine's manifest.
  EXPECT_EQ(h.selecting().manifest, read->comparison_manifest);
}

// ---- Session import.

std::string session_file(const std::string& members) {
  // Wraps the given members in the version 4 header with a fixed capture time of 5.
  return R"({"version": 4, "capturedAt": 5, )" + members + "}";
}

// Dev is a known org, so it is restored as the source. A git target cannot be restored and only
// adds a warning.
TEST(SessionImport, RestoresKnownOrgsAndChecksTheSelectionAgainstTheSource) {
  FileScreen h(false);
  put_file(h.dir / "s.json", session_file(R"("source": {"kind": "org", "alias": "Dev"},
                           "target": {"kind": "git", "repository": "/r", "branch": "main"},
                           "comparisonManifest": {"CustomField": ["Account", "Gone__c"],
                                                  "ApexClass": ["Util"]},
                           "deploySelection": {"ApexClass": ["Util"]},
                           "deployMode": "VALIDATE_ONLY", "permissionsMode": "ADDITIVE",
                           "apexTests": ["T2", "T1"],
                           "permissionContainers": [{"kind": "PROFILE", "apiName": "Admin"}])"));
  const auto id = h.engine->begin_import_session(h.dir / "s.json");
  ASSERT_TRUE(id);
  EXPECT_EQ(h.kind(), StateKind::LoadingComponents);
  h.drain();
  const SelectingState& screen = h.selecting();
  ASSERT_TRUE(screen.source);
  EXPECT_EQ(std::get<domain::AuthorizedOrg>(*screen.source).alias, "Dev");
  EXPECT_FALSE(screen.target);
  // The imported entries are Account as a field, its derived object and Util, three in all.
  // Gone__c is not in the listing and is skipped.
  EXPECT_EQ(screen.manifest, (domain::SelectionMap{{MetadataType::CustomField, {"Account"}},
                                                   {MetadataType::CustomObject, {"Account"}},
                                                   {MetadataType::ApexClass, {"Util"}}}));
  ASSERT_TRUE(screen.import_summary);
  EXPECT_EQ(screen.import_summary->imported, 3u);
  EXPECT_EQ(screen.import_summary->warnings,
            (std::vector<std::string>{
                "The target git endpoint '/r@main' from the session file cannot be restored and "
                "was not applied.",
                "Member 'Gone__c' of type Custom Fields was not found in the source org and was "
                "skipped."}));
  // Unlike the manifest import on a settled source, the source here arrives with the file, so both
  // CustomField and ApexClass are listed.
  EXPECT_EQ(h.listing_calls,
            (std::vector<MetadataType>{MetadataType::CustomField, MetadataType::ApexClass}));
  const auto pending = h.pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->components,
            (std::optional<ComponentKeySet>{{{MetadataType::ApexClass, "Util"}}}));
  EXPECT_EQ(pending->deploy_mode, DeployMode::VALIDATE_ONLY);
  EXPECT_EQ(pending->fls_mode, FlsMode::ADDITIVE);
  // The test names keep the file's order T2, T1; they are not sorted on import.
  EXPECT_EQ(pending->apex_tests, (std::optional<std::vector<std::string>>{{"T2", "T1"}}));
  EXPECT_EQ(pending->containers, (std::optional<std::set<PermissionContainerRef>>{
                                     {{domain::PermissionContainerKind::Profile, "Admin"}}}));
  // The restored source alias is also written to the endpoint memory.
  EXPECT_EQ(h.memory->stored.source, "Dev");
}

// A saved selection of bundle names the org offered but that are no safe file names still
// loads: those names are left out with a warning after the endpoints' and are never listed for.
TEST(SessionImport, NamesItCannotUseAreLeftOutAndTheRestLoads) {
  // The name "Laptop 13/15" is dropped from both the comparison selection and the deploy
  // selection, while Util loads normally.
  FileScreen h(false);
  put_file(h.dir / "s.json", session_file(R"("source": {"kind": "org", "alias": "Dev"},
                           "target": {"kind": "git", "repository": "/r", "branch": "main"},
                           "comparisonManifest": {"ApexClass": ["Util"],
                                                  "ProductBundle": ["Laptop 13/15"]},
                           "deploySelection": {"ApexClass": ["Util"],
                                               "ProductBundle": ["Laptop 13/15"]})"));
  ASSERT_TRUE(h.engine->begin_import_session(h.dir / "s.json"));
  h.drain();
  const SelectingState& screen = h.selecting();
  // Leaving the name out is a warning, not an error.
  EXPECT_EQ(screen.error_message, std::nullopt);
  EXPECT_EQ(screen.manifest, (domain::SelectionMap{{MetadataType::ApexClass, {"Util"}}}));
  ASSERT_TRUE(screen.import_summary);
  EXPECT_EQ(screen.import_summary->warnings,
            (std::vector<std::string>{
                "The target git endpoint '/r@main' from the session file cannot be restored and "
                "was not applied.",
                "The ProductBundle name 'Laptop 13/15' from the session file cannot be used and "
                "was left out."}));
  // No listing is asked for the ProductBundle type.
  EXPECT_EQ(h.listing_calls, std::vector<MetadataType>{MetadataType::ApexClass});
  ASSERT_TRUE(h.pending());
  EXPECT_EQ(h.pending()->components,
            (std::optional<ComponentKeySet>{{{MetadataType::ApexClass, "Util"}}}));
}

// A finding quotes the file, and a file may hold a name of megabytes; the screen gets at most
// as many characters as an error text, never a broken character.
TEST(SessionImport, FindingsAreCutAsErrorTextsAre) {
  FileScreen h(false);
  std::string alias;
  for (int i = 0; i < 1'500'000; ++i) {
    alias += "\u00e9";
  }
  put_file(h.dir / "s.json",
           session_file(R"("source": {"kind": "org", "alias": ")" + alias + R"("})"));
  ASSERT_TRUE(h.engine->begin_import_session(h.dir / "s.json"));
  h.drain();
  ASSERT_TRUE(h.selecting().import_summary);
  const std::vector<std::string>& warnings = h.selecting().import_summary->warnings;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("The source org alias '\u00e9")) << warnings[0].substr(0, 40);
  // The warning is cut to exactly 65'536 scalar values and stays valid UTF-8, so no character is
  // split.
  EXPECT_EQ(text::count_scalar_values(warnings[0]), 65'536u);
  EXPECT_TRUE(text::validate_utf8(warnings[0]).has_value());
}

TEST(SessionImport, WithoutASourceTheChoicesAreStillKept) {
  // Twin names two local entries, so it does not resolve. The warning calls it not configured
  // locally.
  FileScreen h(false);
  h.set_selection({{MetadataType::Flow, {"Kept"}}});
  put_file(h.dir / "s.json", session_file(R"("source": {"kind": "org", "alias": "Twin"},
                           "comparisonManifest": {"ApexClass": ["Util"]},
                           "deployMode": "BEST_EFFORT")"));
  ASSERT_TRUE(h.engine->begin_import_session(h.dir / "s.json"));
  h.drain();
  const SelectingState& screen = h.selecting();
  EXPECT_FALSE(screen.source);
  // Without a source the file's selection cannot be validated: the earlier Flow selection stays,
  // nothing is imported and nothing is listed.
  EXPECT_EQ(screen.manifest, (domain::SelectionMap{{MetadataType::Flow, {"Kept"}}}));
  ASSERT_TRUE(screen.import_summary);
  EXPECT_EQ(screen.import_summary->imported, 0u);
  EXPECT_EQ(screen.import_summary->warnings,
            (std::vector<std::string>{
                "The source org alias 'Twin' from the session file is not configured locally and "
                "was not applied.",
                "The comparison manifest was not applied because no source endpoint is available "
                "to validate it against."}));
  EXPECT_TRUE(h.listing_calls.empty());
  ASSERT_TRUE(h.pending());
  // The deploy mode from the file is still recorded as a pending choice.
  EXPECT_EQ(h.pending()->deploy_mode, DeployMode::BEST_EFFORT);
}

TEST(SessionImport, AnEmptySelectionClearsTheSourcesSelection) {
  // Dev is the source, so the empty comparison manifest is validated and applied, clearing the
  // Flow selection. The summary shows zero entries and no warnings.
  FileScreen h;
  h.set_selection({{MetadataType::Flow, {"Dropped"}}});
  put_file(h.dir / "s.json", session_file(R"("comparisonManifest": {})"));
  ASSERT_TRUE(h.engine->begin_import_session(h.dir / "s.json"));
  h.drain();
  EXPECT_TRUE(h.selecting().manifest.empty());
  EXPECT_EQ(h.selecting().import_summary, (ImportSummary{0, {}}));
}

TEST(SessionImport, AFailedListingKeepsTheSelectionAndTheEarlierChoices) {
  FileScreen h;
  h.set_selection({{MetadataType::Flow, {"Kept"}}});
  // A pending scenario from an earlier import, with ALL_OR_NOTHING.
  h.engine->with_locked_state([](EngineState& s) {
    s.pending_scenario = PendingScenario{};
    s.pending_scenario->deploy_mode = DeployMode::ALL_OR_NOTHING;
  });
  h.failing_listing = true;
  put_file(h.dir / "s.json", session_file(R"("comparisonManifest": {"ApexClass": ["Util"]},
                                             "deployMode": "BEST_EFFORT")"));
  ASSERT_TRUE(h.engine->begin_import_session(h.dir / "s.json"));
  h.drain();
  // The failed listing shows its error and keeps the Flow selection. The pending ALL_OR_NOTHING is
  // not replaced by the file's BEST_EFFORT, so the file's choices are applied only after the
  // listing succeeds.
  EXPECT_EQ(h.selecting().error_message, "Salesforce operation failed.");
  EXPECT_EQ(h.selecting().manifest, (domain::SelectionMap{{MetadataType::Flow, {"Kept"}}}));
  EXPECT_EQ(h.pending()->deploy_mode, DeployMode::ALL_OR_NOTHING);
}

TEST(SessionImport, ACancelledImportKeepsTheEarlierChoices) {
  FileScreen h;
  h.set_selection({{MetadataType::Flow, {"Kept"}}});
  put_file(h.dir / "s.json", session_file(R"("comparisonManifest": {"ApexClass": ["Util"]},
                                             "deployMode": "BEST_EFFORT")"));
  ASSERT_TRUE(h.engine->begin_import_session(h.dir / "s.json"));
  // Cancelling before the queued work runs ends on the error screen.
  EXPECT_TRUE(h.engine->cancel_operation(std::nullopt));
  h.drain();
  EXPECT_EQ(h.error().message, "Operation cancelled.");
  // The selection is read from the engine state, since the error screen has no manifest. No
  // pending scenario is created.
  EXPECT_EQ(h.engine->with_locked_state([](EngineState& s) { return s.selection; }),
            (domain::SelectionMap{{MetadataType::Flow, {"Kept"}}}));
  EXPECT_FALSE(h.pending());
}

TEST(SessionImport, UnreadableFilesAndOtherScreensBeginNothing) {
  FileScreen h;
  // One byte over 5 MB; the second file names a screen value the reader does not know.
  put_file(h.dir / "big.json", std::string(5'242'881, ' '));
  put_file(h.dir / "secret.json", R"({"version": 4, "capturedAt": 0, "screen": "secret"})");
  EXPECT_FALSE(h.engine->begin_import_session(h.dir / "big.json"));
  EXPECT_EQ(h.selecting().error_message, "The session scenario file is too large (limit 5 MB).");
  EXPECT_FALSE(h.engine->begin_import_session(h.dir / "secret.json"));
  // The unknown screen value is shown as <redacted>, not as the file's text.
  EXPECT_EQ(h.selecting().error_message,
            "Unknown screen \"<redacted>\" in the session scenario file.");
  // Off the selection screen the request returns nothing, delivers no state and lists nothing.
  h.show(WorkflowState{ReviewingState{}});
  h.deliveries->clear();
  EXPECT_FALSE(h.engine->begin_import_session(h.dir / "secret.json"));
  h.drain();
  EXPECT_TRUE(h.deliveries->empty());
  EXPECT_TRUE(h.listing_calls.empty());
}

} // namespace
} // namespace quillmark::workflow
