// Dependency auto-selection against the fake sf program: the Tooling queries it builds, chunking
// and halving, the mapping of rows to keys, and how failures and cancellations end it.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/gateway.h"
#include "cli_test_support.h"
#include "dependency/dependency_auto_selection.h"
#include "dependency/dependency_resolver.h"
#include "progress/progress_reporter.h"
#include "test_documents.h"
#include "text/utf8.h"

namespace quillmark::dependency {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::ordered_json;
using testing::key;

// Every discovery and direct query in this file runs against this one org name.
constexpr std::string_view kOrg = "src@quillmark.invalid";

// totalSize defaults to the record count. Passing a larger total, such as 2000, makes an answer
// look capped without listing that many rows.
Json tooling_answer(const Json& records, std::optional<int> total = std::nullopt) {
  return {{"status", 0},
          {"result",
           {{"totalSize", total.value_or(static_cast<int>(records.size()))},
            {"done", true},
            {"records", records}}}};
}

// Answers sf data query calls whose query text matches the pattern.
Json query_rule(std::string_view pattern, const Json& answer) {
  return {{"words", {"data", "query"}}, {"query", pattern}, {"stdout", answer}};
}

// Answers the metadata listing for one type. The listing maps each selected name to the id that
// seeds the dependency queries.
Json listing_rule(std::string_view type, const Json& answer) {
  return {{"words", {"org", "list", "metadata"}},
          {"flags", {{"--metadata-type", type}}},
          {"stdout", answer}};
}

// A failed CLI answer: status and exit code are 1, and the message should appear in the reason
// that disables the run.
Json refusal(std::string_view message) {
  return {{"status", 1}, {"name", "QueryRefused"}, {"message", message}, {"exitCode", 1}};
}

// Builds "01p", then the index zero-padded to 12 digits, then "AAA", which is 18 characters; index
// 7 gives "01p000000000007AAA". The queries quote only the first 15 characters, hence substr(0,
// 15) wherever a test matches a query.
std::string class_id(std::size_t index) {
  return fmt::format("01p{:012}AAA", index);
}

// The names C0, C1 and so on match class_listing, so each key resolves to class_id of the same
// index.
std::vector<metadata_types::ComponentKey> classes(std::size_t count) {
  std::vector<metadata_types::ComponentKey> keys;
  for (std::size_t i = 0; i < count; ++i) {
    keys.push_back({MetadataType::ApexClass, fmt::format("C{}", i)});
  }
  return keys;
}

Json class_listing(std::size_t count) {
  Json entries = Json::array();
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back({{"id", class_id(i)}, {"fullName", fmt::format("C{}", i)}});
  }
  return {{"status", 0}, {"result", entries}};
}

// Reports can arrive from several chunk workers at once, so both recording and reading take the
// lock.
class RecordingSink final : public progress::ProgressSink {
 public:
  void report(progress::ProgressEvent event) override {
    const std::scoped_lock lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Returns the messages of one stage in the order they arrived.
  std::vector<std::string> messages(progress::ProgressStage stage) const {
    const std::scoped_lock lock(mutex_);
    std::vector<std::string> texts;
    for (const progress::ProgressEvent& event : events_) {
      if (event.stage == stage) {
        texts.push_back(event.message);
      }
    }
    return texts;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<progress::ProgressEvent> events_;
};

// One resolution against a fake sf scenario.
class Resolution {
 public:
  // Connects the gateway to the fake sf program through the scenario's runner, sets the command
  // timeout, and attaches a reporter with operation id 1 that writes into sink.
  explicit Resolution(std::vector<Json> rules)
      : scenario_(Json{{"rules", Json(std::move(rules))}}) {
    gateway_ = std::make_shared<const cli::CliGateway>(cli::testing::fake_sf_program(),
                                                       scenario_.runner());
    context.cli = {gateway_, kDependencyCommandTimeout};
    auto reporter = std::make_shared<progress::ProgressReporter>(sink);
    reporter->set_operation_id(1);
    with_dependency_progress(context, reporter);
  }

  std::expected<domain::DependencyDiscovery, process::CliRunError>
  discover(const std::vector<metadata_types::ComponentKey>& selection) {
    const cli::testing::FlagProbe probe;
    return discover_dependencies(context, kOrg, selection, probe);
  }

  // The --query texts of the calls whose query matches `table`, in no particular order.
  std::vector<std::string> queries(std::string_view table) const {
    std::vector<std::string> texts;
    for (const std::vector<std::string>& call : scenario_.calls()) {
      // The bound check on flag + 1 keeps a trailing "--query" with no value from being read past
      // the end.
      const auto flag = std::find(call.begin(), call.end(), "--query");
      if (flag != call.end() && flag + 1 != call.end() &&
          (flag + 1)->find(table) != std::string::npos) {
        texts.push_back(*(flag + 1));
      }
    }
    return texts;
  }

  std::vector<std::vector<std::string>> calls() const { return scenario_.calls(); }
  std::shared_ptr<const cli::CliGateway> gateway() const { return gateway_; }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  DependencyQueryContext context;

 private:
  cli::testing::FakeSfScenario scenario_;
  std::shared_ptr<const cli::CliGateway> gateway_;
};

// Each quoted id adds two quote characters, so "IN ('a', 'b')" has four and counts as 2. Sorting
// removes the dependence on the order the parallel chunks ran in.
std::vector<std::size_t> sorted_id_counts(const std::vector<std::string>& queries) {
  std::vector<std::size_t> counts;
  for (const std::string& query : queries) {
    counts.push_back(static_cast<std::size_t>(std::count(query.begin(), query.end(), '\'')) / 2);
  }
  std::sort(counts.begin(), counts.end());
  return counts;
}

// std::get throws if the outcome is Disabled, so the tests check disabled_reason or the result
// first when that could happen.
const domain::DependencyDiscovery::Found& found_of(const domain::DependencyDiscovery& discovery) {
  return std::get<domain::DependencyDiscovery::Found>(discovery.outcome);
}

// "(found)" stands in for a Found outcome, so a failing assertion prints either the real reason or
// this marker.
std::string disabled_reason(const domain::DependencyDiscovery& discovery) {
  const auto* disabled = std::get_if<domain::DependencyDiscovery::Disabled>(&discovery.outcome);
  return disabled == nullptr ? "(found)" : disabled->reason;
}

// Each value is single-quoted and joined with ", ". A value containing a quote or a trailing
// backslash is not quotable.
TEST(DependencyQueries, QuoteValuesIntoTheKindsSoql) {
  EXPECT_EQ(dependency_query_text(DependencyQueryKind::EntitiesByName, {"a", "b"}),
            "SELECT DurableId, QualifiedApiName FROM EntityDefinition WHERE QualifiedApiName IN "
            "('a', 'b')");
  EXPECT_FALSE(is_quotable_soql_value("Bad'Name"));
  EXPECT_FALSE(is_quotable_soql_value("Bad\\"));
  EXPECT_TRUE(is_quotable_soql_value("Invoice__c"));
}

// An empty selection gives an empty Found outcome without running a single CLI call, not even the
// listing.
TEST(DependencyAutoSelection, AnEmptySelectionRunsNothing) {
  Resolution resolution(std::vector<Json>{});
  const auto discovery = resolution.discover({});
  ASSERT_TRUE(discovery);
  EXPECT_EQ(*discovery, domain::DependencyDiscovery{domain::DependencyDiscovery::Found{}});
  EXPECT_THAT(resolution.calls(), IsEmpty());
}

// 450 ids split into chunks of 200, 200 and 50, each with its own progress message. Resolving ids
// then reports a single chunk.
TEST(DependencyAutoSelection, ChunksSeedIdsTwoHundredToAQuery) {
  Resolution resolution(
      {listing_rule("ApexClass", class_listing(450)),
       query_rule("FROM MetadataComponentDependency", tooling_answer(Json::array()))});
  const auto discovery = resolution.discover(classes(450));
  ASSERT_TRUE(discovery);
  EXPECT_EQ(disabled_reason(*discovery), "(found)");
  EXPECT_THAT(sorted_id_counts(resolution.queries("MetadataComponentDependency")),
              ElementsAre(50, 200, 200));
  EXPECT_THAT(resolution.sink->messages(progress::ProgressStage::QueryingDependencies),
              ElementsAre("Querying dependencies (chunk 1 of 3)…",
                          "Querying dependencies (chunk 2 of 3)…",
                          "Querying dependencies (chunk 3 of 3)…"));
  EXPECT_THAT(resolution.sink->messages(progress::ProgressStage::ResolvingDependencyIds),
              ElementsAre("Resolving dependency identities (chunk 1 of 1)…"));
}

// The first answer reports 2000 rows, the cap, so that chunk of 200 is split into two halves of
// 100, and later answers of 1999 stay under the cap. The progress total grows from 1 to 3 after
// the split.
TEST(DependencyAutoSelection, HalvesAChunkThatHitsTheRowCap) {
  Json capped = {{"words", {"data", "query"}},
                 {"query", "FROM MetadataComponentDependency"},
                 {"answers",
                  {{{"stdout", tooling_answer(Json::array(), 2000)}},
                   {{"stdout", tooling_answer(Json::array(), 1999)}}}}};
  Resolution resolution({listing_rule("ApexClass", class_listing(200)), capped});
  const auto discovery = resolution.discover(classes(200));
  ASSERT_TRUE(discovery);
  EXPECT_THAT(found_of(*discovery).warnings, IsEmpty());
  EXPECT_THAT(sorted_id_counts(resolution.queries("MetadataComponentDependency")),
              ElementsAre(100, 100, 200));
  EXPECT_THAT(resolution.sink->messages(progress::ProgressStage::QueryingDependencies),
              ElementsAre("Querying dependencies (chunk 1 of 1)…",
                          "Querying dependencies (chunk 2 of 3)…",
                          "Querying dependencies (chunk 3 of 3)…"));
}

// The first rule matches a query that holds both C0's and C199's ids, so only the full 200-id
// chunk gets the capped answer. After the split, each half matches only the rule for its own end
// id.
TEST(DependencyAutoSelection, ReadsTheFirstHalfOfASplitChunkFirst) {
  // Both halves answer a row for one pair under different names; the first row read wins, so
  // the name kept tells which half was read first.
  const auto quoted = [](std::size_t index) {
    return fmt::format("'{}'", class_id(index).substr(0, 15));
  };
  const auto answer_naming = [](std::string_view name) {
    return tooling_answer(Json::array({{{"MetadataComponentId", class_id(0)},
                                        {"RefMetadataComponentId", "01p999999999999AAA"},
                                        {"RefMetadataComponentType", "ApexClass"},
                                        {"RefMetadataComponentName", name}}}));
  };
  Resolution resolution({listing_rule("ApexClass", class_listing(200)),
                         query_rule(fmt::format("{}.*{}", quoted(0), quoted(199)),
                                    tooling_answer(Json::array(), 2000)),
                         query_rule(quoted(0), answer_naming("FirstHalf")),
                         query_rule(quoted(199), answer_naming("SecondHalf"))});
  const auto discovery = resolution.discover(classes(200));
  ASSERT_TRUE(discovery);
  ASSERT_EQ(disabled_reason(*discovery), "(found)");
  EXPECT_EQ(found_of(*discovery).dependencies.at(key("ApexClass", "C0")),
            std::set<metadata_types::ComponentKey>{key("ApexClass", "FirstHalf")});
}

TEST(DependencyQueries, TakeTotalSizeOnlyWhenItIsANonNegativeInteger) {
  struct Case {
    Json total;
    std::uint64_t expected;
  };
  // A total of 2000 is used as given. Negative, fractional, string or null totals fall back to the
  // three records actually returned.
  const Case cases[] = {{2000, 2000}, {-1, 3}, {-2000, 3}, {2000.5, 3}, {"2000", 3}, {nullptr, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total.dump());
    const Json records = Json::array({Json::object(), Json::object(), Json::object()});
    Resolution resolution(std::vector<Json>{
        query_rule("FROM MetadataComponentDependency",
                   {{"status", 0}, {"result", {{"totalSize", c.total}, {"records", records}}}})});
    const cli::testing::FlagProbe probe;
    const auto result = run_tooling_query(
        resolution.context, kOrg,
        dependency_query_text(DependencyQueryKind::Dependencies, {"01p000000000000"}), probe);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->records.size(), 3u);
    EXPECT_EQ(result->total_size, c.expected);
  }
}

// One component cannot be split any further. Its capped answer produces a warning, and the rows
// already returned are kept.
TEST(DependencyAutoSelection, WarnsWhenOneComponentHitsTheRowCapAndKeepsItsRows) {
  const Json row = {{"MetadataComponentId", class_id(0)},
                    {"RefMetadataComponentId", "01p999999999999AAA"},
                    {"RefMetadataComponentType", "ApexClass"},
                    {"RefMetadataComponentName", "Helper"}};
  Resolution resolution(
      {listing_rule("ApexClass", class_listing(1)),
       query_rule("FROM MetadataComponentDependency", tooling_answer(Json::array({row}), 2000))});
  const auto discovery = resolution.discover(classes(1));
  ASSERT_TRUE(discovery);
  const auto& found = found_of(*discovery);
  EXPECT_THAT(found.warnings, ElementsAre("Dependency list for C0 may be incomplete: the API "
                                          "returned the 2000-row cap."));
  EXPECT_EQ(found.dependencies.at(key("ApexClass", "C0")),
            std::set<metadata_types::ComponentKey>{key("ApexClass", "Helper")});
}

TEST(DependencyAutoSelection, MapsReferencesToKeysAndUnresolvedEntries) {
  const auto reference = [](std::string_view id, std::string_view type, std::string_view name,
                            Json namespace_prefix = nullptr) {
    return Json{{"MetadataComponentId", "01p000000000001AAA"},
                {"MetadataComponentType", "ApexClass"},
                {"MetadataComponentName", "InvoiceService"},
                {"RefMetadataComponentId", id},
                {"RefMetadataComponentType", type},
                {"RefMetadataComponentName", name},
                {"RefMetadataComponentNamespace", namespace_prefix}};
  };
  // Customer and Region are custom fields, and "Region again" shares Region's first 15 characters.
  // Invoice is the object and My_Flow a valid flow, while My-Flow is an invalid name. ns__Flow is
  // namespaced, InvoiceService refers to the class itself, Managed has a namespace, and Sales is a
  // Report.
  const Json rows = Json::array({
      reference("00N000000000001AAA", "CustomField", "Customer"),
      reference("00N000000000002AAA", "CustomField", "Region"),
      reference("00N000000000002", "CustomField", "Region again"),
      reference("01I000000000001AAA", "CustomObject", "Invoice"),
      reference("300000000000001AAA", "Flow", "My_Flow"),
      reference("300000000000002AAA", "Flow", "My-Flow"),
      reference("300000000000003AAA", "Flow", "ns__Flow"),
      reference("066000000000001AAA", "ApexPage", "InvoicePage"),
      reference("01p000000000001AAA", "ApexClass", "InvoiceService"),
      reference("01p000000000009AAA", "ApexClass", "Managed", "ns"),
      reference("0Af000000000001AAA", "Report", "Sales"),
  });
  // Customer__c is matched through the selected field's object, Invoice__c, and that object's
  // fields. Region is unknown, so it is looked up by Id, which gives its object id, and that id is
  // then looked up to find Line__c.
  Resolution resolution(
      {listing_rule("ApexClass",
                    {{"status", 0},
                     {"result", {{{"id", "01p000000000001AAA"}, {"fullName", "InvoiceService"}}}}}),
       query_rule("FROM EntityDefinition WHERE QualifiedApiName",
                  tooling_answer(
                      {{{"DurableId", "01I000000000001AAA"}, {"QualifiedApiName", "Invoice__c"}}})),
       query_rule("FROM CustomField WHERE TableEnumOrId",
                  tooling_answer({{{"Id", "00N000000000001AAA"},
                                   {"DeveloperName", "Customer"},
                                   {"TableEnumOrId", "01I000000000001AAA"},
                                   {"NamespacePrefix", nullptr}}})),
       query_rule("FROM MetadataComponentDependency", tooling_answer(rows)),
       query_rule("FROM CustomField WHERE Id",
                  tooling_answer({{{"Id", "00N000000000002AAA"},
                                   {"DeveloperName", "Region"},
                                   {"TableEnumOrId", "01I000000000002AAA"}}})),
       query_rule("FROM EntityDefinition WHERE DurableId",
                  tooling_answer(
                      {{{"DurableId", "01I000000000002AAA"}, {"QualifiedApiName", "Line__c"}}}))});
  const auto discovery = resolution.discover(
      {key("ApexClass", "InvoiceService"), key("CustomField", "Invoice__c.Customer__c")});
  ASSERT_TRUE(discovery);
  ASSERT_EQ(disabled_reason(*discovery), "(found)");
  const auto& found = found_of(*discovery);
  // Field names gain "__c" after their object, as Invoice__c.Customer__c and Line__c.Region__c
  // show. The self-reference, namespaced and managed entries and the Report are left out, and the
  // two Region rows collapse into one key.
  EXPECT_EQ(found.dependencies.at(key("ApexClass", "InvoiceService")),
            (std::set<metadata_types::ComponentKey>{
                key("CustomField", "Invoice__c.Customer__c"),
                key("CustomField", "Line__c.Region__c"), key("CustomObject", "Invoice__c"),
                key("ApexPage", "InvoicePage"), key("Flow", "My_Flow")}));
  // Only the flow with an invalid name becomes an unresolved entry for the user. The other skipped
  // rows leave no entry at all.
  EXPECT_THAT(found.unresolved.at(key("ApexClass", "InvoiceService")),
              ElementsAre(domain::UnresolvedDependency{
                  "Flow My-Flow", "Flow My-Flow: could not be matched automatically; make sure "
                                  "it exists in the target org or select it manually."}));
  // Ids are quoted truncated to 15 characters. Only Region's id, which no earlier lookup
  // explained, is queried by Id.
  EXPECT_THAT(resolution.queries("QualifiedApiName IN"),
              ElementsAre("SELECT DurableId, QualifiedApiName FROM EntityDefinition WHERE "
                          "QualifiedApiName IN ('Invoice__c')"));
  EXPECT_THAT(resolution.queries("TableEnumOrId IN"),
              ElementsAre("SELECT Id, DeveloperName, TableEnumOrId, NamespacePrefix FROM "
                          "CustomField WHERE TableEnumOrId IN ('01I000000000001')"));
  EXPECT_THAT(resolution.queries("WHERE Id IN"), ElementsAre(HasSubstr("('00N000000000002')")));
}

// 25 flows with hyphenated names cannot be matched.
TEST(DependencyAutoSelection, KeepsTwentyUnresolvedEntriesAndCountsTheRest) {
  Json rows = Json::array();
  for (int i = 0; i < 25; ++i) {
    rows.push_back({{"MetadataComponentId", class_id(0)},
                    {"RefMetadataComponentId", fmt::format("30000000000{:04}", i)},
                    {"RefMetadataComponentType", "Flow"},
                    {"RefMetadataComponentName", fmt::format("Flow-{}", i)}});
  }
  Resolution resolution({listing_rule("ApexClass", class_listing(1)),
                         query_rule("FROM MetadataComponentDependency", tooling_answer(rows))});
  const auto discovery = resolution.discover(classes(1));
  ASSERT_TRUE(discovery);
  const auto& entries = found_of(*discovery).unresolved.at(key("ApexClass", "C0"));
  // Twenty entries are kept, and a twenty-first with an empty name summarises the remaining 25 −
  // 20 = 5.
  ASSERT_EQ(entries.size(), 21u);
  EXPECT_EQ(entries.back(), (domain::UnresolvedDependency{"", "... and 5 more"}));
}

// The name containing a quote is warned and left out of the query, while Invoice__c is still
// queried on its own.
TEST(DependencyAutoSelection, AValueThatCannotBeQuotedIsWarnedAndNotQueried) {
  Resolution resolution(
      std::vector<Json>{query_rule("FROM EntityDefinition", tooling_answer(Json::array()))});
  const auto discovery =
      resolution.discover({key("CustomObject", "Bad'Name"), key("CustomObject", "Invoice__c")});
  ASSERT_TRUE(discovery);
  EXPECT_THAT(found_of(*discovery).warnings,
              ElementsAre("'Bad'Name' cannot be written into a dependency query; its "
                          "dependencies were not queried."));
  EXPECT_THAT(resolution.queries("EntityDefinition"),
              ElementsAre("SELECT DurableId, QualifiedApiName FROM EntityDefinition WHERE "
                          "QualifiedApiName IN ('Invoice__c')"));
}

// Each malformed answer disables auto-selection instead of failing the discovery. The reason is
// the command's complaint followed by kHint.
TEST(DependencyAutoSelection, InvalidAnswersDisableItWithTheirTexts) {
  constexpr std::string_view kHint =
      ". Verify the selected Salesforce org is authenticated and retry the comparison.";
  struct Case {
    std::string_view name;
    Json rule;
    std::vector<metadata_types::ComponentKey> selection;
    std::string reason;
  };
  const Case cases[] = {
      {"listing result not an array",
       listing_rule("ApexClass", {{"status", 0}, {"result", Json::object()}}),
       {key("ApexClass", "A")},
       fmt::format("Salesforce CLI dependency listing command returned an invalid response: "
                   "result is missing or is not an array of metadata entries{}",
                   kHint)},
      {"query result not an object",
       query_rule("EntityDefinition", {{"status", 0}, {"result", Json::array()}}),
       {key("CustomObject", "A__c")},
       fmt::format("Salesforce CLI dependency query command returned an invalid response: result "
                   "is missing or is not an object{}",
                   kHint)},
      {"records not an array",
       query_rule("EntityDefinition", {{"status", 0}, {"result", {{"totalSize", 0}}}}),
       {key("CustomObject", "A__c")},
       fmt::format("Salesforce CLI dependency query command returned an invalid response: "
                   "result.records is missing or is not an array{}",
                   kHint)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resolution resolution(std::vector<Json>{c.rule});
    const auto discovery = resolution.discover(c.selection);
    ASSERT_TRUE(discovery);
    EXPECT_EQ(disabled_reason(*discovery), "Dependency auto-selection is disabled: " + c.reason);
  }
}

// 800 classes make four chunks of 200. The chunk holding C0 sleeps for 5000 ms, and the chunk
// holding C400 is refused. These two rules come before the general query rule so that they answer
// those chunks.
TEST(DependencyAutoSelection, ARefusedChunkWinsOverTheChunksItStopped) {
  // Four chunks run at once; the first is still running when the third is refused, so the
  // first ends cancelled, and that must not hide the refusal.
  Resolution resolution(
      {listing_rule("ApexClass", class_listing(800)),
       {{"words", {"data", "query"}},
        {"query", class_id(0).substr(0, 15)},
        {"sleepMs", 5000},
        {"stdout", tooling_answer(Json::array())}},
       query_rule(class_id(400).substr(0, 15), refusal("chunk three refused")),
       query_rule("FROM MetadataComponentDependency", tooling_answer(Json::array()))});
  const auto discovery = resolution.discover(classes(800));
  ASSERT_TRUE(discovery);
  EXPECT_THAT(disabled_reason(*discovery),
              ::testing::StartsWith("Dependency auto-selection is disabled: Salesforce CLI "
                                    "dependency query command failed"));
  EXPECT_THAT(disabled_reason(*discovery), HasSubstr("chunk three refused"));
}

// 3000 copies of a two-byte character make a 3000-character message. The reason keeps its prefix
// plus 2048 characters, counted as scalar values, and ends on a whole character.
TEST(DependencyAutoSelection, CutsTheDisabledReasonToItsFirst2048Characters) {
  std::string message;
  for (int i = 0; i < 3000; ++i) {
    message += "\xC3\xA9";
  }
  const Json refused_listing = {
      {"words", {"org", "list", "metadata"}}, {"stdout", refusal(message)}, {"exitCode", 1}};
  Resolution resolution(std::vector<Json>{refused_listing});
  const auto discovery = resolution.discover({key("ApexClass", "A")});
  ASSERT_TRUE(discovery);
  const std::string reason = disabled_reason(*discovery);
  EXPECT_EQ(text::count_scalar_values(reason),
            std::string_view("Dependency auto-selection is disabled: ").size() + 2048);
  EXPECT_TRUE(reason.ends_with("\xC3\xA9"));
}

// The probe is cancelled before the start, so no CLI call runs. discover_dependencies returns the
// query cancellation as its error.
TEST(DependencyAutoSelection, ACancelledRunIsReturnedAsTheWorkflowsCancellation) {
  Resolution resolution(std::vector<Json>{listing_rule("ApexClass", class_listing(1))});
  cli::testing::FlagProbe cancelled;
  cancelled.cancelled = true;
  const auto discovery = discover_dependencies(resolution.context, kOrg, classes(1), cancelled);
  ASSERT_FALSE(discovery);
  EXPECT_EQ(process::cli_run_error_text(discovery.error()),
            "Salesforce dependency query was cancelled");
  // The resolver turns the same cancellation into a Cancelled workflow error, with the org name as
  // its detail.
  const auto resolver = make_dependency_resolver(resolution.gateway(), nullptr);
  const auto port = resolver(kOrg, classes(1), cancelled);
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().kind, app_ports::WorkflowErrorKind::Cancelled);
  EXPECT_EQ(app_ports::workflow_error_text(port.error()),
            "Salesforce field workflow was cancelled");
  EXPECT_EQ(port.error().detail, std::string(kOrg));
  EXPECT_THAT(resolution.calls(), IsEmpty());
}

} // namespace
} // namespace quillmark::dependency
