// REST requests through the CLI: the reading of the printed reply, the failure texts, the
// checks that refuse a request before any process starts, and the life of the body file.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/rest.h"
#include "cli_test_support.h"
#include "logging/session_logger.h"
#include "memory_log_sink.h"
#include "tmpdir_override.h"

namespace quillmark::cli {
namespace {

namespace fs = std::filesystem;
using testing::CannedRunner;
using testing::FlagProbe;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::output;
using Json = nlohmann::ordered_json;

constexpr std::string_view kBeta =
    "Warning: This command is currently in beta. Any aspect of this command can change without "
    "advanced notice. Don't use beta commands in your scripts.\n";
constexpr std::string_view kRestTail =
    "Verify the selected Salesforce org is authenticated and retry.";
constexpr std::string_view kRecordPath =
    "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/9QB000000000001AAA/"
    "ConstraintModel";
constexpr std::string_view kRecordPathShown =
    "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/<id>/ConstraintModel";

std::string failure_text(const std::expected<RestResponse, CliCommandError>& result) {
  return result ? std::string{"(succeeded)"} : cli_command_error_text(result.error());
}

// The shapes the pinned CLI prints with --include, status line first and the body last.
TEST(RestOutputReader, ReadsStatusHeadersAndEveryKindOfBody) {
  struct Case {
    std::string_view name;
    std::string_view output;
    std::int64_t status;
    Json body;
  };
  const Case cases[] = {
      {"object", "HTTP/1.1 200\ncontent-type: application/json;charset=UTF-8\n{\n  \"a\": 1.5\n}\n",
       200, Json{{"a", 1.5}}},
      {"array", "HTTP/1.1 200\ncontent-type: application/json\n[\n  {\n    \"id\": \"x\"\n  }\n]\n",
       200, Json::array({Json{{"id", "x"}}})},
      {"string", "HTTP/1.1 200\ncontent-type: application/json\n\"Y29u model text\"\n", 200,
       Json("Y29u model text")},
      {"empty 204", "HTTP/1.1 204\ndate: Sun, 13 Dec 2026 00:00:00 GMT\n\n", 204, nullptr},
      {"plain text", "HTTP/1.1 200\ncontent-type: text/plain\nconstraint A: x > 1\n\nend\n", 200,
       Json("constraint A: x > 1\n\nend")},
      {"302 redirect", "HTTP/1.1 302\nlocation: /elsewhere\n\n", 302, nullptr},
      {"404 error array",
       "HTTP/1.1 404\ncontent-type: application/json\n[\n  {\n    \"errorCode\": \"NOT_FOUND\",\n"
       "    \"message\": \"The requested resource does not exist\"\n  }\n]\n",
       404,
       Json::array({Json{{"errorCode", "NOT_FOUND"},
                         {"message", "The requested resource does not exist"}}})},
      {"500 text", "HTTP/1.1 500\n\nInternal Server Error\n", 500, Json("\nInternal Server Error")},
      {"HTTP/2 and no headers", "HTTP/2 201\n{\"id\":\"a\"}", 201, Json{{"id", "a"}}},
      {"reason phrase", "HTTP/1.1 200 OK\nx-a: b\n42\n", 200, Json(42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = read_rest_output(c.output);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
  }
  for (const std::string_view no_answer :
       {"", "\n", "Error (1): Session expired or invalid\n", "HTTP/1.1 20\n", "HTTP/1.1 2000\n",
        "HTTP/ 200\n", "http/1.1 200\n", " HTTP/1.1 200\n", "\x1b[1mHTTP/1.1 200\n"}) {
    EXPECT_FALSE(read_rest_output(no_answer)) << no_answer;
  }
}

// Nested arrays as the CLI prints them: two blanks an indent, the innermost one empty.
constexpr std::size_t kDeeperThanTheParser = 513;
std::string reindented_nest(std::size_t depth) {
  std::string text;
  for (std::size_t level = 0; level + 1 < depth; ++level) {
    text += std::string(2 * level, ' ') + "[\n";
  }
  text += std::string(2 * (depth - 1), ' ') + "[]";
  for (std::size_t level = depth - 1; level-- > 0;) {
    text += "\n" + std::string(2 * level, ' ') + "]";
  }
  return text;
}

// The same arrays sent with blanks inside, as long as their printed form.
std::string padded_nest(std::size_t depth) {
  return std::string(depth, '[') + std::string(reindented_nest(depth).size() - 2 * depth, ' ') +
         std::string(depth, ']');
}

// A reply that is not JSON must come back byte for byte, yet the CLI prints it right after the
// headers and re-indents whatever parses as JSON: the printed text is only taken when it proves
// to be the exact body, and otherwise the body is flagged to be fetched as a file.
TEST(RestOutputReader, TextRepliesAreExactOrFlaggedForTheFile) {
  struct Case {
    std::string_view name;
    std::string output;
    std::optional<std::string> exact;
  };
  const auto printed = [](std::string_view headers, std::string_view body) {
    return fmt::format("HTTP/1.1 200\nserver: SimulatedOrg/1\ncontent-type: "
                       "application/octetstream\n{}{}\n",
                       headers, body);
  };
  const auto sized = [&](std::string_view body, std::string_view shown) {
    return printed(fmt::format("content-length: {}\n", body.size()), shown);
  };
  // The body of a reply without a length, which ends at the close: its own length-shaped line,
  // after its first line, counts it whole, so only a length standing before the body it counts
  // keeps it from reading as exact.
  constexpr std::string_view self_counting_body = "note: x\ncontent-length: 30\nabc";
  static_assert(self_counting_body.size() == 30);
  const Case cases[] = {
      {"first line shaped like a header",
       sized("note: laptop rules\nx;\n", "note: laptop rules\nx;\n"), "note: laptop rules\nx;\n"},
      {"every line shaped like a header", sized("a: b\nc: d", "a: b\nc: d"), "a: b\nc: d"},
      {"empty", sized("", ""), ""},
      {"line feeds only", sized("\n\n", "\n\n"), "\n\n"},
      {"a number", sized("42", "42"), std::nullopt},
      {"an array, re-indented", sized("[1, 2]", "[\n  1,\n  2\n]"), std::nullopt},
      {"a JSON string", sized("\"quoted\"", "\"quoted\""), std::nullopt},
      {"JSON after a header-shaped line", sized("k: v\n42", "k: v\n42"), std::nullopt},
      {"no length", printed("", "note: x"), std::nullopt},
      {"chunked", printed("transfer-encoding: chunked\ncontent-length: 7\n", "note: x"),
       std::nullopt},
      {"a length-shaped line in a chunked body",
       printed("transfer-encoding: chunked\n", "content-length: 3\nabc"), std::nullopt},
      {"a length and then a transfer-encoding",
       printed("content-length: 7\ntransfer-encoding: chunked\n", "note: x"), std::nullopt},
      // gzip's stored blocks add 23 bytes, as long as the encoding's own header line.
      {"gzip-encoded, the length counting the encoded bytes",
       printed("content-length: 34\ncontent-encoding: gzip\n", "type Bike;\n"), std::nullopt},
      {"a reply that ends at the connection's close, a length-shaped line in its body",
       printed("connection: close\n", "content-length: 5\nabcde"), std::nullopt},
      {"a reply that ends at the close among the connection's other options",
       printed("connection: keep-alive, Close\n", "content-length: 5\nabcde"), std::nullopt},
      {"no length among the headers, a length-shaped line after the body's first line",
       printed("", self_counting_body), std::nullopt},
      {"HTTP/1.0, which ends at the close too",
       "HTTP/1.0" + sized("note: a\nb", "note: a\nb").substr(8), std::nullopt},
      {"HTTP/2, whose length is optional", "HTTP/2" + sized("note: a\nb", "note: a\nb").substr(8),
       std::nullopt},
      {"a lone surrogate the CLI re-indented to the same length",
       sized(R"([    "\ud800"])", "[\n  \"\\ud800\"\n]"), std::nullopt},
      {"arrays nested past the parser's depth, re-indented to the same length",
       sized(padded_nest(kDeeperThanTheParser), reindented_nest(kDeeperThanTheParser)),
       std::nullopt},
      {"a cut four-byte sequence printed as one U+FFFD of its length",
       sized("\xF0\x90\x80"
             "abc",
             "\xEF\xBF\xBD"
             "abc"),
       std::nullopt},
      {"length off a line start", printed("content-length: 5\n", "note: x"), std::nullopt},
      {"length longer than the output", printed("content-length: 500\n", "x"), std::nullopt},
      {"a byte the CLI could not decode",
       sized("\xff"
             "abc",
             "\xEF\xBF\xBD"
             "abc"),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = read_rest_output(c.output);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body_needs_file, !c.exact);
    ASSERT_TRUE(answer->body.is_string());
    if (c.exact) {
      EXPECT_EQ(answer->body.get<std::string>(), *c.exact);
    }
  }
  // A JSON reply keeps its value whatever its first line looks like.
  const auto json_reply = read_rest_output(
      "HTTP/1.1 200\ncontent-type: application/json;charset=UTF-8\ncontent-length: 2\n42\n");
  ASSERT_TRUE(json_reply);
  EXPECT_EQ(json_reply->body, Json(42));
  EXPECT_FALSE(json_reply->body_needs_file);
}

// A reply without a content type is read as JSON, and so is one with a JSON type: the printed
// reply is kept where it proves the body (or, with a JSON type, where it parses), and otherwise
// the body is flagged to be fetched as a file.
TEST(RestOutputReader, RepliesReadAsJsonTakeTheFileWhereThePrintCannotProveTheBody) {
  struct Case {
    std::string_view name;
    std::string output;
    Json body;
    bool needs_file;
  };
  const std::string json_type = "HTTP/1.1 200\ncontent-type: application/json;charset=UTF-8\n";
  const Case cases[] = {
      {"no type, a length, first body line shaped like a header",
       "HTTP/1.1 200\ndate: x\ncontent-length: 32\nnote: laptop rules\ntype Laptop;\n\n",
       Json("note: laptop rules\ntype Laptop;\n"), false},
      {"no type and no length", "HTTP/1.1 200\ndate: x\nconnection: close\nnote: a\nb\n", Json("b"),
       true},
      {"no type, a JSON body", "HTTP/1.1 200\ncontent-length: 6\n[\n  1,\n  2\n]\n",
       Json::array({1, 2}), true},
      {"no type, empty", "HTTP/1.1 200\ncontent-length: 0\n\n", nullptr, false},
      {"JSON", json_type + "content-length: 7\n[\n  1\n]\n", Json::array({1}), false},
      {"JSON with a lone surrogate", json_type + "content-length: 14\n[\n  \"\\ud800\"\n]\n",
       Json("[\n  \"\\ud800\"\n]"), true},
      {"JSON nested past the parser's depth",
       fmt::format("{}content-length: {}\n{}\n", json_type, 2 * kDeeperThanTheParser,
                   reindented_nest(kDeeperThanTheParser)),
       Json(reindented_nest(kDeeperThanTheParser)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = read_rest_output(c.output);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, c.body);
    EXPECT_EQ(answer->body_needs_file, c.needs_file);
    EXPECT_TRUE(answer->body_is_json);
  }
}

// A second run streams the body to a file but carries no status, and reaches the org again: its
// bytes stand only where they can be the body of the reply the first run printed.
TEST(RestOutputReader, AStreamedBodyIsTakenOnlyWhereItCanBeThePrintedOne) {
  struct Case {
    std::string_view name;
    std::string output;
    std::string file;
    std::optional<Json> body;
  };
  const auto text = [](std::string_view headers, std::string_view shown) {
    return fmt::format("HTTP/1.1 200\ncontent-type: application/octetstream\n{}{}\n", headers,
                       shown);
  };
  const std::string reindented = text("content-length: 6\n", "[\n  1,\n  2\n]");
  const std::string unavailable =
      R"([{"message": "Server is temporarily unavailable", "errorCode": "SERVER_UNAVAILABLE"}])";
  const Case cases[] = {
      {"a text printed as it stands", text("content-length: 9\n", "note: a\nb"), "note: a\nb",
       Json("note: a\nb")},
      {"a text re-indented", reindented, "[1, 2]", Json("[1, 2]")},
      {"numbers, member order and escapes as the CLI prints them",
       text("content-length: 52\n",
            "{\n  \"1\": 12345678901234567000,\n  \"b\": 1,\n  \"c\": \"A\"\n}"),
       R"({"b": 1.0, "1": 12345678901234567890, "c": "\u0041"})",
       Json(R"({"b": 1.0, "1": 12345678901234567890, "c": "\u0041"})")},
      {"a lone surrogate", text("content-length: 14\n", "[\n  \"\\ud800\"\n]"), R"([    "\ud800"])",
       Json(R"([    "\ud800"])")},
      {"lone surrogates in hex digits of either case, printed in lower case",
       text("content-length: 20\n", "[\n  \"\\ud800\",\n  \"\\udbff\"\n]"),
       R"(["\uD800", "\uDbFf"])", Json(R"(["\uD800", "\uDbFf"])")},
      {"arrays nested past the parser's depth",
       text(fmt::format("content-length: {}\n", padded_nest(kDeeperThanTheParser).size()),
            reindented_nest(kDeeperThanTheParser)),
       padded_nest(kDeeperThanTheParser), Json(padded_nest(kDeeperThanTheParser))},
      {"gzip: the length counts the encoded bytes",
       text("content-length: 34\ncontent-encoding: gzip\n", "type Bike;\n"), "type Bike;\n",
       Json("type Bike;\n")},
      {"a length-shaped line in a body that ends at the close",
       text("connection: close\n", "content-length: 5\nabcde"), "content-length: 5\nabcde",
       Json("content-length: 5\nabcde")},
      {"empty", text("content-length: 0\n", ""), "", Json("")},
      {"JSON read as JSON", "HTTP/1.1 200\ncontent-length: 6\n[\n  1,\n  2\n]\n", "[1, 2]",
       Json::array({1, 2})},
      {"an error reply in place of a re-indented text", reindented, unavailable, std::nullopt},
      {"an error reply in place of a text", text("content-length: 9\n", "note: a\nb"),
       R"([{"message": "Session expired or invalid", "errorCode": "INVALID_SESSION_ID"}])",
       std::nullopt},
      {"another text", reindented, "[1, 3]", std::nullopt},
      {"the printed body's end, at a line start, of another length",
       text("content-length: 9\n", "note: a\nb"), "b", std::nullopt},
      {"the printed body's end, off a line start", text("", "note: ab"), "b", std::nullopt},
      {"the same JSON value, of another length", reindented, "[1,2]", std::nullopt},
      {"white space inside a string, at the printed length",
       text("content-length: 8\n", "[\n  \"x y\"\n]"), R"(["x  y"])", std::nullopt},
      {"an array of another size, at the printed length", reindented, "[1]   ", std::nullopt},
      {"nothing in place of a body", text("content-length: 9\n", "note: a\nb"), "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = read_rest_output(c.output);
    ASSERT_TRUE(answer);
    EXPECT_EQ(reply_body_from_file(c.output, *answer, c.file), c.body);
  }
}

TEST(RestResponseParsing, StatusExitCodeAndStandardErrorDecideTheOutcome) {
  struct Case {
    std::string_view name;
    CliTextOutput output;
    std::optional<std::int64_t> status;
    std::string failure;
  };
  const std::string beta{kBeta};
  const std::string on = fmt::format(" on {}", kRecordPathShown);
  const Case cases[] = {
      {"200", {"HTTP/1.1 200\n\"text\"\n", beta, 0, false}, 200, ""},
      {"204", {"HTTP/1.1 204\n\n", beta, 0, false}, 204, ""},
      {"302",
       {"HTTP/1.1 302\nlocation: /x\n\n", beta, 0, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed with HTTP 302{}. {}", on, kRestTail)},
      {"404 array of two errors",
       {"HTTP/1.1 404\n[{\"errorCode\":\"NOT_FOUND\",\"message\":\"gone\"},"
        "{\"errorCode\":\"OTHER\",\"message\":\"more\"}]\n",
        beta, 1, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed with HTTP 404{} (NOT_FOUND: gone). {}", on,
                   kRestTail)},
      {"400 object message with a secret",
       {"HTTP/1.1 400\n{\"message\":\"bad accessToken=abc123\"}\n", beta, 1, false},
       std::nullopt,
       fmt::format(
           "Salesforce REST request failed with HTTP 400{} (bad accessToken=\"[REDACTED]\"). {}",
           on, kRestTail)},
      {"500 text",
       {"HTTP/1.1 500\n\nServer Error\n", beta, 1, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed with HTTP 500{}. {}", on, kRestTail)},
      {"unknown alias",
       {"",
        beta + "Error (NamedOrgNotFoundError): Parsing --target-org \n\tNo authorization "
               "information found for nope.\n",
        2, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed{} (Error (NamedOrgNotFoundError): Parsing "
                   "--target-org No authorization information found for nope.). {}",
                   on, kRestTail)},
      {"expired session",
       {"", beta + "Error (1): Session expired or invalid\n", 1, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed{} (Error (1): Session expired or invalid). {}",
                   on, kRestTail)},
      {"unreachable",
       {"", beta + "Error (10): fetch failed\n", 10, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed{} (Error (10): fetch failed). {}", on,
                   kRestTail)},
      {"no error line",
       {"garbage\n", "", 3, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed{}. {}", on, kRestTail)},
      {"exit 0 without status",
       {"garbage\n", beta, 0, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed without an HTTP status code{}. {}", on,
                   kRestTail)},
      {"200 from a process that died",
       {"HTTP/1.1 200\n{\"a\":", "", -1, false},
       std::nullopt,
       fmt::format("Salesforce REST request failed{}. {}", on, kRestTail)},
      {"timed out after a full reply",
       {"HTTP/1.1 200\n{}\n", "", -1, true},
       std::nullopt,
       fmt::format("Salesforce REST request failed{} (the command timed out). {}", on, kRestTail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse_rest_response(c.output, kRecordPath);
    if (c.status) {
      ASSERT_TRUE(result) << failure_text(result);
      EXPECT_EQ(result->status, *c.status);
    } else {
      EXPECT_EQ(failure_text(result), c.failure);
    }
  }
}

TEST(RestResponseParsing, ErrorItemsShowTheFirstErrorOrTheMessage) {
  struct Case {
    std::string_view body;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"([{"errorCode":"A","message":"one"},{"errorCode":"B","message":"two"}])", "A: one"},
      {R"([{"errorCode":"A"}])", std::nullopt},
      {R"([{"errorCode":1,"message":"x"}])", std::nullopt},
      {"[]", std::nullopt},
      {R"({"message":"plain"})", "plain"},
      {R"({"message":5})", std::nullopt},
      {R"("text")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    const Json body = Json::parse(c.body);
    EXPECT_EQ(parse_rest_error_items(&body), c.text) << c.body;
  }
  EXPECT_EQ(parse_rest_error_items(nullptr), std::nullopt);
}

TEST(RestChecks, PathsAndIdsOfTheRightShape) {
  for (const std::string_view good :
       {"/services/data/v65.0/composite/sobjects",
        "/services/data/v65.0/sobjects/ExpressionSetVersion/9QL000000000001AAA",
        "/services/data/v65.0/sobjects/A_b-c"}) {
    EXPECT_TRUE(is_supported_rest_path(good)) << good;
  }
  for (const std::string_view bad :
       {"/services/data/v65.0/query?q=SELECT", "/services/data/v65.0/../../x",
        "/services/data/v65.0/a%2Fb", "/services/data/v65.0/a b", "services/data/v65.0/x",
        "/services/apexrest/x", "/services/data/v65.0/x\n", ""}) {
    EXPECT_FALSE(is_supported_rest_path(bad)) << bad;
  }
  EXPECT_TRUE(is_salesforce_id("001000000000001"));
  EXPECT_TRUE(is_salesforce_id("001000000000001AAA"));
  EXPECT_TRUE(is_salesforce_id("AccountAccountA"));
  for (const std::string_view bad :
       {"00100000000001", "0010000000000001", "00100000000000001", "001000000000001AAAA",
        "001000000000-01", "0010000000000\xc3\xa9"}) {
    EXPECT_FALSE(is_salesforce_id(bad)) << bad;
  }
}

TEST(RestChecks, OutcomeErrorItemsReadLeniently) {
  EXPECT_EQ(read_record_outcome_error(Json::parse(
                R"({"statusCode":"DUPLICATE_VALUE","message":"dup","fields":["Name",3,"Code"]})")),
            (RecordOutcomeError{"DUPLICATE_VALUE", "dup", {"Name", "Code"}}));
  EXPECT_EQ(read_record_outcome_error(Json::parse(R"({"statusCode":1,"fields":"Name"})")),
            RecordOutcomeError{});
  EXPECT_EQ(read_record_outcome_error(Json::parse(R"("oops")")), RecordOutcomeError{});
}

// Captures what the CLI would have found in the body file while it ran. A run that streams the
// reply to a file gets `reply_file_bytes` written there (when there are any) and
// `reply_file_answer`, as the CLI does.
class BodyReadingRunner final : public process::ProcessRunner {
 public:
  explicit BodyReadingRunner(process::ProcessResult answer,
                             std::optional<std::string> reply_file_bytes = std::nullopt,
                             std::optional<process::ProcessResult> reply_file_answer = std::nullopt)
      : answer_{std::move(answer)}, reply_file_bytes_{std::move(reply_file_bytes)},
        reply_file_answer_{std::move(reply_file_answer)} {}

  process::ProcessResult run_process(const std::vector<std::string>& command,
                                     const std::optional<fs::path>& folder,
                                     std::chrono::nanoseconds timeout,
                                     const concurrency::CancellationProbe& probe) const override {
    return run_process_with_env(command, folder, timeout, probe, {});
  }

  process::ProcessResult
  run_process_with_env(const std::vector<std::string>& command, const std::optional<fs::path>&,
                       std::chrono::nanoseconds, const concurrency::CancellationProbe&,
                       const process::EnvironmentVariables& environment) const override {
    const std::lock_guard lock{mutex_};
    commands_.push_back(command);
    environments_.push_back(environment);
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
      if (command[i] == "--body" && command[i + 1].starts_with('@')) {
        const fs::path file = command[i + 1].substr(1);
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        bodies_.push_back(text.str());
        body_files_.push_back(file);
        folder_modes_.push_back(fs::status(file.parent_path()).permissions());
      }
    }
    if (command.size() > 2 && command[command.size() - 2] == "--stream-to-file") {
      reply_files_.push_back(command.back());
      if (reply_file_bytes_) {
        std::ofstream{command.back(), std::ios::binary} << *reply_file_bytes_;
      }
      return reply_file_answer_.value_or(answer_);
    }
    return answer_;
  }

  const process::ProcessResult answer_;
  const std::optional<std::string> reply_file_bytes_;
  const std::optional<process::ProcessResult> reply_file_answer_;
  mutable std::mutex mutex_;
  mutable std::vector<std::vector<std::string>> commands_;
  mutable std::vector<process::EnvironmentVariables> environments_;
  mutable std::vector<std::string> bodies_;
  mutable std::vector<fs::path> body_files_;
  mutable std::vector<fs::perms> folder_modes_;
  mutable std::vector<fs::path> reply_files_;
};

struct RestCli {
  std::shared_ptr<BodyReadingRunner> runner;
  std::shared_ptr<test_support::MemoryLogSink> sink =
      std::make_shared<test_support::MemoryLogSink>();
  CatalogContext context;

  explicit RestCli(process::ProcessResult answer,
                   std::optional<std::string> reply_file_bytes = std::nullopt,
                   std::optional<process::ProcessResult> reply_file_answer = std::nullopt)
      : runner{std::make_shared<BodyReadingRunner>(std::move(answer), std::move(reply_file_bytes),
                                                   std::move(reply_file_answer))} {
    context = CatalogContext{std::make_shared<const CliGateway>(gateway_with_session_logger(
                                 CliGateway{"/opt/sf/bin/sf", runner},
                                 logging::new_session_logger(sink, logging::LogLevel::Detailed))),
                             std::chrono::seconds{120}};
  }
};

// A fresh folder under the shared temporary folder, made TMPDIR while the test runs.
class PrivateTempFolder {
 public:
  PrivateTempFolder() : folder_{make_folder()}, override_{folder_} {}
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  ~PrivateTempFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

 private:
  static fs::path make_folder() {
    std::string pattern = (fs::temp_directory_path() / "quillmark-rest-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a private temporary folder");
    }
    return pattern;
  }

  fs::path folder_;
  test_support::TmpdirOverride override_;
};

std::vector<fs::path> rest_body_folders() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with("tideloom-rest-")) {
      found.push_back(entry.path());
    }
  }
  std::ranges::sort(found);
  return found;
}

TEST(RestRequests, CommandLinesAndBodyFilesOfEachMethod) {
  const PrivateTempFolder temp;
  RestCli cli{output("HTTP/1.1 200\ncontent-type: application/json\n[]\n", 0, std::string{kBeta})};
  FlagProbe probe;
  const std::string composite = "/services/data/v65.0/composite/sobjects";
  ASSERT_TRUE(rest_get_request(cli.context, "dev", kRecordPath, probe));
  ASSERT_TRUE(rest_post_request(cli.context, "dev", composite, R"({"allOrNone":false})", probe));
  ASSERT_TRUE(
      rest_patch_request(cli.context, "dev", composite, "{\"Name\":\"Caf\xc3\xa9\"}", probe));
  ASSERT_TRUE(rest_delete_records(cli.context, "dev", "65.0",
                                  {"001000000000001AAA", "001000000000002"}, probe));
  const auto& commands = cli.runner->commands_;
  ASSERT_EQ(commands.size(), 4U);
  const std::vector<std::string> get = {
      "/opt/sf/bin/sf", "api", "request",      "rest", std::string{kRecordPath},
      "--method",       "GET", "--target-org", "dev",  "--include"};
  EXPECT_EQ(commands[0], get);
  const auto body_command = [&](std::size_t run, std::string_view path, std::string_view method) {
    return std::vector<std::string>{"/opt/sf/bin/sf",
                                    "api",
                                    "request",
                                    "rest",
                                    std::string{path},
                                    "--method",
                                    std::string{method},
                                    "--body",
                                    "@" + cli.runner->body_files_.at(run).native(),
                                    "--target-org",
                                    "dev",
                                    "--include"};
  };
  EXPECT_EQ(commands[1], body_command(0, composite, "POST"));
  EXPECT_EQ(commands[2], body_command(1, composite, "PATCH"));
  EXPECT_EQ(commands[3],
            body_command(2,
                         "/services/data/v65.0/composite/sobjects?ids=001000000000001AAA,"
                         "001000000000002&allOrNone=false",
                         "DELETE"));
  EXPECT_EQ(cli.runner->bodies_, (std::vector<std::string>{R"({"allOrNone":false})",
                                                           "{\"Name\":\"Caf\xc3\xa9\"}", "{}"}));
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path folder = cli.runner->body_files_[i].parent_path();
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    EXPECT_THAT(folder.filename().string(), ::testing::MatchesRegex("tideloom-rest-[^/]{6}"));
    EXPECT_EQ(cli.runner->folder_modes_[i], fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(folder));
  }
  for (const auto& environment : cli.runner->environments_) {
    EXPECT_EQ(environment, (process::EnvironmentVariables{{"FORCE_COLOR", "0"}}));
  }
  EXPECT_THAT(rest_body_folders(), ::testing::IsEmpty());
  const std::string log = cli.sink->text();
  EXPECT_THAT(
      log,
      HasSubstr(
          R"("command":"api request rest /services/data/v65.0/composite/sobjects?ids=<2 ids>&allOrNone=false")"));
  for (const std::string_view hidden : {"001000000000001AAA", "001000000000002", "allOrNone\\\":",
                                        "Caf", "9QB000000000001AAA", "body.json"}) {
    EXPECT_THAT(log, Not(HasSubstr(hidden))) << hidden;
  }
}

TEST(RestRequests, AGetOfATextTheOutputCannotProveReadsItsBytesFromAFile) {
  const PrivateTempFolder temp;
  FlagProbe probe;
  const std::string saved = "File saved to somewhere\n";
  // The CLI printed "[1, 2]" re-indented; the file holds it as the org sent it.
  const std::string reindented =
      "HTTP/1.1 200\ncontent-type: application/octetstream\ncontent-length: 6\n[\n  1,\n  2\n]\n";
  {
    RestCli cli{output(reindented), "[1, 2]", output(saved)};
    const auto& runner = cli.runner;
    const auto result = rest_get_request(cli.context, "dev", kRecordPath, probe);
    ASSERT_TRUE(result) << failure_text(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, Json("[1, 2]"));
    ASSERT_EQ(runner->commands_.size(), 2U);
    ASSERT_EQ(runner->reply_files_.size(), 1U);
    const fs::path file = runner->reply_files_[0];
    EXPECT_EQ(runner->commands_[1],
              (std::vector<std::string>{"/opt/sf/bin/sf", "api", "request", "rest",
                                        std::string{kRecordPath}, "--method", "GET", "--target-org",
                                        "dev", "--stream-to-file", file.native()}));
    EXPECT_EQ(file.parent_path().parent_path(), fs::temp_directory_path());
    EXPECT_THAT(file.parent_path().filename().string(),
                ::testing::MatchesRegex("tideloom-rest-[^/]{6}"));
    EXPECT_THAT(rest_body_folders(), ::testing::IsEmpty());
  }
  {
    // A text the printed reply proves exact costs no second run.
    RestCli cli{
        output(
            "HTTP/1.1 200\ncontent-type: application/octetstream\ncontent-length: 9\nnote: a\nb\n"),
        std::nullopt, output(saved)};
    const auto& runner = cli.runner;
    const auto result = rest_get_request(cli.context, "dev", kRecordPath, probe);
    ASSERT_TRUE(result) << failure_text(result);
    EXPECT_EQ(result->body, Json("note: a\nb"));
    EXPECT_EQ(runner->commands_.size(), 1U);
  }
  const std::string shown_path = fmt::format("on {}", kRecordPathShown);
  struct Case {
    std::string_view name;
    std::optional<std::string> file_bytes;
    process::ProcessOutput answer;
    std::string failure;
  };
  const Case cases[] = {
      {"the CLI fails", std::nullopt, output("", 1, "Error (1): socket hang up\n"),
       fmt::format("Salesforce REST request failed {} (Error (1): socket hang up). {}", shown_path,
                   kRestTail)},
      {"no file written", std::nullopt, output(saved),
       fmt::format("Salesforce REST request could not read its reply body {} (No such file or "
                   "directory (os error 2)). {}",
                   shown_path, kRestTail)},
      {"not UTF-8", "caf\xe9", output(saved),
       fmt::format("Salesforce REST request could not read its reply body {} (the reply is not "
                   "valid UTF-8). {}",
                   shown_path, kRestTail)},
      // The streamed run carries no status and exits 0 on an error reply, which must never
      // become the model text.
      {"an error reply streamed after the printed one",
       R"([{"message": "Server is temporarily unavailable", "errorCode": "SERVER_UNAVAILABLE"}])",
       output(saved),
       fmt::format("Salesforce REST request could not read its reply body {} (the streamed reply "
                   "does not match the printed one). {}",
                   shown_path, kRestTail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestCli cli{output(reindented), c.file_bytes, c.answer};
    EXPECT_EQ(failure_text(rest_get_request(cli.context, "dev", kRecordPath, probe)), c.failure);
    EXPECT_THAT(rest_body_folders(), ::testing::IsEmpty());
  }
  // A failed reply is never fetched again.
  RestCli failed{output("HTTP/1.1 404\ncontent-type: text/html\ncontent-length: 4\ngone\n"), "gone",
                 output(saved)};
  EXPECT_THAT(failure_text(rest_get_request(failed.context, "dev", kRecordPath, probe)),
              HasSubstr("failed with HTTP 404"));
  EXPECT_EQ(failed.runner->commands_.size(), 1U);
}

TEST(RestRequests, BadRequestsAreRefusedBeforeAnyProcessStarts) {
  RestCli cli{output("HTTP/1.1 200\n[]\n")};
  FlagProbe probe;
  const std::string unsupported =
      "Salesforce REST request failed: the request path is not supported.";
  const std::string id_count =
      "Salesforce REST request failed: a delete request carries from 1 to 200 record ids.";
  const std::string bad_id =
      "Salesforce REST request failed: a record id does not look like a Salesforce id.";
  const std::string good_id = "001000000000001AAA";
  const std::vector<std::string> too_many(201, good_id);
  struct Case {
    std::string_view name;
    std::function<std::expected<RestResponse, CliCommandError>()> run;
    std::string text;
  };
  const Case cases[] = {
      {"query string",
       [&] {
         return rest_get_request(cli.context, "dev", "/services/data/v65.0/query?q=x", probe);
       },
       unsupported},
      {"dot dot",
       [&] {
         return rest_post_request(cli.context, "dev", "/services/data/v65.0/../x", "{}", probe);
       },
       unsupported},
      {"percent",
       [&] {
         return rest_patch_request(cli.context, "dev", "/services/data/v65.0/a%20b", "{}", probe);
       },
       unsupported},
      {"blank",
       [&] { return rest_get_request(cli.context, "dev", "/services/data/v65.0/a b", probe); },
       unsupported},
      {"no ids", [&] { return rest_delete_records(cli.context, "dev", "65.0", {}, probe); },
       id_count},
      // The count is checked before the version and the ids.
      {"201 ids", [&] { return rest_delete_records(cli.context, "dev", "v6", too_many, probe); },
       id_count},
      {"version with v",
       [&] { return rest_delete_records(cli.context, "dev", "v65.0", {good_id}, probe); },
       unsupported},
      {"empty version",
       [&] { return rest_delete_records(cli.context, "dev", "", {good_id}, probe); }, unsupported},
      {"version with dots",
       [&] { return rest_delete_records(cli.context, "dev", "65..0", {good_id}, probe); },
       unsupported},
      {"short id",
       [&] {
         return rest_delete_records(cli.context, "dev", "65.0", {good_id, "0010"}, probe);
       },
       bad_id},
      {"id with a comma",
       [&] {
         return rest_delete_records(cli.context, "dev", "65.0", {"001000000000001,AA"}, probe);
       },
       bad_id},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(c.run()), c.text) << c.name;
  }
  EXPECT_TRUE(cli.runner->commands_.empty());
}

// Salesforce deletes up to 200 records in one request: a full chunk is sent whole.
TEST(RestRequests, ADeleteOfTwoHundredIdsIsOneRequest) {
  const PrivateTempFolder temp;
  RestCli cli{output("HTTP/1.1 200\ncontent-type: application/json\n[]\n")};
  FlagProbe probe;
  std::vector<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    ids.push_back(fmt::format("001{:015d}", i));
  }
  const auto result = rest_delete_records(cli.context, "dev", "65.0", ids, probe);
  ASSERT_TRUE(result) << failure_text(result);
  ASSERT_EQ(cli.runner->commands_.size(), 1U);
  const std::string& path = cli.runner->commands_[0].at(4);
  EXPECT_TRUE(path.starts_with("/services/data/v65.0/composite/sobjects?ids=001000000000000000,"))
      << path;
  EXPECT_EQ(std::ranges::count(path, ','), 199);
  EXPECT_TRUE(path.ends_with(",001000000000000199&allOrNone=false")) << path;
}

TEST(RestRequests, BodyFolderIsRemovedAfterAFailedRunToo) {
  const PrivateTempFolder temp;
  RestCli cli{output("", 1, std::string{kBeta} + "Error (1): Session expired or invalid\n")};
  FlagProbe probe;
  const auto result =
      rest_post_request(cli.context, "dev", "/services/data/v65.0/composite/sobjects", "{}", probe);
  EXPECT_THAT(failure_text(result), HasSubstr("(Error (1): Session expired or invalid)"));
  ASSERT_EQ(cli.runner->body_files_.size(), 1U);
  EXPECT_FALSE(fs::exists(cli.runner->body_files_[0].parent_path()));
  EXPECT_THAT(rest_body_folders(), ::testing::IsEmpty());
}

TEST(RestRequests, AnAnswerIsKeptWhenTheBodyFolderCannotBeRemoved) {
  std::vector<fs::path> left_behind;
  const RemoveBodyFolder failing_removal = [&](const fs::path& folder) {
    left_behind.push_back(folder);
    return std::make_error_code(std::errc::permission_denied);
  };
  FlagProbe probe;
  {
    RestCli cli{output("HTTP/1.1 204\n\n")};
    const auto result =
        rest_request(cli.context, "dev",
                     "/services/data/v65.0/sobjects/ExpressionSetVersion/"
                     "9QL000000000001AAA",
                     RestMethod::PATCH, R"({"IsActive":true})", probe, failing_removal);
    ASSERT_TRUE(result) << failure_text(result);
    EXPECT_EQ(result->status, 204);
    EXPECT_THAT(cli.sink->text(),
                HasSubstr("Salesforce REST request could not remove its request body file on "
                          "/services/data/v65.0/sobjects/ExpressionSetVersion/<id> (Permission "
                          "denied (os error 13)). Verify the selected Salesforce org is "
                          "authenticated and retry."));
  }
  {
    // A failed request reports its own failure and nothing about the folder.
    RestCli cli{output("HTTP/1.1 404\n[]\n", 1)};
    const auto result = rest_request(cli.context, "dev", "/services/data/v65.0/sobjects/X",
                                     RestMethod::PATCH, "{}", probe, failing_removal);
    EXPECT_THAT(failure_text(result), HasSubstr("failed with HTTP 404"));
    EXPECT_THAT(cli.sink->text(), Not(HasSubstr("could not remove")));
  }
  ASSERT_EQ(left_behind.size(), 2U);
  for (const fs::path& folder : left_behind) {
    fs::remove_all(folder);
  }
}

TEST(RestRequests, CancellationAndStartFailuresPassThroughUnchanged) {
  FlagProbe cancelled;
  cancelled.cancelled = true;
  RestCli cli{output("HTTP/1.1 200\n{}\n")};
  const auto before_start = rest_post_request(
      cli.context, "dev", "/services/data/v65.0/composite/sobjects", "{}", cancelled);
  ASSERT_FALSE(before_start);
  EXPECT_TRUE(before_start.error().is_cancelled());
  EXPECT_TRUE(cli.runner->commands_.empty());

  RestCli broken{process::ProcessResult{
      std::unexpected(process::CliRunError{process::CliRunError::ProcessFailure{
          "Could not start Salesforce CLI process: gone",
          std::make_error_code(std::errc::no_such_file_or_directory)}})}};
  FlagProbe probe;
  const auto not_started = rest_get_request(broken.context, "dev", kRecordPath, probe);
  ASSERT_FALSE(not_started);
  EXPECT_TRUE(std::holds_alternative<CliCommandError::Run>(not_started.error().value));
  EXPECT_EQ(failure_text(not_started), "Could not start Salesforce CLI process: gone");
}

// What no simulated org does: a CLI that hangs, prints garbage or dies half-way through.
TEST(RestRequests, BrokenCliRunsFailWithoutBeingReadAsAnswers) {
  const Json rules = Json::array({
      {{"words", {"api", "request", "rest"}},
       {"path", "/Hang$"},
       {"sleepMs", 60000},
       {"stdout", "HTTP/1.1 200\n{}\n"}},
      {{"words", {"api", "request", "rest"}},
       {"path", "/Garbage$"},
       {"stdout", "\x01\x02 not a reply\n"}},
      {{"words", {"api", "request", "rest"}},
       {"path", "/Dies$"},
       {"stdout", "HTTP/1.1 200\ncontent-type: application/json\n[{\"id\":"},
       {"stderr", "Error (1): socket hang up\n"},
       {"exitCode", 1}},
  });
  testing::FakeSfScenario scenario{{{"rules", rules}}};
  const auto gateway =
      std::make_shared<const CliGateway>(testing::fake_sf_program(), scenario.runner());
  FlagProbe probe;
  const std::string base = "/services/data/v65.0/sobjects/X/";
  // Only the hanging command is meant to outlive its limit. A loaded machine may not start the
  // CLI before that limit runs out; the run is then tried again with twice the limit, so that the
  // stopped run is one that had started.
  for (std::chrono::seconds limit{3};; limit *= 2) {
    const CatalogContext context{gateway, limit};
    EXPECT_EQ(failure_text(rest_patch_request(context, "dev", base + "Hang", "{}", probe)),
              "Salesforce REST request failed on /services/data/v65.0/sobjects/X/Hang (the "
              "command timed out). Verify the selected Salesforce org is authenticated and retry.");
    if (!scenario.calls().empty() || limit >= std::chrono::seconds{24}) {
      break;
    }
  }
  ASSERT_EQ(scenario.calls().size(), 1U);
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"Garbage", "Salesforce REST request failed without an HTTP status code on "
                  "/services/data/v65.0/sobjects/X/Garbage. Verify the selected Salesforce org is "
                  "authenticated and retry."},
      {"Dies", "Salesforce REST request failed on /services/data/v65.0/sobjects/X/Dies (Error "
               "(1): socket hang up). Verify the selected Salesforce org is authenticated and "
               "retry."},
  };
  const CatalogContext roomy{gateway, std::chrono::seconds{120}};
  for (const Case& c : cases) {
    EXPECT_EQ(
        failure_text(rest_patch_request(roomy, "dev", base + std::string{c.name}, "{}", probe)),
        c.text)
        << c.name;
  }
  EXPECT_EQ(scenario.calls().size(), 3U);
}

} // namespace
} // namespace quillmark::cli
