// The JSON texts the CLI's reader accepts: a text it takes as JSON is printed re-indented, so one
// missed here would be taken for a body printed as it stands.
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cli/rest_json_text.h"

namespace quillmark::cli {
namespace {

TEST(RestJsonText, RecognisesWhatTheCliReadsAsJsonAtAnyDepth) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string_view json : std::initializer_list<std::string_view>{
           "0", "-0", "-12.5e+3", "1E-2", "true", "false", "null", R"("")", " \t\r\n[ ]\n",
           R"({"a":[1,{"b":null}],"c":"d"})", R"(["\ud800"])", R"(["\uD800", "\uDbFf"])",
           R"("\"\\\/\b\f\n\r\t\u00e9")", "\"caf\xc3\xa9\"", "{}", "[[], {}]",
           std::string_view{deep}}) {
    EXPECT_TRUE(is_cli_json_text(json)) << json.substr(0, 40);
  }
  for (const std::string_view not_json :
       std::initializer_list<std::string_view>{"",        " ",          "01",
                                               "1.",      ".5",         "-",
                                               "1e",      "+1",         "tru",
                                               "nul",     "True",       "[1,]",
                                               "[1 2]",   R"({"a" 1})", R"({"a":1,})",
                                               "{1:2}",   R"({'a':1})", "\"\x01\"",
                                               R"("\x")", R"("\u12")",  "\"open",
                                               "[",       "]",          "[]]",
                                               "1 2",     "note: a",    "\xEF\xBB\xBF{}"}) {
    EXPECT_FALSE(is_cli_json_text(not_json)) << not_json;
  }
}

} // namespace
} // namespace quillmark::cli
