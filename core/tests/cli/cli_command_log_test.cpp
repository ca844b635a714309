// Tests of what the session log shows of a CLI command, and of REST path display forms.
#include <gtest/gtest.h>

#include "cli/cli_command_log.h"
#include "cli/rest_path_display.h"

namespace quillmark::cli {
namespace {

using Args = std::vector<std::string>;

TEST(CliCommandLog, CommandTextIsTheLeadingWords) {
  struct Case {
    Args arguments;
    std::string command;
    std::optional<std::string> org;
  };
  const Case cases[] = {
      {{"org", "list", "--skip-connection-status", "--json"}, "org list", std::nullopt},
      {{"data", "query", "--query", "SELECT Id FROM Account", "--target-org", "dev", "--json"},
       "data query",
       "dev"},
      {{"version", "--json"}, "version", std::nullopt},
      {{"a", "", "b", "-x"}, "a  b", std::nullopt},
      {{"org", "display", "--target-org", "--json"}, "org display", std::nullopt},
      {{"org", "display", "--target-org"}, "org display", std::nullopt},
      {{"x", "--target-org", "first", "--target-org", "second"}, "x", "first"},
      {{"api", "request", "rest",
        "/services/data/v61.0/sobjects/Account/001000000000001AAA?fields=Id", "--method", "GET",
        "--target-org", "dst"},
       "api request rest /services/data/v61.0/sobjects/Account/<id>?fields=Id",
       "dst"},
      // Only REST commands get the display form.
      {{"other", "/services/001000000000001AAA"},
       "other /services/001000000000001AAA",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli_log_command_text(c.arguments), c.command);
    EXPECT_EQ(cli_log_org(c.arguments), c.org) << c.command;
  }
}

TEST(CliCommandLog, ArgumentsOnlyAtDetailedLevelRedactedAndNeverForRest) {
  const Args query{"data", "query", "--query", "SELECT accessToken= x FROM Y", "--json"};
  EXPECT_TRUE(cli_log_arguments(query, false).empty());
  EXPECT_EQ(cli_log_arguments(query, true),
            (Args{"data", "query", "--query", "SELECT accessToken= \"[REDACTED]\"", "--json"}));
  EXPECT_TRUE(cli_log_arguments(Args{"api", "request", "rest", "/services/data"}, true).empty());
  EXPECT_EQ(cli_log_arguments(Args{"api", "request"}, true), (Args{"api", "request"}));
}

TEST(RestPathDisplay, MasksRecordIds) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"/services/data/v61.0/sobjects/Product2/01t5g000001AbCdEFG",
       "/services/data/v61.0/sobjects/Product2/<id>"},
      {"/services/data/v61.0/sobjects/Account/001000000000001",
       "/services/data/v61.0/sobjects/Account/<id>"},
      {"/services/data/v61.0/sobjects/Opportunities",
       "/services/data/v61.0/sobjects/Opportunities"},
      {"/services/data/v61.0/composite/sobjects?ids=a,,b&allOrNone=false",
       "/services/data/v61.0/composite/sobjects?ids=<2 ids>&allOrNone=false"},
      {"/x?idsx=1&ids=", "/x?idsx=1&ids=<0 ids>"},
      {"/x?ids", "/x?ids"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_rest_path(c.path), c.shown);
  }
  EXPECT_TRUE(looks_like_record_id("001000000000001AAA"));
  EXPECT_FALSE(looks_like_record_id("AccountContactR"));
  EXPECT_FALSE(looks_like_record_id("001-00000000001"));
  EXPECT_FALSE(looks_like_record_id("0010000000000011"));
}

} // namespace
} // namespace quillmark::cli
