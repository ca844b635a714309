// The signed-in user's profile: the org list, the user's ProfileId and the Profile listing
// over canned CLI answers, and the matching of listing entries by id.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "../cli/cli_test_support.h"
#include "retrieval/signed_in_user_profile.h"

namespace quillmark::retrieval {
namespace {

using cli::testing::canned_cli;
using cli::testing::output;
using cli::testing::success_envelope;
using nlohmann::ordered_json;

// A probe whose is_cancelled always answers false, so cancellation never cuts list_org_profiles
// short and every case issues exactly the CLI runs its answers allow.
class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// One non-scratch org under the alias "dev". The username holds a single quote and a backslash so
// that the escaping test can check how both reach the query text.
const std::string kOrgList = success_envelope(
    {{"nonScratchOrgs",
      {{{"alias", "dev"}, {"username", "o'b\\x@example.com"}, {"orgId", "00D000000000001"}}}}});

// Shapes records like a record-query result, with totalSize taken from records.size(): an empty
// array gives totalSize 0 and an empty records list.
std::string user_answer(const ordered_json& records) {
  return success_envelope({{"totalSize", records.size()}, {"done", true}, {"records", records}});
}

// list_org_profiles consumes the canned answers in order: org list, then user query, then profile
// listing. Runs counts the CLI commands actually issued, which shows the step at which each case
// stopped.
TEST(SignedInUserProfile, RunsTheOrgListTheUserQueryAndTheProfileListing) {
  // The 15-character ProfileId shares its first 15 characters with the listing id
  // "00e000000000ABCQAA", so the found case yields "Admin". The encoded first entry has a
  // different prefix and so is passed over.
  const std::string admin_user = user_answer({{{"ProfileId", "00e000000000ABC"}}});
  const std::string listing =
      success_envelope({{{"fullName", "Custom%3A Sales"}, {"id", "00e000000000XYZAAA"}},
                        {{"fullName", "Admin"}, {"id", "00e000000000ABCQAA"}}});
  using Answer = std::variant<std::nullopt_t, std::string>;
  struct Case {
    std::string_view name;
    std::string alias;
    std::vector<std::string> answers;
    Answer expected;
    std::size_t runs;
  };
  // "DEV" ends after one run with no name and no error, so the alias must match exactly. A null
  // ProfileId, an empty record list and a result without records all end after the user query with
  // no name. An unlisted profile id still runs the listing but finds nothing. Malformed results
  // become errors.
  const Case cases[] = {
      {"the profile found", "dev", {kOrgList, admin_user, listing}, "Admin", 3},
      {"an alias differing only in case", "DEV", {kOrgList}, std::nullopt, 1},
      {"a user without a ProfileId",
       "dev",
       {kOrgList, user_answer({{{"ProfileId", nullptr}}})},
       std::nullopt,
       2},
      {"no such user", "dev", {kOrgList, user_answer(ordered_json::array())}, std::nullopt, 2},
      {"an answer without records",
       "dev",
       {kOrgList, success_envelope({{"done", true}})},
       std::nullopt,
       2},
      {"a profile the listing does not show",
       "dev",
       {kOrgList, user_answer({{{"ProfileId", "00e000000000DEF"}}}), listing},
       std::nullopt,
       3},
      {"a listing whose result is an object",
       "dev",
       {kOrgList, admin_user, success_envelope({{"fullName", "Admin"}})},
       "Salesforce CLI profile listing command returned an invalid response: result is missing "
       "or is not an array of metadata entries. Check that the org is reachable and retry.",
       3},
      {"a user query whose result is not an object",
       "dev",
       {kOrgList, success_envelope(ordered_json::array())},
       "Salesforce CLI record query returned an invalid response: result is missing or is not "
       "an object. Check that the org is reachable and retry.",
       2},
  };
  const NeverCancelled probe;
  for (const Case& c : cases) {
    std::vector<process::ProcessResult> answers;
    for (const std::string& answer : c.answers) {
      // Each canned answer becomes one process result, handed out to successive CLI runs in this
      // order.
      answers.emplace_back(output(answer));
    }
    auto cli = canned_cli(std::move(answers));
    auto profile = list_org_profiles(cli.context, c.alias, probe);
    // A failed call is compared as error text only when the case expects a string. Otherwise the
    // call must succeed, and the ASSERT prints the error text if it did not.
    if (const auto* text = std::get_if<std::string>(&c.expected); text && !profile) {
      EXPECT_EQ(cli::cli_command_error_text(profile.error()), *text) << c.name;
    } else {
      ASSERT_TRUE(profile.has_value())
          << c.name << ": " << cli::cli_command_error_text(profile.error());
      EXPECT_EQ(*profile, text ? std::optional<std::string>(*text) : std::nullopt) << c.name;
    }
    // Checked for every case, including the failing ones, so an extra or missing run is caught
    // either way.
    EXPECT_EQ(cli.runner->runs().size(), c.runs) << c.name;
  }
}

TEST(SignedInUserProfile, SendsTheUserNameEscapedAndListsProfilesOfTheAlias) {
  auto cli =
      canned_cli({output(kOrgList), output(user_answer({{{"ProfileId", "00e000000000ABC"}}})),
                  output(success_envelope(ordered_json::array()))});
  const NeverCancelled probe;
  ASSERT_TRUE(list_org_profiles(cli.context, "dev", probe).has_value());
  const auto runs = cli.runner->runs();
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[1].command,
            (std::vector<std::string>{
                "/opt/sf/bin/sf", "data", "query", "--query",
                "SELECT ProfileId FROM User WHERE Username = 'o\\'b\\\\x@example.com' LIMIT 1",
                "--target-org", "dev", "--json"}));
  EXPECT_EQ(runs[2].command, (std::vector<std::string>{"/opt/sf/bin/sf", "org", "list", "metadata",
                                                       "--metadata-type", "Profile", "--target-org",
                                                       "dev", "--json"}));
}

// Entries keep their order and their names untrimmed (" Padded "). An entry is dropped when its
// fullName is missing, is not a string or is only whitespace (here an ASCII and an ideographic
// space), and when it is not an object. An id that is blank or not a string becomes nullopt
// instead of dropping the entry.
TEST(SignedInUserProfile, ReadsUsableListingEntriesInOrder) {
  const ordered_json document = {{"status", 0},
                                 {"result",
                                  {{{"fullName", " Padded "}, {"id", "00e000000000001AAA"}},
                                   {{"id", "00e000000000002AAA"}},
                                   {{"fullName", " \u3000"}, {"id", "00e000000000003AAA"}},
                                   {{"fullName", 7}, {"id", "00e000000000004AAA"}},
                                   {{"fullName", "NoId"}},
                                   {{"fullName", "BlankId"}, {"id", " "}},
                                   {{"fullName", "NumberId"}, {"id", 5}},
                                   "not an object"}}};
  auto entries = read_metadata_list_entries(document);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, (std::vector<MetadataListEntry>{{" Padded ", "00e000000000001AAA"},
                                                      {"NoId", std::nullopt},
                                                      {"BlankId", std::nullopt},
                                                      {"NumberId", std::nullopt}}));
  // A document without result fails with the same text that a listing whose result is an object
  // produces.
  auto missing = read_metadata_list_entries(ordered_json{{"status", 0}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(cli::cli_command_error_text(missing.error()),
            "Salesforce CLI profile listing command returned an invalid response: result is "
            "missing or is not an array of metadata entries. Check that the org is reachable and "
            "retry.");
}

// find_profile_name_by_id compares only the first 15 characters of both ids, case-sensitively, and
// the first entry in order whose prefix matches decides. If that entry's name carries a percent
// escape such as %3A, the answer is nullopt, and a later plain match is not used. Entries with no
// id are skipped. Ids shorter than 15 characters are compared whole.
TEST(SignedInUserProfile, MatchesProfilesByTheFirstFifteenCharactersOfTheirIds) {
  struct Case {
    std::string_view name;
    std::vector<MetadataListEntry> entries;
    std::string profile_id;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"an 18-character entry id for a 15-character profile id",
       {{"Admin", "00e000000000ABCQAA"}},
       "00e000000000ABC",
       "Admin"},
      {"a 15-character entry id for an 18-character profile id",
       {{"Admin", "00e000000000ABC"}},
       "00e000000000ABCQAA",
       "Admin"},
      {"letter case counts", {{"Admin", "00e000000000abc"}}, "00e000000000ABC", std::nullopt},
      {"the first of two entries sharing the prefix",
       {{"First", "00e000000000ABCQAA"}, {"Second", "00e000000000ABCZZZ"}},
       "00e000000000ABC",
       "First"},
      {"an encoded name ends the search",
       {{"Custom%3A Sales", "00e000000000ABC"}, {"Plain", "00e000000000ABCQAA"}},
       "00e000000000ABC",
       std::nullopt},
      {"entries without an id never match",
       {{"NoId", std::nullopt}, {"Admin", "00e000000000ABC"}},
       "00e000000000ABC",
       "Admin"},
      {"a short id matches whole", {{"Short", "00e1"}}, "00e1", "Short"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_profile_name_by_id(c.entries, c.profile_id), c.expected) << c.name;
  }
}

} // namespace
} // namespace quillmark::retrieval
