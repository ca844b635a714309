// Secrets printed by the Salesforce CLI are redacted in JSON answers and in plain text.
#include <span>

#include <gtest/gtest.h>

#include "cli/secret_redaction.h"
#include "regex/byte_pattern.h"

namespace quillmark::cli {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

const Case kCases[] = {
    {"json member", R"({"result": {"accessToken": "00D!x", "instanceUrl": "https://a"}})",
     R"({"result":{"accessToken":"[REDACTED]","instanceUrl":"https://a"}})"},
    {"object value inside an array", R"([{"refreshToken": {"a": 1}}])",
     R"([{"refreshToken":"[REDACTED]"}])"},
    {"any letter case, not a longer name, not token",
     R"({"AUTHORIZATION":"Bearer x","accessTokenExtra":"k","token":"t"})",
     R"({"AUTHORIZATION":"[REDACTED]","accessTokenExtra":"k","token":"t"})"},
    {"snake and kebab case members",
     R"({"access_token":"00D!a","refresh_token":"5Aep","Client-Secret":"c","token_type":"Bearer"})",
     R"({"access_token":"[REDACTED]","refresh_token":"[REDACTED]","Client-Secret":"[REDACTED]",)"
     R"("token_type":"Bearer"})"},
    {"assignment inside a JSON string", R"({"note":"accessToken=abc, more","n":1})",
     R"({"note":"accessToken=\"[REDACTED]\"","n":1})"},
    {"escaped JSON inside a JSON string",
     R"({"message":"{\"accessToken\":\"00D5g000008XyZa!AQ0AQHmU1x7p3\"}"})",
     R"({"message":"{\"accessToken\":\"[REDACTED]\""})"},
    {"assignment in a member name", R"({"accessToken=abc":1})",
     R"({"accessToken=\"[REDACTED]\"":1})"},
    {"indented json becomes compact", "{\n  \"a\": 1\n}", R"({"a":1})"},
    {"bare JSON number", " 42 ", "42"},
    {"assignment keeps key and separator", "accessToken=abc, more\nnext",
     "accessToken=\"[REDACTED]\"\nnext"},
    {"set-cookie header", "Set-Cookie: sid=1; Path=/\nBody", "Set-Cookie: \"[REDACTED]\"\nBody"},
    {"quoted key", "'clientSecret' = s3cret", "'clientSecret' = \"[REDACTED]\""},
    {"auth url", "sfdxAuthUrl: force://id:secret@host", "sfdxAuthUrl: \"[REDACTED]\""},
    {"value on the next line", "refreshToken:\nabc\nrest", "refreshToken:\n\"[REDACTED]\"\nrest"},
    {"snake case assignment", "refresh_token=5Aep861TSESvWeug\nok",
     "refresh_token=\"[REDACTED]\"\nok"},
    {"escaped JSON in a text", R"(Error: {\"accessToken\":\"00D5g000008XyZa!AQ0AQHmU1x7p3\"})",
     R"(Error: {\"accessToken\":"[REDACTED]")"},
    {"authorization header", "Authorization: Bearer 00D5g000008XyZa!AQ0AQHmU1x7p3\nok",
     "Authorization: \"[REDACTED]\"\nok"},
    {"bearer token without a key", "sent Bearer 00D5g000008XyZa!AQ0AQHmU1x7p3 (401)",
     "sent Bearer \"[REDACTED]\" (401)"},
    {"bearer in prose keeps its words", R"(WWW-Authenticate: Bearer realm="api", Bearer token)",
     R"(WWW-Authenticate: Bearer realm="api", Bearer token)"},
    {"ordinary words", "The access token expired; token: abc; secret = 1",
     "The access token expired; token: abc; secret = 1"},
    {"no secret", "plain text", "plain text"},
    {"empty", "", ""},
};

void expect_text_redaction(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_secret_text(c.input), c.expected);
  }
}

TEST(SecretRedaction, RedactsSecretsInJsonAndText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_cli_output(c.input), c.expected);
  }
}

// A first key's value runs to its line end and swallows a second key; the second key's value
// on the next line must still go.
TEST(SecretRedaction, KeyInsideAnotherKeysValueIsStillFound) {
  const Case cases[] = {
      {"value on the next line", "accessToken=abc refreshToken=\n5Aep861TSESvWeug_xvFHRBTTbf\n",
       "accessToken=\"[REDACTED]\"\n"},
      {"chain over lines", "accessToken=a clientSecret:\n b refreshToken=\r\n\r\n c\nrest",
       "accessToken=\"[REDACTED]\"\nrest"},
      {"value on the same line", "accessToken=a, refreshToken=b\nrest",
       "accessToken=\"[REDACTED]\"\nrest"},
  };
  expect_text_redaction(cases);
}

// The patterns work on bytes: a byte that is not UTF-8 neither ends a secret nor hides one.
TEST(SecretRedaction, BytesThatAreNotUtf8DoNotShieldASecret) {
  const Case cases[] = {
      {"inside the secret", "clientSecret=p\xe4ssw0rd-8F3C1A2B4D5E6F70\nok",
       "clientSecret=\"[REDACTED]\"\nok"},
      {"before the secret",
       "accessToken: \xff"
       "00D5g000008XyZa!AQ0AQHmU1x7p3",
       "accessToken: \"[REDACTED]\""},
      {"Latin-1 text around", "Fehler f\xfcr sfdxAuthUrl=force://a:b@c \xe4",
       "Fehler f\xfcr sfdxAuthUrl=\"[REDACTED]\""},
      {"bearer token",
       "Bearer \xe9"
       "00D5g000008XyZa!AQ0 ok",
       "Bearer \"[REDACTED]\" ok"},
      // No-break space is white space whatever surrounds it: the key still takes its value.
      {"Unicode white space", "accessToken\u00A0=\u3000abc",
       "accessToken\u00A0=\u3000\"[REDACTED]\""},
  };
  expect_text_redaction(cases);
}

TEST(SecretRedaction, KeyValuePatternStopsAtTheFirstBlankAndSparesTheMarker) {
  const auto redact = [](std::string_view text) {
    return regex::replace_all_bytes(text, secret_key_value_regex(), R"(\1[REDACTED])");
  };
  EXPECT_EQ(redact("authorization: two words"), "authorization: [REDACTED] words");
  EXPECT_EQ(redact("a accessToken=x\xe4y,b"), "a accessToken=[REDACTED],b");
  EXPECT_EQ(redact("set-cookie: a"), "set-cookie: a");
  EXPECT_EQ(redact(R"(accessToken="[REDACTED]")"), R"(accessToken="[REDACTED]")");
  EXPECT_EQ(redact(R"(accessToken=\"[REDACTED]\")"), R"(accessToken=\"[REDACTED]\")");
}

} // namespace
} // namespace quillmark::cli
