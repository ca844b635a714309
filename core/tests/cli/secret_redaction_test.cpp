// Secrets printed by the Salesforce CLI are redacted in JSON answers and in plain text.
#include <gtest/gtest.h>

#include "cli/secret_redaction.h"

namespace quillmark::cli {
namespace {

struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

const Case kCases[] = {
    {"json member", R"({"result": {"accessToken": "00D!x", "instanceUrl": "https://a"}})",
     R"({"result":{"accessToken":"[REDACTED]","instanceUrl":"https://a"}})"},
    {"object value inside an array", R"([{"refreshToken": {"a": 1}}])",
     R"([{"refreshToken":"[REDACTED]"}])"},
    {"any letter case, not a longer name, not token",
     R"({"AUTHORIZATION":"Bearer x","accessTokenExtra":"k","token":"t"})",
     R"({"AUTHORIZATION":"[REDACTED]","accessTokenExtra":"k","token":"t"})"},
    {"secret inside a JSON string is left", R"({"note":"accessToken=abc"})",
     R"({"note":"accessToken=abc"})"},
    {"indented json becomes compact", "{\n  \"a\": 1\n}", R"({"a":1})"},
    {"bare JSON number", " 42 ", "42"},
    {"assignment keeps key and separator", "accessToken=abc, more\nnext",
     "accessToken=\"[REDACTED]\"\nnext"},
    {"set-cookie header", "Set-Cookie: sid=1; Path=/\nBody", "Set-Cookie: \"[REDACTED]\"\nBody"},
    {"quoted key", "'clientSecret' = s3cret", "'clientSecret' = \"[REDACTED]\""},
    {"auth url", "sfdxAuthUrl: force://id:secret@host", "sfdxAuthUrl: \"[REDACTED]\""},
    {"value on the next line", "refreshToken:\nabc\nrest", "refreshToken:\n\"[REDACTED]\"\nrest"},
    {"no secret", "plain text", "plain text"},
    {"empty", "", ""},
};

TEST(SecretRedaction, RedactsSecretsInJsonAndText) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_cli_output(c.input), c.expected);
  }
}

} // namespace
} // namespace quillmark::cli
