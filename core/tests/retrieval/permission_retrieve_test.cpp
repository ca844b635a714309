// The permission retrieve against the fake sf CLI: the input checks that come before anything
// is created, the first failure of two sides stopping the other, and that a failure leaves no
// workspace behind.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cli/cli_test_support.h"
#include "../domain/temp_dir.h"
#include "retrieval/permission_retrieve.h"
#include "workspace_test_files.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using cli::testing::FakeSfScenario;
using cli::testing::FlagProbe;
using domain::PermissionContainerKind;
using domain::testing_support::TempDir;
using nlohmann::ordered_json;
using testing_support::entries;

const documents::PermissionComponentKey kAdmin{PermissionContainerKind::Profile, "Admin"};
const documents::PermissionComponentKey kSales{PermissionContainerKind::PermissionSet, "Sales"};

// This is a minimal sf JSON answer: a status and an empty files list. Status 1 with exit code 1
// makes a failing answer, and status 0 makes a clean answer that wrote nothing.
ordered_json envelope(int status) {
  return {{"status", status}, {"result", {{"files", ordered_json::array()}}}};
}

// The bench holds a temp anchor, a fake sf driven by the given rules, permission retrieve settings
// that put workspaces under anchor/tideloom, and a probe that the tests set to cancel.
struct PermissionBench {
  explicit PermissionBench(const ordered_json& rules) : scenario(ordered_json{{"rules", rules}}) {
    settings =
        new_permission_retrieve_settings(WorkspaceLocation{anchor.path(), anchor / "tideloom"},
                                         std::make_shared<const cli::CliGateway>(
                                             cli::testing::fake_sf_program(), scenario.runner()));
  }
  // This lists what remains under the workspace parent, which the tests expect to be empty after
  // any failure.
  std::vector<std::string> roots() const { return entries(anchor / "tideloom"); }

  TempDir anchor;
  FakeSfScenario scenario;
  RetrieveSettings settings;
  FlagProbe probe;
};

TEST(PermissionRetrieve, InputsAreCheckedBeforeAnythingIsCreatedOrRun) {
  struct Case {
    std::string_view source_alias;
    std::string_view target_alias;
    PermissionKeys source;
    PermissionKeys target;
    std::string_view expected;
  };
  const auto set = [](std::string name) {
    return documents::PermissionComponentKey{PermissionContainerKind::PermissionSet,
                                             std::move(name)};
  };
  const auto profile = [](std::string name) {
    return documents::PermissionComponentKey{PermissionContainerKind::Profile, std::move(name)};
  };
  // The cases cover blank aliases, where white space counts as blank, and an empty selection. They
  // also cover names that are empty, "." or "..", or that contain a slash, a backslash or a NUL.
  // Last come duplicates within one side: Admin and admin as profiles, and two non-ASCII target
  // names the check treats as the same identity.
  const std::vector<Case> cases = {
      {"   ", "", {kAdmin}, {}, "Source alias must not be blank"},
      {"src", "\t", {kAdmin}, {}, "Target alias must not be blank"},
      {"src", "tgt", {}, {}, "At least one source or target permission component must be selected"},
      {"src", "tgt", {set("")}, {}, "Invalid permission metadata full name"},
      {"src", "tgt", {set(".")}, {}, "Invalid permission metadata full name"},
      {"src", "tgt", {}, {profile("..")}, "Invalid permission metadata full name"},
      {"src", "tgt", {set("a/b")}, {}, "Invalid permission metadata full name"},
      {"src", "tgt", {set("a\\b")}, {}, "Invalid permission metadata full name"},
      {"src", "tgt", {set(std::string("a\0b", 3))}, {}, "Invalid permission metadata full name"},
      {"src",
       "tgt",
       {profile("Admin"), profile("admin")},
       {},
       "Duplicate source permission metadata component identity"},
      {"src",
       "tgt",
       {kAdmin},
       {set("\xc3\x89t\xc3\xa9"), set("\xc3\xa9t\xc3\xa9")},
       "Duplicate target permission metadata component identity"},
  };
  // One bench with no rules serves every case, because none of them should reach the CLI.
  PermissionBench bench(ordered_json::array());
  for (const Case& c : cases) {
    auto retrieved = retrieve_permission_metadata(bench.settings, c.source_alias, c.target_alias,
                                                  c.source, c.target, {}, bench.probe);
    ASSERT_FALSE(retrieved) << c.expected;
    // The source key in the target-duplicate case is valid, so that case fails only on the target
    // pair.
    EXPECT_EQ(display_metadata_retrieve_error(retrieved.error().error), c.expected);
  }
  // When the probe is cancelled before the call starts, the result is a cancellation, the
  // workspace parent is never created and sf is never run.
  bench.probe.cancelled = true;
  auto cancelled =
      retrieve_permission_metadata(bench.settings, "src", "tgt", {kAdmin}, {}, {}, bench.probe);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().error.is_cancelled());
  EXPECT_FALSE(fs::exists(bench.anchor / "tideloom"));
  EXPECT_TRUE(bench.scenario.calls().empty());
}

TEST(PermissionRetrieve, NamesThatOnlyLookAlikePass) {
  // The only rule answers every retrieve with status 1 and exit code 1, so any input that passes
  // validation ends as RetrieveFailed.
  PermissionBench bench(ordered_json::array(
      {{{"words", {"project", "retrieve", "start"}}, {"stdout", envelope(1)}, {"exitCode", 1}}}));
  // Valid names get as far as the CLI, whose failure then removes the workspace.
  auto retrieved =
      retrieve_permission_metadata(bench.settings, "src", "src",
                                   {{PermissionContainerKind::PermissionSet, "Admin"},
                                    {PermissionContainerKind::Profile, "admin"},
                                    {PermissionContainerKind::Profile, "..Hidden"},
                                    {PermissionContainerKind::Profile, "a.b"}},
                                   {{PermissionContainerKind::Profile, "Admin"}}, {}, bench.probe);
  // A retrieve failure, not a validation error, shows that these names all pass. Admin as a set
  // and admin as a profile are different kinds, "..Hidden" and "a.b" are only dotted names, and
  // the same alias on both sides is allowed. The CLI failure then removes the workspace.
  ASSERT_FALSE(retrieved);
  EXPECT_TRUE(
      std::holds_alternative<MetadataRetrieveError::RetrieveFailed>(retrieved.error().error.value));
  EXPECT_TRUE(bench.roots().empty());
}

TEST(PermissionRetrieve, TheFirstFailureStopsTheOtherSideAndLeavesNoWorkspace) {
  // The source rule fails only after two calls, that is, once the target command has started. The
  // target rule would otherwise sleep for 30 seconds before answering cleanly.
  const ordered_json rules = ordered_json::array({{{"words", {"project", "retrieve", "start"}},
                                                   {"flags", {{"--target-org", "src"}}},
                                                   // Fails once the other side's command runs.
                                                   {"afterCalls", 2},
                                                   {"stdout", envelope(1)},
                                                   {"exitCode", 1}},
                                                  {{"words", {"project", "retrieve", "start"}},
                                                   {"flags", {{"--target-org", "tgt"}}},
                                                   {"sleepMs", 30000},
                                                   {"stdout", envelope(0)}}});
  PermissionBench bench(rules);
  const auto started = std::chrono::steady_clock::now();
  auto retrieved = retrieve_permission_metadata(bench.settings, "src", "tgt", {kAdmin}, {kSales},
                                                {}, bench.probe);
  // Finishing well under the 30-second sleep shows the target command was stopped when the source
  // failed, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_FALSE(retrieved);
  const auto* failed =
      std::get_if<MetadataRetrieveError::RetrieveFailed>(&retrieved.error().error.value);
  ASSERT_NE(failed, nullptr);
  // The error is the source's failure, with its alias and CLI status 1.
  EXPECT_EQ(failed->alias, "src");
  EXPECT_EQ(failed->status, 1);
  // Both commands started, and the stopped one leaves no cleanup failure and no workspace.
  EXPECT_EQ(bench.scenario.calls().size(), 2u);
  EXPECT_TRUE(bench.roots().empty());
  EXPECT_TRUE(retrieved.error().cleanup_failures.empty());
}

TEST(PermissionRetrieve, AFileTheCliDidNotWriteFailsTheSide) {
  // A clean answer that wrote nothing: the files are checked, not the answer.
  PermissionBench bench(ordered_json::array(
      {{{"words", {"project", "retrieve", "start"}}, {"stdout", envelope(0)}}}));
  auto retrieved =
      retrieve_permission_metadata(bench.settings, "src", "tgt", {kAdmin}, {}, {}, bench.probe);
  ASSERT_FALSE(retrieved);
  // The message names the first requested component, Profile 'Admin', and the profiles folder is
  // missing because the clean answer copied nothing into the project.
  EXPECT_EQ(display_metadata_retrieve_error(retrieved.error().error),
            "Invalid Salesforce permission metadata for alias 'src', component Profile 'Admin': "
            "expected metadata directory is missing");
  // Only the source side has components, so only one command runs.
  EXPECT_EQ(bench.scenario.calls().size(), 1u);
  EXPECT_TRUE(bench.roots().empty());
}

} // namespace
} // namespace quillmark::retrieval
