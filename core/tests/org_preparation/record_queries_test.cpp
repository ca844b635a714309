// Tests of the counting and listing queries of the org preparation.
#include <gtest/gtest.h>

#include "../cli/cli_test_support.h"
#include "org_preparation/record_queries.h"

namespace quillmark::org_preparation {
namespace {

using cli::testing::canned_cli;
using cli::testing::FlagProbe;
using cli::testing::success_envelope;
using Json = nlohmann::ordered_json;

// Hands over the canned CLI's gateway, so every command lands in its runner instead of running.
// The two durations are passed as given.
RecordQueryContext context_of(const cli::testing::CannedCli& cli) {
  return {cli.context.gateway, std::chrono::seconds{120}, std::chrono::seconds{660}};
}

constexpr std::string_view kInvalidPrefix =
    "Salesforce CLI record query returned an invalid response: ";
constexpr std::string_view kHint = ". Check that the org is reachable and retry.";

// Builds the full error text a query gives for a bad response: the fixed prefix, the detail, then
// the retry hint.
std::string invalid(std::string_view detail) {
  return std::string(kInvalidPrefix) + std::string(detail) + std::string(kHint);
}

TEST(QueryRecordCount, SendsTheCountAndChecksItsRange) {
  struct Case {
    Json total;
    std::string expected;
  };
  // 4294967295 is the largest std::uint32_t and is accepted. One more, a negative number, or a
  // count sent as text all fail as a missing count.
  const std::vector<Case> cases = {
      {4294967295LL, "4294967295"},
      {4294967296LL, invalid("totalSize is missing or is not a count")},
      {-1, invalid("totalSize is missing or is not a count")},
      {"3", invalid("totalSize is missing or is not a count")},
  };
  for (const Case& c : cases) {
    auto cli = canned_cli(success_envelope(Json{{"totalSize", c.total}, {"done", true}}));
    FlagProbe probe;
    const auto count = query_record_count(context_of(cli), "dev", "Product2",
                                          std::string("TideloomExternalId__c"), probe);
    EXPECT_EQ(count ? std::to_string(*count) : cli::cli_command_error_text(count.error()),
              c.expected);
    // With a key field, the count filters on that field being null, so only records without a
    // value are counted.
    EXPECT_EQ(cli.runner->runs().front().command,
              (std::vector<std::string>{"/opt/sf/bin/sf", "data", "query", "--query",
                                        "SELECT COUNT() FROM Product2 WHERE "
                                        "TideloomExternalId__c = null",
                                        "--target-org", "dev", "--json"}));
  }
  auto cli = canned_cli(success_envelope(Json{{"totalSize", 1}}));
  FlagProbe probe;
  // Without a key field the query counts every record of the object, with no WHERE clause.
  ASSERT_TRUE(query_record_count(context_of(cli), "dev", "CostBook", std::nullopt, probe));
  // Index 4 of the command is the query text, after the program, "data", "query" and "--query".
  EXPECT_EQ(cli.runner->runs().front().command.at(4), "SELECT COUNT() FROM CostBook");
}

TEST(QueryRecordList, ListsIdsOfAWholeListingOnly) {
  const std::string a = "01t000000000001AAA";
  // The two accepted Ids are 18 and 15 characters long.
  const std::string b = "01t000000000002";
  const Json two = Json::array({Json{{"Id", a}}, Json{{"Id", b}}});
  // Written into the keys CSV as they stand: an Id of any other shape refuses the listing.
  const auto with_third_id = [&](const Json& id) {
    return Json{{"totalSize", 3},
                {"done", true},
                {"records", Json::array({Json{{"Id", a}}, Json{{"Id", b}}, Json{{"Id", id}}})}};
  };
  // An empty Id, formula-like text, 14 characters, and 18 characters ending in a comma all give
  // this same refusal, which names the object.
  const std::string not_an_id =
      invalid("a Product2 record carries an Id that is not a Salesforce record Id");
  struct Case {
    Json result;
    std::string expected;
  };
  // A listing with total 0 and no records answers an empty list, compared as an empty string.
  const std::vector<Case> cases = {
      {Json{{"totalSize", 2}, {"done", true}, {"records", two}}, a + " " + b},
      {Json{{"totalSize", 0}, {"done", true}, {"records", Json::array()}}, ""},
      {with_third_id(nullptr), invalid("a record carries no Id")},
      {with_third_id(""), not_an_id},
      {with_third_id("=HYPERLINK(\"x\")"), not_an_id},
      {with_third_id("01t00000000000"), not_an_id},
      {with_third_id("01t000000000003AA,"), not_an_id},
      {Json{{"totalSize", 2}, {"done", true}}, invalid("records is missing or is not an array")},
      // The CLI's query limit cuts the listing but still answers done with the full total.
      {Json{{"totalSize", 61234}, {"done", true}, {"records", two}},
       invalid("the record list is incomplete (2 of 61234 records)")},
      {Json{{"totalSize", 2}, {"done", false}, {"records", two}},
       invalid("the record list is incomplete (2 of 2 records)")},
      {Json{{"done", true}, {"records", two}},
       invalid("the record list is incomplete (2 records, no total size)")},
  };
  // Returned Ids are joined with single spaces. On an error the error text is compared instead.
  for (const Case& c : cases) {
    auto cli = canned_cli(success_envelope(c.result));
    FlagProbe probe;
    const auto ids =
        query_record_list(context_of(cli), "dev", "Product2", "TideloomExternalId__c", probe);
    std::string text;
    if (ids) {
      for (const std::string& id : *ids) {
        text += (text.empty() ? "" : " ") + id;
      }
    } else {
      text = cli::cli_command_error_text(ids.error());
    }
    EXPECT_EQ(text, c.expected);
    // Every case sends the same query, ordered by Id, so a listing comes back in a stable order.
    EXPECT_EQ(cli.runner->runs().front().command.at(4),
              "SELECT Id FROM Product2 WHERE TideloomExternalId__c = null ORDER BY Id");
  }
}

} // namespace
} // namespace quillmark::org_preparation
