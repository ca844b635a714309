// Tests of the bulk fill: the keys CSV, the upsert command and the reasons of failed rows.
#include <gtest/gtest.h>

#include "cli/rest.h"
#include "org_preparation/bulk_fill.h"
#include "preparation_test_support.h"

namespace quillmark::org_preparation {
namespace {

using cli::is_salesforce_id;
using cli::testing::canned_cli;
using cli::testing::FlagProbe;
using cli::testing::output;
using testing::read_file;
using testing::TemporaryFolder;
using testing::write_file;

// write_external_id_csv returns nullopt for an empty id list rather than a header-only file.
// Otherwise it writes a header of Id and the key field name, then one row per id. Each row pairs
// the id with its own text reversed, so "01t000000000001AAA" read backwards gives
// "AAA100000000000t10".
TEST(WriteExternalIdCsv, WritesEachIdWithItsReversedKey) {
  EXPECT_EQ(write_external_id_csv("TideloomExternalId__c", {}), std::nullopt);
  EXPECT_EQ(
      write_external_id_csv("TideloomExternalId__c", {"01t000000000001AAA", "01t000000000002AAB"}),
      "Id,TideloomExternalId__c\n"
      "01t000000000001AAA,AAA100000000000t10\n"
      "01t000000000002AAB,BAA200000000000t10\n");
  // The header and the data fields both pass through CSV quoting. The comma in the key name forces
  // quotes around it. The id a"b becomes "a""b", and its reverse b"a becomes "b""a".
  EXPECT_EQ(write_external_id_csv("Odd,Key", {"a\"b"}), "Id,\"Odd,Key\"\n\"a\"\"b\",\"b\"\"a\"\n");
}

// csv_field adds surrounding double quotes only when the value holds a comma, a double quote, a
// line feed or a carriage return, and it doubles any embedded quotes. The empty string stays empty
// and is not turned into "".
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"cr\r", "\"cr\r\""}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(csv_field(text), expected);
  }
}

// failed_row_reasons finds the sf__Error column by its header name, whether or not the header is
// quoted. It collects trimmed, non-blank reasons in first-seen order without repeats and keeps at
// most three distinct ones.
TEST(FailedRowReasons, ReadsTheErrorColumnOnce) {
  struct Case {
    std::string csv;
    std::vector<std::string> expected;
  };
  // A 250-character reason is cut to its first 200 characters followed by an ellipsis; cut_reason
  // builds that expected value.
  const std::string long_reason(250, 'x');
  std::string cut_reason(200, 'x');
  cut_reason.append("…");
  // The first case mixes CRLF and LF row ends, a quoted reason spanning a line break with doubled
  // quotes, and a trailing blank line, and its duplicate reason appears once. Without the error
  // column, or with empty input, the result is empty. A fourth distinct reason is dropped, while
  // blank lines and repeats do not use up one of the three places. A last row without a line feed
  // is still read. A short row lacking the column and a blank value are skipped, and " spaced " is
  // trimmed.
  const std::vector<Case> cases = {
      {"\"sf__Id\",\"sf__Error\",Id\r\n,DUPLICATE: dup,1\r\n,DUPLICATE: dup,2\n,\"BAD, "
       "\"\"quoted\"\"\n"
       "reason\",3\n\n",
       {"DUPLICATE: dup", "BAD, \"quoted\"\nreason"}},
      {"sf__Id,Id\n,1\n", {}},
      {"", {}},
      {"sf__Error\nA\nB\nC\nD\n", {"A", "B", "C"}},
      {"sf__Error\nA\n\nA\nB\nA\r\nC\nD", {"A", "B", "C"}},
      {"sf__Error\nA\nB", {"A", "B"}},
      {"sf__Error\n" + long_reason + "\n", {cut_reason}},
      {"Id,sf__Error\n1\n2,  \n3, spaced \n", {"spaced"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failed_row_reasons(c.csv), c.expected) << c.csv;
  }
}

// split_csv_line unquotes quoted fields, turns a doubled quote into one quote and keeps commas
// inside quotes. A trailing comma yields a final empty field, giving four fields here.
TEST(SplitCsvLine, KeepsTheLastEmptyField) {
  EXPECT_EQ(split_csv_line("a,\"b,c\",\"d\"\"e\","),
            (std::vector<std::string>{"a", "b,c", "d\"e", ""}));
}

// fill_failure_text always starts with the sentence naming the object. The detail is trimmed and
// appended after one space only when something is left, so a blank detail adds nothing.
TEST(FillFailureText, TrimsTheDetail) {
  EXPECT_EQ(fill_failure_text("Product2", "  "),
            "The external ID could not be filled in for Product2.");
  EXPECT_EQ(fill_failure_text("Product2", " Job failed. "),
            "The external ID could not be filled in for Product2. Job failed.");
}

// Two 18-character ids used as the records to key in the fill tests.
const std::vector<std::string> kIds = {"01t000000000001AAA", "01t000000000002AAA"};

// Each object's ids become one keys CSV named <object>-keys.csv in the work folder, upserted by a
// single bulk command run from that folder and matched on Id. A status 0 answer gives a Keyed
// outcome carrying the number of ids.
TEST(FillExternalIds, UpsertsOneCsvPerObject) {
  TemporaryFolder folder;
  auto cli = canned_cli(R"({"status":0,"result":{"jobInfo":{"id":"750000000000001AAA"}}})");
  FlagProbe probe;
  // The work folder does not exist before the call, so fill_external_ids has to create it before
  // writing the keys CSV.
  const std::filesystem::path work = folder.path() / "work";
  const FillOutcome outcome =
      fill_external_ids({cli.context.gateway, std::chrono::seconds{120}, std::chrono::seconds{660}},
                        "dev", "Product2", "TideloomExternalId__c", kIds, work, probe);
  ASSERT_TRUE(std::holds_alternative<FillOutcome::Keyed>(outcome.value));
  EXPECT_EQ(std::get<FillOutcome::Keyed>(outcome.value).count, 2U);
  const auto runs = cli.runner->runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].working_directory, work);
  EXPECT_EQ(runs[0].command,
            (std::vector<std::string>{"/opt/sf/bin/sf", "data", "upsert", "bulk", "--sobject",
                                      "Product2", "--external-id", "Id", "--file",
                                      (work / "Product2-keys.csv").string(), "--line-ending", "LF",
                                      "--column-delimiter", "COMMA", "--wait", "10", "--target-org",
                                      "dev", "--json"}));
  // The file on disk equals write_external_id_csv's output byte for byte, so the upsert reads
  // exactly the format that writer produces.
  EXPECT_EQ(read_file(work / "Product2-keys.csv"),
            *write_external_id_csv("TideloomExternalId__c", kIds));
}

// Returns the text of a Failed outcome, or a marker for any other outcome, so that a wrong kind of
// outcome shows up in the assertion message.
std::string failure_text(const FillOutcome& outcome) {
  if (const auto* failed = std::get_if<FillOutcome::Failed>(&outcome.value)) {
    return failed->text;
  }
  return "<not failed>";
}

// A failed upsert answer carrying a job id leads to a second command, bulk results for that job.
// The distinct reasons from the job's failed-records file are then appended after the CLI message.
TEST(FillExternalIds, ReportsWhyABulkJobFailed) {
  struct Case {
    std::string name;
    std::string answer;
    std::int32_t exit_code;
    // Written as the failed-records file of job 750000000000001AAA when set.
    std::optional<std::string> failed_records;
    std::string expected;
    // The number of CLI commands expected: 2 when the results command is issued, 1 otherwise.
    std::size_t runs;
  };
  const std::string job_answer =
      R"({"status":1,"message":"Job failed.","data":{"jobId":"750000000000001AAA"}})";
  // In the "status 0 but exit code 1" case, a nonzero exit code counts as failure even though the
  // JSON reports success. The fallback detail is used, and with no job id no results command
  // follows.
  const std::vector<Case> cases = {
      {"reasons, each once", job_answer, 1,
       "\"sf__Id\",\"sf__Error\"\n,FIELD_INTEGRITY: one\n,FIELD_INTEGRITY: one\n,DUPLICATE: two\n",
       "The external ID could not be filled in for Product2. Job failed. FIELD_INTEGRITY: one "
       "DUPLICATE: two",
       2},
      {"no error column", job_answer, 1, "sf__Id\n1\n",
       "The external ID could not be filled in for Product2. Job failed.", 2},
      {"no failed-records file", job_answer, 1, std::nullopt,
       "The external ID could not be filled in for Product2. Job failed.", 2},
      {"status 0 but exit code 1", R"({"status":0,"result":{}})", 1, std::nullopt,
       "The external ID could not be filled in for Product2. the bulk job did not complete", 1},
      // A job id that is no Salesforce id never reaches a command line or a file name.
      {"job id of another shape",
       R"({"status":1,"message":"Job failed.","data":{"jobId":"../../etc/passwd"}})", 1,
       std::nullopt, "The external ID could not be filled in for Product2. Job failed.", 1},
      {"job id with a flag", R"({"status":1,"message":"Job failed.","data":{"jobId":"--help"}})", 1,
       std::nullopt, "The external ID could not be filled in for Product2. Job failed.", 1},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    // The failed-records file is named after the job id and placed in the work folder, which here
    // is the temporary folder itself.
    if (c.failed_records) {
      write_file(folder.path() / "750000000000001AAA-failed-records.csv", *c.failed_records);
    }
    // The canned answers are served in order: the upsert answer first, then an empty success for
    // the results command.
    auto cli = canned_cli(std::vector<process::ProcessResult>{
        output(c.answer, c.exit_code), output(R"({"status":0,"result":{}})")});
    FlagProbe probe;
    const FillOutcome outcome = fill_external_ids(
        {cli.context.gateway, std::chrono::seconds{120}, std::chrono::seconds{660}}, "dev",
        "Product2", "TideloomExternalId__c", kIds, folder.path(), probe);
    EXPECT_EQ(failure_text(outcome), c.expected) << c.name;
    const auto runs = cli.runner->runs();
    ASSERT_EQ(runs.size(), c.runs) << c.name;
    // The results command is issued only for a job id that passes is_salesforce_id, and it carries
    // that id unchanged.
    if (c.runs == 2) {
      EXPECT_EQ(runs[1].command,
                (std::vector<std::string>{"/opt/sf/bin/sf", "data", "bulk", "results", "--job-id",
                                          "750000000000001AAA", "--target-org", "dev", "--json"}));
    }
  }
}

// An empty id list returns NothingToFill before any command runs and before the work folder is
// created.
TEST(FillExternalIds, NothingToFillTouchesNothing) {
  TemporaryFolder folder;
  auto cli = canned_cli(R"({"status":0})");
  FlagProbe probe;
  const FillOutcome outcome = fill_external_ids(
      {cli.context.gateway, std::chrono::seconds{120}, std::chrono::seconds{660}}, "dev",
      "Product2", "TideloomExternalId__c", {}, folder.path() / "never", probe);
  EXPECT_TRUE(std::holds_alternative<FillOutcome::NothingToFill>(outcome.value));
  EXPECT_TRUE(cli.runner->runs().empty());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "never"));
}

// is_salesforce_id accepts only 15 or 18 characters that are all letters or digits. A 14-character
// id, a slash and the empty string are all rejected.
TEST(IsSalesforceId, AcceptsOnlyFifteenOrEighteenLettersAndDigits) {
  EXPECT_TRUE(is_salesforce_id("750000000000001"));
  EXPECT_TRUE(is_salesforce_id("750000000000001AAA"));
  EXPECT_FALSE(is_salesforce_id("75000000000001"));
  EXPECT_FALSE(is_salesforce_id("750000000000001AA/"));
  EXPECT_FALSE(is_salesforce_id(""));
}

} // namespace
} // namespace quillmark::org_preparation
