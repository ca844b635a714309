// Saving and restoring work through the real binary, the pinned Salesforce CLI (QM_SF_BINARY) and
// the simulated orgs: a package.xml exported (and retrieved by the CLI), cleared and imported
// on the selection screen, and a session file exported by one server process and restored by a
// fresh one, whose deployment choices reach the review; with the `sf` starts of each import pinned.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "build_paths.h"
#include "concurrency/cancellation_probe.h"
#include "simulator_runner.h"
#include "workflow_road.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using json::Json;

fs::path session_road_golden(std::string_view name) {
  return test_support::source_root() / "tests/e2e/fixtures/session_manifest_road" / name;
}

// The file with its capture time written as 0, so it can be compared with a golden file.
std::string without_capture_time(std::string text) {
  constexpr std::string_view key = "\"capturedAt\": ";
  const std::size_t at = text.find(key);
  if (at != std::string::npos) {
    const std::size_t digits = at + key.size();
    const std::size_t end = text.find_first_not_of("0123456789", digits);
    text.replace(digits, end - digits, "0");
  }
  return text;
}

void write_road_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SessionManifestRoad : public WorkflowRoad {
 protected:
  // A server of its own user: a data folder per process, so no endpoints are remembered
  // between the two processes of one road.
  void start_user(std::string_view data_folder) {
    auto org = SimulatedOrg::start(root_ / "sim", Json(), review_org_fixtures());
    ASSERT_TRUE(org) << org.error();
    org_ = std::move(*org);
    std::map<std::string, std::string> environment = org_->environment();
    environment["PATH"] =
        fs::path(std::getenv("QM_SF_BINARY")).parent_path().string() + ":" + std::getenv("PATH");
    environment["TMPDIR"] = temp_parent().string();
    environment["XDG_DATA_HOME"] = (root_ / data_folder).string();
    server_ = std::make_unique<ServerSession>(environment);
    const Json answer = server_->request(
        "initialize", {{"protocolVersion", 41},
                       {"workspaceRoot", workspace().string()},
                       {"capabilities", {{"log", "detailed"}, {"progress", true}}}});
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
  }

  void load_orgs() {
    ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
    state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
  }

  void stop_user() {
    EXPECT_EQ(server_->shut_down(), 0);
    server_.reset();
    org_.reset();
  }

  Json selecting_after_import() {
    return state_where([](const Json& s) {
      return is_idle_state(s, "selecting") && s["state"]["importSummary"] != nullptr;
    });
  }

  // The listings an import of `kind` ran, each by its command: the object catalogue (a query of
  // EntityDefinition) and the metadata listings. Checks that run beside the import on workers of
  // their own (the external-key check of the chosen org pair) may end inside it; they are left out.
  std::vector<std::string> import_runs(std::string_view kind) const {
    const std::vector<Json> records = log_records();
    std::set<std::uint64_t> operations;
    for (const Json& record : records) {
      if (record["event"] == "operationStarted" && record["kind"] == kind) {
        operations.insert(record["op"].get<std::uint64_t>());
      }
    }
    std::vector<std::string> runs;
    for (const Json& record : records) {
      if (record["event"] != "cli" || !operations.contains(record["op"].get<std::uint64_t>())) {
        continue;
      }
      const std::string argv = record.value("argv", Json::array()).dump();
      if (record["command"] == "org list metadata" ||
          argv.find("FROM EntityDefinition") != std::string::npos) {
        runs.push_back(record["command"].get<std::string>());
      }
    }
    return runs;
  }

  // What an import restores, for the golden files.
  static Json restored(const Json& state) {
    return {{"source", state["source"]},
            {"target", state["target"]},
            {"currentType", state["currentType"]},
            {"manifest", state["manifest"]},
            {"importSummary", state["importSummary"]},
            {"errorMessage", state["errorMessage"]}};
  }
};

class ManifestRoadNeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// The pinned CLI's retrieve of `manifest` from the source org into a project of its own: the
// components it answers for, each as "type name state".
std::set<std::string> retrieved_with_manifest(const SimulatedOrg& org, const fs::path& project,
                                              const fs::path& manifest) {
  fs::create_directories(project / "force-app");
  write_road_file(project / "sfdx-project.json",
                  R"({"packageDirectories": [{"path": "force-app", "default": true}]})");
  const SimulatorRunner runner(org.environment());
  const ManifestRoadNeverCancelled never;
  const auto run =
      runner.run_process({std::getenv("QM_SF_BINARY"), "project", "retrieve", "start", "--manifest",
                          manifest.string(), "--target-org", "src", "--json"},
                         project, std::chrono::minutes{3}, never);
  EXPECT_EQ(runner.starts.load(), 1);
  if (!run) {
    ADD_FAILURE() << "sf did not run";
    return {};
  }
  const Json answer = Json::parse(run->stdout, nullptr, false);
  EXPECT_EQ(answer.value("status", -1), 0) << run->stdout << run->stderr;
  std::set<std::string> components;
  for (const Json& file : answer["result"].value("files", Json::array())) {
    components.insert(file.value("type", "") + " " + file.value("fullName", "") + " " +
                      file.value("state", ""));
  }
  return components;
}

TEST_F(SessionManifestRoad, ExportsClearsAndImportsAManifest) {
  ASSERT_NO_FATAL_FAILURE(start("manifest-road", review_org_fixtures()));
  // The fields of a custom metadata type, without the type itself.
  ASSERT_NO_FATAL_FAILURE(
      choose({{"CustomField", {"Account", "Invoice__c", "Rate__mdt"}}, {"ApexClass", {}}}));
  fs::create_directories(root_ / "out");
  const fs::path exported = root_ / "out" / "package.xml";
  write_road_file(exported, "the user's earlier file");

  const Json written = server_->request(
      "workflow/exportManifest",
      {{"path", exported.string()}, {"currentSelection", {"Formatter", "Constants"}}});
  EXPECT_EQ(written,
            (Json{{"jsonrpc", "2.0"}, {"id", written["id"]}, {"result", {{"written", true}}}}));
  expect_golden_text(read_road_file(exported), session_road_golden("exported_package.xml"));
  // The file is one the CLI retrieves by: every object is found, the custom metadata type among
  // them, and nothing fails.
  const std::set<std::string> retrieved =
      retrieved_with_manifest(*org_, root_ / "project", exported);
  EXPECT_TRUE(retrieved.contains("CustomObject Rate__mdt Created")) << Json(retrieved).dump();
  EXPECT_EQ(std::count_if(retrieved.begin(), retrieved.end(),
                          [](const std::string& c) { return c.ends_with(" Failed"); }),
            0)
      << Json(retrieved).dump();
  const Json missing_folder = server_->request(
      "workflow/exportManifest", {{"path", (root_ / "nowhere" / "package.xml").string()},
                                  {"currentSelection", Json::array()}});
  EXPECT_EQ(missing_folder["error"],
            (Json{{"code", -32000},
                  {"message", "Could not write the manifest file: No such file or directory (os "
                              "error 2)"}}));

  EXPECT_EQ(server_->request("workflow/clearManifest")["result"], (Json{{"cleared", true}}));
  state_where([](const Json& s) {
    return is_idle_state(s, "selecting") && s["state"]["manifest"].empty();
  });

  const fs::path hand_written = root_ / "out" / "import.xml";
  write_road_file(hand_written, R"(<?xml version="1.0" encoding="UTF-8"?>
<Package xmlns="http://soap.sforce.com/2006/04/metadata">
    <types>
        <members>*</members>
        <name>Flow</name>
    </types>
    <types>
        <members> Constants </members>
        <members>constants</members>
        <members>Missing</members>
        <name>ApexClass</name>
    </types>
    <types>
        <members>
            Invoice__c.Amount__c
        </members>
        <name>CustomField</name>
    </types>
    <types>
        <members>Laptop</members>
        <name>Product2</name>
    </types>
    <version>65.0</version>
</Package>
)");
  const Json begun = server_->request("workflow/importManifest", {{"path", hand_written.string()}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  expect_golden(restored(selecting_after_import()), session_road_golden("manifest_import.json"));
  // The object catalogue and the classes were listed by the selection before; only the flows
  // are listed for the import.
  EXPECT_EQ(import_runs("importManifest"), std::vector<std::string>{"org list metadata"})
      << Json(cli_runs("importManifest")).dump();
}

TEST_F(SessionManifestRoad, ASessionSavedByOneProcessIsRestoredByAnother) {
  fresh_root("session-road");
  ASSERT_NO_FATAL_FAILURE(start_user("data-first"));
  ASSERT_NO_FATAL_FAILURE(choose({{"CustomField", {"Account", "Invoice__c"}}, {"ApexClass", {}}}));
  const fs::path saved = root_ / "session.json";
  const Json written = server_->request(
      "workflow/exportSession", {{"path", saved.string()}, {"currentSelection", {"Constants"}}});
  EXPECT_EQ(written["result"], (Json{{"written", true}})) << written.dump();
  const std::string text = read_road_file(saved);
  expect_golden_text(without_capture_time(text), session_road_golden("exported_session.json"));
  ASSERT_NO_FATAL_FAILURE(stop_user());

  // The choices the later screens take, as a session saved on them would hold them.
  Json amended = Json::parse(text);
  amended["deploySelection"] = {{"ApexClass", {"Constants", "Gone"}}};
  amended["permissionsMode"] = "ADDITIVE";
  amended["deployMode"] = "VALIDATE_ONLY";
  write_road_file(saved, amended.dump(2));

  ASSERT_NO_FATAL_FAILURE(start_user("data-second"));
  ASSERT_TRUE(operation_id(server_->request("workflow/loadOrgs")).is_number_unsigned());
  state_where([](const Json& s) { return is_idle_state(s, "selecting"); });
  // The user picks the two orgs first, so the external-key check of the pair has ended before
  // the import and only the import's own listings remain to count.
  server_->request("workflow/selectSource", {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
  server_->request("workflow/selectTarget", {{"endpoint", {{"kind", "org"}, {"alias", "tgt"}}}});
  state_where([](const Json& s) {
    return is_idle_state(s, "selecting") && s["state"]["target"] != nullptr &&
           !s["state"]["components"].empty() && s["state"]["externalKeys"] != nullptr &&
           s["state"]["externalKeys"] != "checking";
  });
  const Json begun = server_->request("workflow/importSession", {{"path", saved.string()}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const Json imported = selecting_after_import();
  expect_golden(restored(imported), session_road_golden("session_import.json"));
  // The source chosen again starts with no listings: one object catalogue query for the fields
  // and objects together, and the listing of the classes.
  const std::vector<std::string> runs = import_runs("importSession");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "data query"), 1) << Json(runs).dump();
  EXPECT_GE(std::count(runs.begin(), runs.end(), "org list metadata"), 1) << Json(runs).dump();

  const Json compared = server_->request("workflow/compare",
                                         {{"currentSelection", imported["manifest"]["ApexClass"]}});
  ASSERT_TRUE(operation_id(compared).is_number_unsigned()) << compared.dump();
  const Json review = state_where([](const Json& s) { return is_idle_state(s, "reviewing"); });
  EXPECT_EQ(review["scenarioPreselection"],
            (Json{{"selected", {{{"metadataType", "ApexClass"}, {"name", "Constants"}}}},
                  {"flsMode", "ADDITIVE"},
                  {"deployMode", "VALIDATE_ONLY"},
                  {"unmatched",
                   {"Component 'Gone' of type Apex Classes from the scenario file was not found "
                    "in this comparison and was skipped."}}}))
      << review["scenarioPreselection"].dump();

  // On the review the selection requests are refused, each with its own answer.
  const Json again = server_->request("workflow/importSession", {{"path", saved.string()}});
  EXPECT_EQ(again["result"], (Json{{"operationId", nullptr}}));
  EXPECT_EQ(server_->request("workflow/exportManifest",
                             {{"path", (root_ / "p.xml").string()},
                              {"currentSelection", Json::array()}})["error"]["message"],
            "Manifest export is only available on the selection screen.");
  EXPECT_EQ(server_->request("workflow/clearManifest")["error"]["message"],
            "Clearing the selection is only available on the selection screen.");
  EXPECT_TRUE(is_state_kind(server_->request("workflow/getState")["result"], "reviewing"));
  EXPECT_FALSE(fs::exists(root_ / "p.xml"));
  ASSERT_NO_FATAL_FAILURE(stop_user());
}

// A path is used exactly as chosen or not at all: one holding a NUL is refused before any file is
// touched (the system would cut it and write the shorter name), a named pipe is not replaced, a
// replaced file keeps its mode, and the longest file name the folder takes is written and
// restored by a fresh process.
TEST_F(SessionManifestRoad, ExportsWriteTheChosenFileOnlyAndAFreshProcessReadsItBack) {
  fresh_root("export-paths-road");
  ASSERT_NO_FATAL_FAILURE(start_user("data-first"));
  ASSERT_NO_FATAL_FAILURE(load_orgs());
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  write_road_file(out / "keep.json", "kept");
  const std::string cut_path = (out / "keep.json").string() + std::string("\0.bak", 5);
  const Json nul_refusal = {{"code", -32602},
                            {"message", "Parameter 'path' must not contain a NUL character."}};
  for (const char* method : {"workflow/exportSession", "workflow/exportManifest"}) {
    SCOPED_TRACE(method);
    const Json answer =
        server_->request(method, {{"path", cut_path}, {"currentSelection", {"Account"}}});
    EXPECT_EQ(answer["error"], nul_refusal) << answer.dump();
  }
  EXPECT_EQ(read_road_file(out / "keep.json"), "kept");

  write_road_file(out / "private.json", "earlier");
  fs::permissions(out / "private.json", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(::mkfifo((out / "pipe.json").c_str(), 0600), 0);
  const std::string longest = std::string(245, 's') + ".json";
  for (const std::string name : {"private.json", longest.c_str()}) {
    const Json answer =
        server_->request("workflow/exportSession",
                         {{"path", (out / name).string()}, {"currentSelection", {"Account"}}});
    EXPECT_EQ(answer["result"], (Json{{"written", true}})) << answer.dump();
  }
  EXPECT_EQ(fs::status(out / "private.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(read_road_file(out / "private.json"), "earlier");
  const Json piped =
      server_->request("workflow/exportSession",
                       {{"path", (out / "pipe.json").string()}, {"currentSelection", {"Account"}}});
  EXPECT_EQ(
      piped["error"],
      (Json{{"code", -32000}, {"message", "Could not write the session file: Not a regular file"}}))
      << piped.dump();
  EXPECT_TRUE(fs::is_fifo(out / "pipe.json"));
  std::set<std::string> entries;
  for (const auto& entry : fs::directory_iterator(out)) {
    entries.insert(entry.path().filename().string());
  }
  EXPECT_EQ(entries, (std::set<std::string>{"keep.json", "pipe.json", "private.json", longest}));
  ASSERT_NO_FATAL_FAILURE(stop_user());

  ASSERT_NO_FATAL_FAILURE(start_user("data-second"));
  ASSERT_NO_FATAL_FAILURE(load_orgs());
  EXPECT_EQ(server_->request("workflow/importSession", {{"path", cut_path}})["error"], nul_refusal);
  const Json begun =
      server_->request("workflow/importSession", {{"path", (out / longest).string()}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  EXPECT_EQ(selecting_after_import()["importSummary"],
            (Json{{"imported", 0},
                  {"warnings",
                   {"The comparison manifest was not applied because no source endpoint is "
                    "available to validate it against."}}}));
  EXPECT_EQ(cli_starts("importSession"), 0);
  ASSERT_NO_FATAL_FAILURE(stop_user());
}

// The bundle listing offers names as the org holds them and the export saves any selection; the
// import leaves out the names it cannot use, each with a warning, and restores the rest.
TEST_F(SessionManifestRoad, ASessionSelectingBundleNamesTheImportCannotUseStillLoads) {
  fresh_root("unusable-names-road");
  ASSERT_NO_FATAL_FAILURE(start_user("data-first"));
  ASSERT_NO_FATAL_FAILURE(load_orgs());
  server_->request("workflow/selectSource", {{"endpoint", {{"kind", "org"}, {"alias", "src"}}}});
  state_where([](const Json& s) {
    return is_idle_state(s, "selecting") && !s["state"]["components"].empty();
  });
  server_->request("workflow/selectMetadataType",
                   {{"metadataType", "ProductBundle"}, {"currentSelection", {"Account"}}});
  state_where([](const Json& s) {
    return is_idle_state(s, "selecting") && s["state"]["currentType"] == "ProductBundle";
  });
  const fs::path saved = root_ / "bundles.json";
  const Json selection = {"Starter Bundle", "Laptop 13/15", "Pro..Max", "Laptop Pro "};
  const Json written = server_->request(
      "workflow/exportSession", {{"path", saved.string()}, {"currentSelection", selection}});
  ASSERT_EQ(written["result"], (Json{{"written", true}})) << written.dump();
  EXPECT_EQ(Json::parse(read_road_file(saved))["comparisonManifest"]["ProductBundle"],
            (Json{"Laptop 13/15", "Laptop Pro ", "Pro..Max", "Starter Bundle"}));
  ASSERT_NO_FATAL_FAILURE(stop_user());

  ASSERT_NO_FATAL_FAILURE(start_user("data-second"));
  ASSERT_NO_FATAL_FAILURE(load_orgs());
  const Json begun = server_->request("workflow/importSession", {{"path", saved.string()}});
  ASSERT_TRUE(operation_id(begun).is_number_unsigned()) << begun.dump();
  const Json imported = selecting_after_import();
  EXPECT_EQ(imported["errorMessage"], nullptr);
  EXPECT_EQ(imported["manifest"], (Json{{"CustomField", {"Account"}},
                                        {"CustomObject", {"Account"}},
                                        {"ProductBundle", {"Starter Bundle"}}}))
      << imported["manifest"].dump();
  EXPECT_EQ(imported["importSummary"],
            (Json{{"imported", 3},
                  {"warnings",
                   {"The ProductBundle name 'Laptop 13/15' from the session file cannot be used "
                    "and was left out.",
                    "The ProductBundle name 'Laptop Pro ' from the session file cannot be used "
                    "and was left out.",
                    "The ProductBundle name 'Pro..Max' from the session file cannot be used and "
                    "was left out."}}}))
      << imported["importSummary"].dump();
  // The import's own `sf` runs against the restored source, all data queries: the object
  // catalogue for the fields and the bundle listing among them.
  EXPECT_EQ(cli_runs("importSession"),
            (std::vector<std::string>{"data query", "data query", "data query"}))
      << Json(cli_runs("importSession")).dump();
  ASSERT_NO_FATAL_FAILURE(stop_user());
}

} // namespace
} // namespace quillmark::e2e
