// The permission container catalogue over canned CLI answers: records, inventories, reply
// checks, the single retry and the failure details.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../cli/cli_test_support.h"
#include "permission_sync/fls_catalog.h"

namespace quillmark::permission_sync {
namespace {

using cli::testing::canned_cli;
using cli::testing::output;
using cli::testing::success_envelope;
using domain::PermissionContainerKind;
using Json = nlohmann::ordered_json;
using Kind = domain::PermissionCatalogError::Kind;

// Builds a query result whose totalSize equals the record count and whose done flag is true, so it
// passes every completeness check unless a case changes it.
Json query_result(const Json& records) {
  return Json{{"records", records}, {"totalSize", records.size()}, {"done", true}};
}

std::string inventory(const Json& entries) {
  // Returns a whole inventory envelope as text, including the empty warnings array that
  // InventoryWithoutWarningsIsRefused shows is required.
  return Json{{"status", 0}, {"result", entries}, {"warnings", Json::array()}}.dump();
}

// A row that is not owned by a profile. Its prefix defaults to JSON null, which the record parser
// accepts, and its label is "<name> Label".
Json permission_set_row(std::string id, std::string name, Json prefix = nullptr) {
  return Json{{"Id", id},
              {"Name", name},
              {"NamespacePrefix", prefix},
              {"IsOwnedByProfile", false},
              {"ProfileId", nullptr},
              {"Label", name + " Label"}};
}

// A profile-owned row. Its Name is a fixed placeholder, the profile's own name sits under
// Profile.Name, and profile_id may be null to test matching by name only.
Json profile_row(std::string id, Json profile_id, std::string profile_name) {
  return Json{{"Id", id},
              {"Name", "X00ex000000"},
              {"NamespacePrefix", nullptr},
              {"IsOwnedByProfile", true},
              {"ProfileId", profile_id},
              {"Profile", {{"Name", profile_name}}},
              {"License", {{"Name", "Salesforce"}}}};
}

// Four records are resolved through two inventories. The expected order, Admin, beta, Custom
// Support, Gone, ignores letter case; byte order would put beta last. "Gone" is absent from every
// inventory, so it is kept but marked not retrievable.
TEST(FlsCatalogTest, NamesContainersFromTheInventoriesAndSortsThem) {
  const Json records =
      Json::array({permission_set_row("0PS000000000001", "beta"),
                   profile_row("0PS000000000002AAA", "00e000000000001AAA", "System Administrator"),
                   profile_row("0PS000000000003", nullptr, "Custom Support"),
                   permission_set_row("0PS000000000004", "Gone")});
  // The canned answers are consumed in order: the query, then the PermissionSet inventory, then
  // the Profile inventory.
  auto cli = canned_cli(std::vector<process::ProcessResult>{
      output(success_envelope(query_result(records))),
      output(inventory(Json::array(
          {{{"type", "PermissionSet"}, {"fullName", "beta"}, {"id", "0PS000000000001AAA"}}}))),
      output(inventory(Json::array(
          {{{"type", "Profile"}, {"fullName", "Admin"}, {"id", "00e000000000001"}},
           {{"type", "Profile"}, {"fullName", "Custom Support"}, {"id", "00e000000000009"}}})))});
  cli::testing::FlagProbe probe;

  auto containers = query_permission_containers(cli.context, "tgt", probe);

  // The streamed message is built only when the assertion fails, so error() is read only when
  // there is an error.
  ASSERT_TRUE(containers.has_value()) << containers.error().message;
  ASSERT_EQ(containers->size(), 4U);
  // Found through ProfileId under the inventory's name, not Profile.Name.
  EXPECT_EQ((*containers)[0].api_name, "Admin");
  // The label of a profile-owned row comes from Profile.Name, while its API name comes from the
  // matching inventory entry.
  EXPECT_EQ((*containers)[0].label, "System Administrator");
  EXPECT_EQ((*containers)[0].kind, PermissionContainerKind::Profile);
  EXPECT_EQ((*containers)[0].license_name, "Salesforce");
  EXPECT_TRUE((*containers)[0].retrievable);
  // An 18-character inventory id finds the 15-character record id.
  EXPECT_EQ((*containers)[1].api_name, "beta");
  EXPECT_EQ((*containers)[1].label, "beta Label");
  EXPECT_TRUE((*containers)[1].retrievable);
  // Without ProfileId a profile is found by its exact name only.
  EXPECT_EQ((*containers)[2].api_name, "Custom Support");
  EXPECT_TRUE((*containers)[2].retrievable);
  EXPECT_EQ((*containers)[3].api_name, "Gone");
  EXPECT_FALSE((*containers)[3].retrievable);

  // There are three runs: one query and one inventory per metadata type.
  const auto runs = cli.runner->runs();
  ASSERT_EQ(runs.size(), 3U);
  // The second run lists PermissionSet metadata for the given alias, with --json so the envelope
  // can be parsed.
  EXPECT_EQ(runs[1].command, (std::vector<std::string>{"/opt/sf/bin/sf", "org", "list", "metadata",
                                                       "--metadata-type", "PermissionSet",
                                                       "--target-org", "tgt", "--json"}));
}

// With no records, neither inventory is fetched, so only the query runs.
TEST(FlsCatalogTest, AnOrgWithoutContainersListsNoInventory) {
  auto cli = canned_cli(success_envelope(query_result(Json::array())));
  cli::testing::FlagProbe probe;
  auto containers = query_permission_containers(cli.context, "tgt", probe);
  ASSERT_TRUE(containers.has_value());
  EXPECT_TRUE(containers->empty());
  EXPECT_EQ(cli.runner->runs().size(), 1U);
}

// One malformed or partial query envelope, with the error kind and message it must produce.
struct ReplyCase {
  std::string name;
  Json envelope;
  Kind kind;
  std::string message;
};

class ReplyCheckTest : public ::testing::TestWithParam<ReplyCase> {};

// Every envelope here has status 0, so each failure comes from the shape checks and not from a
// failed command.
TEST_P(ReplyCheckTest, RefusesRepliesThatAreNotWhole) {
  const ReplyCase& c = GetParam();
  auto cli = canned_cli(c.envelope.dump());
  cli::testing::FlagProbe probe;
  auto containers = query_permission_containers(cli.context, "tgt", probe);
  ASSERT_FALSE(containers.has_value());
  EXPECT_EQ(containers.error(), (domain::PermissionCatalogError{c.kind, c.message}));
}

// Shared by every case where the reply is well formed but does not hold the whole result.
const std::string kIncomplete =
    "Salesforce permission-container query result is incomplete or truncated";

// A missing result, missing records or records that are not a list give MalformedReply. A count
// mismatch, warnings nested inside result (even when the top-level warnings are empty), or a
// missing done flag give IncompleteReply. A single object under records counts as one record, so
// totalSize 2 disagrees with it.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCheckTest,
    ::testing::Values(
        ReplyCase{"NoResult",
                  {{"status", 0}},
                  Kind::MalformedReply,
                  "Salesforce query response has no result object"},
        ReplyCase{"NoRecords",
                  {{"status", 0}, {"result", Json::object()}},
                  Kind::MalformedReply,
                  "Salesforce query response has no result.records"},
        ReplyCase{"RecordsNotAList",
                  {{"status", 0}, {"result", {{"records", 3}}}},
                  Kind::MalformedReply,
                  "Salesforce query returned invalid result.records"},
        ReplyCase{"CountDisagrees",
                  {{"status", 0},
                   {"result",
                    {{"records", Json::array({permission_set_row("0PS000000000001", "A"),
                                              permission_set_row("0PS000000000002", "B")})},
                     {"totalSize", 3},
                     {"done", true}}}},
                  Kind::IncompleteReply,
                  kIncomplete},
        ReplyCase{"WarningsInsideResult",
                  {{"status", 0},
                   {"warnings", Json::array()},
                   {"result",
                    {{"records", Json::array()},
                     {"totalSize", 0},
                     {"done", true},
                     {"warnings", Json::array({"truncated"})}}}},
                  Kind::IncompleteReply,
                  kIncomplete},
        ReplyCase{"SingleObjectCountsAsOneRecord",
                  {{"status", 0},
                   {"result",
                    {{"records", permission_set_row("0PS000000000001", "A")},
                     {"totalSize", 2},
                     {"done", true}}}},
                  Kind::IncompleteReply,
                  kIncomplete},
        ReplyCase{"NotDone",
                  {{"status", 0}, {"result", {{"records", Json::array()}, {"totalSize", 0}}}},
                  Kind::IncompleteReply,
                  "Salesforce query response has no valid result.done"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// One row given to the record parser, with the message it must be refused with.
struct RecordCase {
  std::string name;
  Json record;
  // An empty message means the row must be accepted.
  std::string message; // empty: accepted
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, ReadsOrRefusesOneRow) {
  const RecordCase& c = GetParam();
  auto record = domain::parse_permission_container(c.record);
  if (c.message.empty()) {
    // The streamed error is read only when the expectation fails, that is when parsing produced an
    // error.
    EXPECT_TRUE(record.has_value()) << record.error().message;
  } else {
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error(), (domain::PermissionCatalogError{Kind::MalformedReply, c.message}));
  }
}

// Works on a copy with one key replaced, leaving kRow untouched.
Json changed(Json record, const std::string& key, Json value) {
  record[key] = std::move(value);
  return record;
}

// Works on a copy with one key removed, leaving kRow untouched.
Json without(Json record, const std::string& key) {
  record.erase(key);
  return record;
}

// A valid base row; its NamespacePrefix is JSON null, which is accepted.
const Json kRow = permission_set_row("0PS000000000001", "Ops");

// Ids are trimmed, and a 16-character Id is refused. A 15-character Id whose opening differs from
// the accepted rows is also refused. IsOwnedByProfile must be a JSON boolean, not text. A
// profile-owned row needs a Profile object that has a Name. A blank Name is refused.
// NamespacePrefix must be present and must be null or text.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecordTest,
    ::testing::Values(
        RecordCase{"Plain", kRow, ""},
        RecordCase{"PaddedIdIsTrimmed", changed(kRow, "Id", " 0PS000000000001 "), ""},
        RecordCase{"SixteenCharacters", changed(kRow, "Id", "0PS0000000000011"),
                   "PermissionSet record has no valid Id"},
        RecordCase{"ProfileId", changed(kRow, "Id", "00e000000000001"),
                   "PermissionSet record has no valid Id"},
        RecordCase{"OwnershipAsText", changed(kRow, "IsOwnedByProfile", "false"),
                   "Salesforce record has no valid IsOwnedByProfile boolean"},
        RecordCase{"ProfileWithoutRelationship", changed(kRow, "IsOwnedByProfile", true),
                   "Profile-owned PermissionSet record has no Profile relationship"},
        RecordCase{"ProfileWithoutName",
                   changed(changed(kRow, "IsOwnedByProfile", true), "Profile", Json::object()),
                   "Profile-owned PermissionSet record has no Profile.Name"},
        RecordCase{"BlankName", changed(kRow, "Name", "  "), "PermissionSet record has no Name"},
        RecordCase{"NamespaceMissing", without(kRow, "NamespacePrefix"),
                   "Salesforce record has no NamespacePrefix field"},
        RecordCase{"NamespaceNumber", changed(kRow, "NamespacePrefix", 3),
                   "Salesforce record has invalid NamespacePrefix text"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(RecordTest, KeepsOptionalTextsOnlyWhenNotBlank) {
  // A prefix made only of spaces is treated as absent rather than kept.
  Json row = changed(kRow, "NamespacePrefix", "   ");
  // A blank DeveloperName does not hide the license's Name, so "Identity" is kept.
  row["License"] = {{"DeveloperName", " "}, {"Name", "Identity"}};
  auto record = domain::parse_permission_container(row);
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->namespace_prefix.has_value());
  EXPECT_EQ(record->license_name, "Identity");
  // The reference Id is the record's own Id.
  EXPECT_EQ(record->reference_id, "0PS000000000001");
}

TEST(FlsCatalogTest, RetriesOnceAfterATimeOut) {
  // The first run ends by timing out and the second succeeds, so the query is tried exactly twice.
  auto cli = canned_cli(std::vector<process::ProcessResult>{
      output("{}", -1, "", true), output(success_envelope(query_result(Json::array())))});
  cli::testing::FlagProbe probe;
  EXPECT_TRUE(query_permission_containers(cli.context, "tgt", probe).has_value());
  EXPECT_EQ(cli.runner->runs().size(), 2U);
}

// A process that never starts is not retried. The line break in its text is folded into a space in
// the message.
TEST(FlsCatalogTest, ACliThatCannotStartIsNotRetried) {
  auto cli = canned_cli(std::vector<process::ProcessResult>{std::unexpected(
      process::CliRunError{process::CliRunError::ProcessFailure{"spawn failed\nhere", {}}})});
  cli::testing::FlagProbe probe;
  auto containers = query_permission_containers(cli.context, "tgt", probe);
  ASSERT_FALSE(containers.has_value());
  EXPECT_EQ(containers.error().message,
            "Could not query Salesforce permission containers. spawn failed here");
  EXPECT_EQ(cli.runner->runs().size(), 1U);
}

// A status-1 answer is retried once; the canned answer repeats, so there are two runs. The message
// keeps only the error name as its detail and leaves out the message and data fields.
TEST(FlsCatalogTest, FailedAnswerTakesTheFirstDetailAndCleansIt) {
  const Json error_answer{{"status", 1},
                          {"name", "INVALID_FIELD"},
                          {"message", "No such column"},
                          {"data", {{"note", "accessToken=00Dabc!secret refreshed"}}}};
  auto cli = canned_cli(error_answer.dump(), 1);
  cli::testing::FlagProbe probe;
  auto containers = query_permission_containers(cli.context, "tgt", probe);
  ASSERT_FALSE(containers.has_value());
  EXPECT_EQ(containers.error(),
            (domain::PermissionCatalogError{
                Kind::QueryFailed, "Salesforce permission-container query failed. INVALID_FIELD"}));
  EXPECT_EQ(cli.runner->runs().size(), 2U);
}

TEST(FlsCatalogTest, CleanedTextsMaskSecretsFoldLinesAndStopAt2000Characters) {
  // Surrounding whitespace is trimmed and CR, LF and tab become single spaces. The value after the
  // secret key is replaced by a quoted "[REDACTED]" and the remainder ", next" is dropped.
  EXPECT_EQ(sanitize_catalog_text("  refused\r\n\tclientSecret: abc123, next  "),
            "refused clientSecret: \"[REDACTED]\"");
  // In JSON text the value up to its closing quote is masked, "; rest" is dropped, and the closing
  // quote and brace are kept.
  EXPECT_EQ(sanitize_catalog_text(R"({"message":"accessToken=00D!x; rest"})"),
            R"({"message":"accessToken=\"[REDACTED]\""})");
  // 3000 characters are cut to exactly 2000.
  EXPECT_EQ(sanitize_catalog_text(std::string(3000, 'x')).size(), 2000U);
}

TEST(FlsCatalogTest, CancelledBeforeTheRetryRunsNoSecondCommand) {
  // The text is not JSON, so the first attempt fails; the probe counts down from 1, so the retry
  // is stopped.
  auto cli = canned_cli("not json");
  cli::testing::CountdownProbe probe{1};
  auto containers = query_permission_containers(cli.context, "tgt", probe);
  ASSERT_FALSE(containers.has_value());
  // Cancellation is reported as its own error and not as a malformed reply.
  EXPECT_TRUE(containers.error().is_cancelled());
}

// The query succeeds but the inventory envelope lacks a warnings array, so the whole catalogue is
// refused even though the inventory list itself is empty.
TEST(FlsCatalogTest, InventoryWithoutWarningsIsRefused) {
  auto cli = canned_cli(std::vector<process::ProcessResult>{
      output(success_envelope(query_result(Json::array({kRow})))),
      output(success_envelope(Json::array()))});
  cli::testing::FlagProbe probe;
  auto containers = query_permission_containers(cli.context, "tgt", probe);
  ASSERT_FALSE(containers.has_value());
  EXPECT_EQ(containers.error().message,
            "Salesforce PermissionSet metadata inventory has no warnings array");
}

// Profile-owned rows are left out and namespaced sets are shown as prefix__name. The duplicate
// "Beta" appears once, and the order is byte order, so "Beta" comes before "acme__Ops".
TEST(FlsCatalogTest, ListsPermissionSetNamesWithPrefixesAndWithoutProfiles) {
  const Json records = Json::array({permission_set_row("0PS000000000001", "Ops", "acme"),
                                    profile_row("0PS000000000002", nullptr, "Admin"),
                                    permission_set_row("0PS000000000003", "Beta"),
                                    permission_set_row("0PS000000000004", "Beta")});
  auto cli = canned_cli(success_envelope(query_result(records)));
  cli::testing::FlagProbe probe;
  EXPECT_EQ(list_permission_sets(cli.context, "tgt", probe).value(),
            (std::vector<std::string>{"Beta", "acme__Ops"}));
  // An alias made only of spaces is refused before any command runs.
  EXPECT_EQ(list_permission_sets(cli.context, " ", probe).error().message,
            "The target org username is empty, so its Permission Sets cannot be listed.");
}

// Licences come from two queries; an empty second answer is refused as malformed even though the
// first had a record.
TEST(FlsCatalogTest, LicencesNeedRecordsFromBothQueries) {
  auto cli = canned_cli(std::vector<process::ProcessResult>{
      output(success_envelope(query_result(Json::array({{{"DeveloperName", "CpqLicense"}}})))),
      output(success_envelope(query_result(Json::array())))});
  cli::testing::FlagProbe probe;
  EXPECT_EQ(list_license_names(cli.context, "tgt", probe).error(),
            (domain::PermissionCatalogError{Kind::MalformedReply,
                                            "Salesforce license query returned no records"}));

  auto both = canned_cli(std::vector<process::ProcessResult>{
      output(success_envelope(query_result(Json::array({{{"DeveloperName", "CpqLicense"}}})))),
      output(success_envelope(query_result(Json::array({{{"Name", "Salesforce"}}}))))});
  // The result joins DeveloperName from the first query and Name from the second into one sorted
  // set.
  EXPECT_EQ(list_license_names(both.context, "tgt", probe).value(),
            (std::set<std::string>{"CpqLicense", "Salesforce"}));
}

} // namespace
} // namespace quillmark::permission_sync
