// Session scenario files: the written text, every reading rule and failure text, and loading
// with its size limit.
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "../domain/temp_dir.h"
#include "json/json.h"
#include "metadata_types/type_catalogue.h"
#include "sessions/session_scenario.h"

namespace quillmark::sessions {
namespace {

using domain::testing_support::TempDir;
using metadata_types::MetadataType;

// Fixtures are found under QM_SOURCE_DIR when it is set and under the working directory otherwise;
// with QM_SOURCE_DIR=/src, "full.json" resolves to /src/core/tests/sessions/fixtures/full.json.
std::filesystem::path session_fixture(std::string_view name) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  return std::filesystem::path(root == nullptr ? "." : root) / "core/tests/sessions/fixtures" /
         name;
}

// Binary mode returns the bytes unchanged so the golden comparison is exact; a file that cannot be
// opened reads as an empty string rather than throwing.
std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is flushed and closed at the end of the statement, before the caller loads
// the file; binary mode keeps newline bytes as given, and write failures go unreported.
void write_whole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets every member so the golden file covers the whole format: an empty name list for ApexClass,
// a type found by its name, selections and tests out of order, and a duplicate test name. The
// dereference needs "PermissionSet" to be a known type name.
SessionScenario full_scenario() {
  SessionScenario scenario;
  scenario.screen = ScenarioScreen::RESULTS;
  // The value needs more than 32 bits, so a timestamp narrowed anywhere on the way to the file
  // would change the text.
  scenario.captured_at = 1'765'000'000'123;
  scenario.source = ScenarioOrg{"dev-sandbox"};
  scenario.target = ScenarioGit{"/home/ana/repos/crm", "release/7"};
  scenario.comparison_manifest = {
      {MetadataType::CustomField, {"Account", "Widget__c"}},
      {MetadataType::CustomObject, {"Account", "Widget__c"}},
      {MetadataType::ApexClass, {}},
      {*metadata_types::metadata_type_from_name("PermissionSet"), {"Sales_Ops"}},
  };
  scenario.deploy_selection = {{MetadataType::ApexClass, "Zeta"},
                               {MetadataType::ApexClass, "Alpha"},
                               {MetadataType::CustomField, "Account"}};
  scenario.permissions_mode = domain::FlsMode::ADDITIVE;
  scenario.apex_tests = std::vector<std::string>{"b", "a", "b"};
  scenario.permission_containers = {{domain::PermissionContainerKind::Profile, "Admin"},
                                    {domain::PermissionContainerKind::PermissionSet, "Ops"}};
  scenario.deploy_mode = domain::DeployMode::VALIDATE_ONLY;
  scenario.deploy_mode_is_final = true;
  scenario.target_health = ScenarioTargetHealth::DeployAfterRecheck;
  return scenario;
}

// The writer's output must match full.json byte for byte, so any change to member order, spacing
// or names needs the fixture updated with it.
TEST(WriteSessionScenario, WritesTheGoldenFile) {
  EXPECT_EQ(write_session_scenario(full_scenario()), read_whole(session_fixture("full.json")));
}

// Apart from the test order, a write followed by a read gives back the same scenario, which the
// comparison checks through the type's equality operator.
TEST(WriteSessionScenario, ReadsBackWhatItWrote) {
  SessionScenario expected = full_scenario();
  // The writer sorts the tests; the reader keeps the file's order.
  expected.apex_tests = std::vector<std::string>{"a", "b", "b"};
  EXPECT_EQ(parse_session_scenario(write_session_scenario(full_scenario())), expected);
}

// Though deploy_mode_is_final is true, the text has no member for it; source and target are still
// written as null and the empty manifest as {}, while the other members left unset are omitted.
TEST(WriteSessionScenario, LeavesOutWhatIsNotSet) {
  SessionScenario scenario;
  scenario.deploy_mode_is_final = true;
  EXPECT_EQ(write_session_scenario(scenario), "{\n"
                                              "  \"version\": 4,\n"
                                              "  \"capturedAt\": 0,\n"
                                              "  \"source\": null,\n"
                                              "  \"target\": null,\n"
                                              "  \"comparisonManifest\": {}\n"
                                              "}\n");
}

// Only version and capturedAt are required; with capturedAt 0 the result equals a
// default-constructed scenario.
TEST(ParseSessionScenario, TheSmallestFileHoldsNothingButItsTime) {
  const auto read = parse_session_scenario(R"({"version": 4, "capturedAt": 0})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, SessionScenario{});
}

// Each version from 1 to 4 reads the same way here, and an unknown member such as "extra" is
// ignored rather than refused.
TEST(ParseSessionScenario, AcceptsEveryVersionFromOneToFour) {
  for (int version = 1; version <= 4; ++version) {
    const auto read = parse_session_scenario("{\"version\": " + std::to_string(version) +
                                             ", \"capturedAt\": 7, \"extra\": [1]}");
    ASSERT_TRUE(read.has_value()) << version;
    EXPECT_EQ(read->captured_at, 7u);
  }
}

// A null source means none, manifest names are deduplicated and sorted (b, a, b becomes a, b), an
// empty list still selects its type, test names keep their order and duplicates, a non-boolean
// deployModeIsFinal reads as false, and deploySelection maps each type to its names.
TEST(ParseSessionScenario, ReadsLenientAndOrderedMembers) {
  const auto read = parse_session_scenario(R"({
    "version": 3, "capturedAt": 1, "source": null,
    "comparisonManifest": {"ApexClass": [], "ProductBundle": ["Bundle A"],
                           "Flow": ["b", "a", "b"]},
    "apexTests": ["b", "a", "b"],
    "deployModeIsFinal": "yes",
    "deploySelection": {"Flow": ["x"]}
  })");
  // On failure the formatted error is printed, so a failing read shows why instead of only that it
  // failed.
  ASSERT_TRUE(read.has_value()) << format_session_scenario_error(read.error());
  EXPECT_FALSE(read->source.has_value());
  EXPECT_EQ(read->comparison_manifest,
            (domain::SelectionMap{{MetadataType::ApexClass, {}},
                                  {MetadataType::Flow, {"a", "b"}},
                                  {MetadataType::ProductBundle, {"Bundle A"}}}));
  EXPECT_EQ(read->apex_tests, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_FALSE(read->deploy_mode_is_final);
  EXPECT_EQ(read->deploy_selection,
            (std::set<metadata_types::ComponentKey>{{MetadataType::Flow, "x"}}));
}

// The listings offer bundle and model names as the org holds them, so the writer saves names
// that are no safe file names; reading them back leaves out only those names, each with one
// warning, and a type left without names is not selected at all.
TEST(ParseSessionScenario, LeavesOutBundleAndModelNamesItCannotUse) {
  // ApexClass keeps "a/b", since only bundle and model names are checked: the slash, the double
  // dot and the trailing space each make a bundle name unusable, while "Starter" stays.
  // ConstraintModel loses its only name and drops out of the manifest.
  SessionScenario written;
  written.comparison_manifest = {
      {MetadataType::ApexClass, {"a/b"}},
      {MetadataType::ProductBundle, {"Laptop 13/15", "Pro..Max", "Laptop Pro ", "Starter"}},
      {MetadataType::ConstraintModel, {"../m"}},
  };
  written.deploy_selection = {{MetadataType::ProductBundle, "Laptop 13/15"},
                              {MetadataType::ProductBundle, "Starter"}};
  const auto read = parse_session_scenario(write_session_scenario(written));
  ASSERT_TRUE(read.has_value()) << format_session_scenario_error(read.error());
  EXPECT_EQ(read->comparison_manifest,
            (domain::SelectionMap{{MetadataType::ApexClass, {"a/b"}},
                                  {MetadataType::ProductBundle, {"Starter"}}}));
  EXPECT_EQ(read->deploy_selection,
            (std::set<metadata_types::ComponentKey>{{MetadataType::ProductBundle, "Starter"}}));
  // "Laptop 13/15" is refused in both maps yet warns once; the bundle warnings come in name order
  // and the model warning after them.
  EXPECT_EQ(read->warnings,
            (std::vector<std::string>{
                "The ProductBundle name 'Laptop 13/15' from the session file cannot be used and "
                "was left out.",
                "The ProductBundle name 'Laptop Pro ' from the session file cannot be used and was "
                "left out.",
                "The ProductBundle name 'Pro..Max' from the session file cannot be used and was "
                "left out.",
                "The ConstraintModel name '../m' from the session file cannot be used and was left "
                "out."}));
}

// A file listing a great many unusable names names the first 100 in file order, each once
// though both maps repeat it, and counts the other distinct ones in one last line.
TEST(ParseSessionScenario, NamesAtMostOneHundredLeftOutNames) {
  // Names are zero-padded to three digits, so 7 gives "m/007"; the slash makes every such name
  // unusable, while each "Model_i" name is kept.
  const auto model_name = [](std::size_t i) { return fmt::format("m/{:03}", i); };
  // With 100 unusable names the cap is just reached and no summary line follows; with 150, 100 are
  // named and one line counts the other 50.
  for (const std::size_t unusable : {std::size_t{100}, std::size_t{150}}) {
    SCOPED_TRACE(unusable);
    std::vector<std::string> listed;
    // Descending, so that file order and name order differ.
    for (std::size_t i = unusable; i-- > 0;) {
      listed.push_back(model_name(i));
      listed.push_back(model_name(i));
      listed.push_back(fmt::format("Model_{}", i));
    }
    // The same list fills both maps, so each unusable name appears four times in the file.
    json::Json names(listed);
    json::Json root = json::Json::object();
    root["version"] = 4;
    root["capturedAt"] = 0;
    root["comparisonManifest"] = {{"ConstraintModel", names}};
    root["deploySelection"] = {{"ConstraintModel", names}};
    const auto read = parse_session_scenario(json::write_compact(root));
    ASSERT_TRUE(read.has_value()) << format_session_scenario_error(read.error());
    // Only the "Model_i" names survive, one per i, so the manifest holds exactly as many names as
    // there are unusable ones.
    EXPECT_EQ(read->comparison_manifest.at(MetadataType::ConstraintModel).size(), unusable);
    std::vector<std::string> expected;
    // Names the first 100 in file order: for 150 the loop yields m/149 down to m/050, since it
    // compares with 50 before decrementing.
    for (std::size_t i = unusable; i-- > unusable - 100;) {
      expected.push_back(fmt::format(
          "The ConstraintModel name '{}' from the session file cannot be used and was left out.",
          model_name(i)));
    }
    // The count is of distinct names, 150 - 100 = 50, although each appears four times.
    if (unusable > 100) {
      expected.push_back(fmt::format(
          "{} more names from the session file cannot be used and were left out.", unusable - 100));
    }
    EXPECT_EQ(read->warnings, expected);
  }
}

// Every refusal of the reader, by its text: the first failing member in reading order wins.
TEST(ParseSessionScenario, RefusesWithTheFileTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Prefix for cases that test a later member, so version and capturedAt are valid and the failure
  // comes from the member under test.
  const std::string head = R"("version": 4, "capturedAt": 0, )";
  // Version must be an integer from 1 to 4 and is quoted back as written, so "4", 4.0 and -4 each
  // fail as they appear; capturedAt must be a non-negative integer; an endpoint needs its kind and
  // that kind's members, so git with only a repository fails; Product2 is refused as a metadata
  // type.
  const Case cases[] = {
      {"{\"version\": 4", "Could not parse the session scenario file: "},
      {"[]", "The session scenario file root must be a JSON object."},
      {R"({"capturedAt": 0})", "Unsupported session scenario format version missing (supported "
                               "versions: 1, 2, 3 and 4)."},
      {R"({"version": 0, "capturedAt": 0})",
       "Unsupported session scenario format version 0 (supported versions: 1, 2, 3 and 4)."},
      {R"({"version": 5, "capturedAt": 0})",
       "Unsupported session scenario format version 5 (supported versions: 1, 2, 3 and 4)."},
      {R"({"version": "4", "capturedAt": 0})",
       "Unsupported session scenario format version \"4\" (supported versions: 1, 2, 3 and 4)."},
      {R"({"version": 4.0, "capturedAt": 0})",
       "Unsupported session scenario format version 4.0 (supported versions: 1, 2, 3 and 4)."},
      {R"({"version": -4, "capturedAt": 0})",
       "Unsupported session scenario format version -4 (supported versions: 1, 2, 3 and 4)."},
      {R"({"version": 4})", "The session scenario file has an invalid \"capturedAt\" field."},
      {R"({"version": 4, "capturedAt": -1})",
       "The session scenario file has an invalid \"capturedAt\" field."},
      {R"({"version": 4, "capturedAt": 1.5})",
       "The session scenario file has an invalid \"capturedAt\" field."},
      {"{" + head + R"("source": "dev"})",
       "The session scenario file has an invalid \"source\" field."},
      {"{" + head + R"("source": {"alias": "dev"}})",
       "The session scenario file has an invalid \"source\" field."},
      {"{" + head + R"("source": {"kind": 1}})",
       "The session scenario file has an invalid \"source\" field."},
      {"{" + head + R"("target": {"kind": "org"}})",
       "The session scenario file has an invalid \"target\" field."},
      {"{" + head + R"("target": {"kind": "git", "repository": "/r"}})",
       "The session scenario file has an invalid \"target\" field."},
      {"{" + head + R"("source": {"kind": "github", "alias": "x"}})",
       "Unknown endpoint kind \"github\" in the session scenario file."},
      {"{" + head + R"("comparisonManifest": []})",
       "The session scenario file has an invalid \"comparisonManifest\" field."},
      {"{" + head + R"("comparisonManifest": {"Widget": []}})",
       "Unknown metadata type \"Widget\" in the session scenario file."},
      {"{" + head + R"("comparisonManifest": {"Product2": []}})",
       "Unknown metadata type \"Product2\" in the session scenario file."},
      {"{" + head + R"("comparisonManifest": {"ApexClass": "A"}})",
       "The session scenario file has an invalid \"comparisonManifest\" field."},
      {"{" + head + R"("comparisonManifest": {"ApexClass": [1]}})",
       "The session scenario file has an invalid \"comparisonManifest\" field."},
      {"{" + head + R"("permissionsMode": 1})",
       "The session scenario file has an invalid \"permissionsMode\" field."},
      {"{" + head + R"("permissionsMode": "additive"})",
       "Unknown permissions mode \"additive\" in the session scenario file."},
      {"{" + head + R"("apexTests": "T"})",
       "The session scenario file has an invalid \"apexTests\" field."},
      {"{" + head + R"("apexTests": ["T", null]})",
       "The session scenario file has an invalid \"apexTests\" field."},
      {"{" + head + R"("permissionContainers": {}})",
       "The session scenario file has an invalid \"permissionContainers\" field."},
      {"{" + head + R"("permissionContainers": [{"kind": "PROFILE"}]})",
       "The session scenario file has an invalid \"permissionContainers\" field."},
      {"{" + head + R"("permissionContainers": [{"kind": "ROLE", "apiName": "A"}]})",
       "Unknown permission container kind \"ROLE\" in the session scenario file."},
      {"{" + head + R"("deployMode": false})",
       "The session scenario file has an invalid \"deployMode\" field."},
      {"{" + head + R"("deployMode": "QUICK"})",
       "Unknown deploy mode \"QUICK\" in the session scenario file."},
      {"{" + head + R"("screen": 2})",
       "The session scenario file has an invalid \"screen\" field."},
      {"{" + head + R"("screen": "selecting"})",
       "Unknown screen \"selecting\" in the session scenario file."},
      {"{" + head + R"("targetHealth": []})",
       "The session scenario file has an invalid \"targetHealth\" field."},
      {"{" + head + R"("targetHealth": "FixAndDeploy"})",
       "Unknown targetHealth \"FixAndDeploy\" in the session scenario file."},
      // Members are read in a fixed order, whatever their order in the file.
      {R"({"screen": "bad", "deployMode": "bad", "version": 4, "capturedAt": 0})",
       "Unknown deploy mode \"bad\" in the session scenario file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parse_session_scenario(c.text);
    ASSERT_FALSE(read.has_value());
    const std::string message = format_session_scenario_error(read.error());
    // Parse errors append the JSON parser's own detail to a fixed prefix, so only the prefix is
    // compared and the message must be longer than it; every other kind is compared whole.
    if (read.error().kind == SessionScenarioErrorKind::Parse) {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
      EXPECT_GT(message.size(), c.message.size());
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// Pads with trailing spaces, which JSON ignores, so the text is exactly size bytes and still
// valid; size must be at least 31, the length of the base text, or the unsigned subtraction wraps.
std::string scenario_of_size(std::size_t size) {
  std::string text = R"({"version": 4, "capturedAt": 0})";
  text.append(size - text.size(), ' ');
  return text;
}

// The limit counts bytes inclusively: a file of exactly kSessionFileSizeLimit bytes loads, and one
// byte more is refused with a message stating 5 MB.
TEST(LoadSessionScenario, SizeLimitIsInclusive) {
  const TempDir dir;
  write_whole(dir / "at_limit.json", scenario_of_size(kSessionFileSizeLimit));
  write_whole(dir / "over_limit.json", scenario_of_size(kSessionFileSizeLimit + 1));
  EXPECT_TRUE(load_session_scenario(dir / "at_limit.json").has_value());
  const auto over = load_session_scenario(dir / "over_limit.json");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(format_session_scenario_error(over.error()),
            "The session scenario file is too large (limit 5 MB).");
}

// Loading runs on the request thread: a named pipe without a writer or the zero device must be
// refused at once, never waited on or read without end.
TEST(LoadSessionScenario, RefusesWhatIsNotAReadableJsonFile) {
  const TempDir dir;
  // The lone byte 0xE9 follows 41 ASCII bytes, which gives index 41 in the expected message;
  // invalid UTF-8 is reported as a read error, not a parse error.
  write_whole(dir / "latin1.json", "{\"version\": 4, \"capturedAt\": 0, \"x\": \"Caf\xE9\"}");
  write_whole(dir / "text.json", "not json");
  std::filesystem::create_directory(dir / "folder.json");
  // ASSERT stops the test if the pipe cannot be made, so its case never runs against a missing
  // path.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {dir / "missing.json",
       "Could not read the session scenario file: No such file or directory (os error 2)"},
      {dir / "folder.json",
       "Could not read the session scenario file: Is a directory (os error 21)"},
      {dir / "pipe.json", "Could not read the session scenario file: Not a regular file"},
      {"/dev/zero", "Could not read the session scenario file: Not a regular file"},
      {dir / "latin1.json",
       "Could not read the session scenario file: invalid utf-8 sequence of 1 bytes from index "
       "41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto read = load_session_scenario(c.path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(format_session_scenario_error(read.error()), c.message);
  }
  // Text that is valid UTF-8 but not JSON fails as a Parse error, whose detail comes from the
  // parser, so only the kind is checked.
  const auto not_json = load_session_scenario(dir / "text.json");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_EQ(not_json.error().kind, SessionScenarioErrorKind::Parse);
}

// The link holds a relative target, resolved against its own directory; a link to a regular file
// is not refused as "Not a regular file", and the loaded source matches full_scenario's.
TEST(LoadSessionScenario, FollowsSymbolicLinks) {
  const TempDir dir;
  std::filesystem::copy_file(session_fixture("full.json"), dir / "real.json");
  std::filesystem::create_symlink("real.json", dir / "link.json");
  const auto read = load_session_scenario(dir / "link.json");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->source, (std::optional<ScenarioEndpoint>{ScenarioOrg{"dev-sandbox"}}));
}

} // namespace
} // namespace quillmark::sessions
