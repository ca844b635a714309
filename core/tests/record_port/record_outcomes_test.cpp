// Composite replies read as per-record outcomes, the failures of replies that are not, and the
// body that writes a constraint model's text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "encoding/base64.h"
#include "record_port/record_outcomes.h"

namespace quillmark::record_port {
namespace {

using Json = nlohmann::ordered_json;

// Items are read in order, and a field of the wrong type counts as absent instead of failing the
// whole reply.
TEST(RecordOutcomes, EachItemBecomesAnOutcomeInOrder) {
  const Json body = Json::parse(R"([
    {"id":"01t000000000001AAA","success":true,"errors":[]},
    {"success":false,"errors":[{"statusCode":"DUPLICATE_VALUE","message":"dup","fields":["Name"]},
                               "odd"]},
    {"id":"01t000000000003AAA","success":true},
    {"id":7,"success":"true","errors":{"statusCode":"X"}}
  ])");
  // The second argument is the number of records sent, and the reply must carry exactly that many
  // items.
  const auto outcomes = parse_record_outcomes(body, 4);
  ASSERT_TRUE(outcomes) << outcomes.error();
  // The second item's non-object error "odd" still yields an error, with empty fields, and an item
  // with no errors member has no errors.
  const std::vector<RecordOutcome> expected = {
      {"01t000000000001AAA", true, {}},
      {std::nullopt, false, {{"DUPLICATE_VALUE", "dup", {"Name"}}, {}}},
      {"01t000000000003AAA", true, {}},
      // A string "true" is not the boolean, and an id that is not a string is no id.
      {std::nullopt, false, {}},
  };
  EXPECT_EQ(*outcomes, expected);
  // An empty reply to an empty request is a valid, empty list.
  EXPECT_EQ(parse_record_outcomes(Json::array(), 0), std::vector<RecordOutcome>{});
}

TEST(RecordOutcomes, BodiesThatAreNotOutcomesGiveAReason) {
  struct Case {
    std::string_view body;
    std::size_t expected;
    std::string reason;
  };
  // Any body that is not an array fails with the same reason, even "null" when no records were
  // sent. A count mismatch names both numbers, such as 2 outcomes for 3 records. A single
  // non-object item fails the whole reply.
  const Case cases[] = {
      {R"({"message":"x"})", 1, "the response body is not an array of per-record outcomes"},
      {R"("text")", 1, "the response body is not an array of per-record outcomes"},
      {"null", 0, "the response body is not an array of per-record outcomes"},
      {R"([{"success":true},{"success":true}])", 3,
       "the response carries 2 outcomes for 3 records"},
      {"[]", 1, "the response carries 0 outcomes for 1 records"},
      {R"([{"success":true},"x"])", 2, "a per-record outcome is not an object"},
  };
  for (const Case& c : cases) {
    const auto outcomes = parse_record_outcomes(Json::parse(c.body), c.expected);
    ASSERT_FALSE(outcomes) << c.body;
    EXPECT_EQ(outcomes.error(), c.reason) << c.body;
  }
}

TEST(RecordOutcomes, UnexpectedBodiesFailWithTheSalesforceErrorOrTheReason) {
  struct Case {
    std::string_view name;
    std::string_view body;
    std::size_t expected;
    RecordRequestKind kind;
    std::string text;
  };
  // read_record_reply wraps the reason in a message that names the request kind. When the count
  // does not match, an array of errorCode/message items is shown as "code: message". An object's
  // message is shown with secrets such as an access token redacted, and an object without a
  // message falls back to the reason.
  const Case cases[] = {
      {"two outcomes for three", R"([{"success":true},{"success":true}])", 3,
       RecordRequestKind::Save,
       "The record request was answered with an unexpected body: the response carries 2 "
       "outcomes for 3 records."},
      {"error array to a delete of two", R"([{"errorCode":"INVALID_ID_FIELD","message":"bad id"}])",
       2, RecordRequestKind::Delete,
       "The record delete request was answered with an unexpected body (INVALID_ID_FIELD: bad "
       "id)."},
      {"error object with a secret", R"({"message":"denied accessToken=abc123"})", 1,
       RecordRequestKind::Save,
       "The record request was answered with an unexpected body (denied "
       "accessToken=\"[REDACTED]\")."},
      {"string", R"("nope")", 1, RecordRequestKind::Save,
       "The record request was answered with an unexpected body: the response body is not an "
       "array of per-record outcomes."},
      {"object without message to a delete", R"({"x":1})", 1, RecordRequestKind::Delete,
       "The record delete request was answered with an unexpected body: the response body is "
       "not an array of per-record outcomes."},
  };
  for (const Case& c : cases) {
    const auto outcomes = read_record_reply(Json::parse(c.body), c.expected, c.kind);
    ASSERT_FALSE(outcomes) << c.name;
    EXPECT_EQ(outcomes.error(), RecordPortError{RecordPortFailed{c.text}}) << c.name;
  }
  // The same error array to a delete of one id is one outcome: no id, not successful.
  const auto one =
      read_record_reply(Json::parse(R"([{"errorCode":"INVALID_ID_FIELD","message":"bad id"}])"), 1,
                        RecordRequestKind::Delete);
  ASSERT_TRUE(one);
  // For one record the error-shaped item matches the count and is read as an outcome; it has no
  // errors member, so it carries no errors.
  EXPECT_EQ(*one, (std::vector<RecordOutcome>{{std::nullopt, false, {}}}));
}

TEST(ConstraintModelBody, CarriesTheTextAsPaddedBase64OfItsBytes) {
  // The base64 is padded: the two bytes "ab" give "YWI=" with one pad character, and empty text
  // gives an empty string.
  EXPECT_EQ(build_cml_update_body(""), R"({"ConstraintModel":""})");
  EXPECT_EQ(build_cml_update_body("ab"), R"({"ConstraintModel":"YWI="})");
  // Multibyte UTF-8, quotes and a newline survive the base64 round trip unchanged.
  const std::string text = " type Bike; // caf\xc3\xa9 \xe2\x86\x92 \"q\"\n";
  const Json body = Json::parse(build_cml_update_body(text));
  ASSERT_EQ(body.size(), 1U);
  EXPECT_EQ(encoding::base64_decode(body.at("ConstraintModel").get<std::string>()), text);
  // Bytes that are not UTF-8 are encoded as they are, and the output uses the standard alphabet
  // with '/' and '+'.
  EXPECT_EQ(build_cml_update_body("\xff\xfe>?"), R"({"ConstraintModel":"//4+Pw=="})");
}

} // namespace
} // namespace quillmark::record_port
