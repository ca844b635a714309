// The engine's own work of a product-bundle record transfer and of a target health check over an
// in-memory record port: 50 bundles of 200 records each (10,000 records), every read answered at
// once, so that what is measured is the deciding, the payloads and the report, not the CLI.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../core/tests/bundle_transfer/fake_record_port.h"
#include "bundle_transfer/bundle_record_transfer.h"
#include "bundle_transfer/target_health_check.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bench {
namespace {

using bundle_transfer::testing::describe_of;
using bundle_transfer::testing::FakeRecordPort;
using bundle_transfer::testing::reference_field;
using json::Json;

// Builds fifty bundle documents and the source rows they name, then times the record transfer and
// the target health check over a FakeRecordPort whose query answer serves those rows.
// make_transfer_bench_org writes each document to text and fills a map from object and match value
// to rows; prepare_transfer_bench_port gives both aliases describes and installs an answer that
// parses each query's object and IN values. Both benchmarks build a new port each iteration, so
// its recorded saves cover one run.
constexpr int kTransferBenchBundles = 50;
// With the bundle's own product and one price-book entry each: 1 + 66 + 66 + 67 = 200 records.
constexpr int kTransferBenchChildren = 66;

// Object and match value to the source rows a query by that value returns.
using TransferBenchRows = std::map<std::pair<std::string, std::string>, std::vector<Json>>;

struct TransferBenchOrg {
  bundle_transfer::BundleTransferRequest request;
  TransferBenchRows source_rows;
};

// Every source entry lies in the Retail price book with the Term selling model, as the document's
// entries do, and is keyed by the product's name.
void add_transfer_bench_entry(TransferBenchRows& rows, const std::string& product) {
  rows[{"PricebookEntry", product}].push_back(Json{{"Id", "s-e-" + product},
                                                   {"Product2", {{"Name", product}}},
                                                   {"Pricebook2", {{"Name", "Retail"}}},
                                                   {"ProductSellingModel", {{"Name", "Term"}}}});
}

// Each bundle gets its product row, 66 children with product, component and entry rows each, and
// an entry for the bundle itself; the document lists the same children, components and entries and
// is stored as text under the bundle's name.
TransferBenchOrg make_transfer_bench_org() {
  TransferBenchOrg org;
  org.request = {"src", "tgt", "Source", "Target", {}, "66.0"};
  for (int b = 0; b < kTransferBenchBundles; ++b) {
    const std::string bundle = fmt::format("Bundle-{:02}", b);
    revenue_documents::ProductBundleDocument document;
    org.source_rows[{"Product2", bundle}].push_back(
        Json{{"Id", "s-p-" + bundle}, {"Name", bundle}});
    for (int c = 0; c < kTransferBenchChildren; ++c) {
      const std::string child = fmt::format("B{:02}-Part-{:02}", b, c);
      document.child_products.push_back({child, std::nullopt, {}, false});
      document.components.push_back({revenue_documents::ChildProduct{child},
                                     std::nullopt,
                                     "Bundle",
                                     std::nullopt,
                                     std::nullopt,
                                     {}});
      document.price_book_entries.push_back({child, "Retail", "Term", std::nullopt, {}, false});
      org.source_rows[{"Product2", child}].push_back(Json{{"Id", "s-p-" + child}, {"Name", child}});
      // Components are keyed by the bundle name, so one query for the bundle returns all 66.
      org.source_rows[{"ProductRelatedComponent", bundle}].push_back(
          Json{{"Id", "s-c-" + child},
               {"ParentProduct", {{"Name", bundle}}},
               {"ChildProduct", {{"Name", child}}}});
      add_transfer_bench_entry(org.source_rows, child);
    }
    document.price_book_entries.push_back({bundle, "Retail", "Term", std::nullopt, {}, false});
    add_transfer_bench_entry(org.source_rows, bundle);
    org.request.documents.emplace(bundle,
                                  revenue_documents::write_product_bundle_document(document));
  }
  return org;
}

// The object after FROM and the values of the IN list, as the reads write them.
std::pair<std::string, std::vector<std::string>> transfer_bench_query(std::string_view soql) {
  const std::size_t from = soql.find(" FROM ") + 6;
  std::string object(soql.substr(from, soql.find(' ', from) - from));
  std::vector<std::string> values;
  const std::size_t in = soql.find(" IN (");
  if (in == std::string_view::npos) {
    return {std::move(object), values};
  }
  std::string_view list = soql.substr(in + 5, soql.rfind(')') - in - 5);
  while (!list.empty()) {
    const std::size_t close = list.find('\'', 1);
    values.emplace_back(list.substr(1, close - 1));
    // On the last value close + 3 runs one past the list, so min keeps remove_prefix within it and
    // the loop ends.
    list.remove_prefix(std::min(list.size(), close + 3));
  }
  return {std::move(object), values};
}

void prepare_transfer_bench_port(FakeRecordPort& port, const TransferBenchRows& source_rows) {
  // Both aliases first get a field-less describe of every bundle object; the two assignments after
  // the loop then replace whatever it set for these two names with describes carrying their
  // reference fields.
  for (const std::string alias : {"src", "tgt"}) {
    for (const bundle_transfer::BundleObject object : bundle_transfer::kBundleObjects) {
      const std::string name(bundle_transfer::bundle_object_api_name(object));
      port.describes[alias][name] = describe_of(name, {});
    }
    port.describes[alias]["ProductRelatedComponent"] =
        describe_of("ProductRelatedComponent",
                    {reference_field("ParentProductId", "ParentProduct"),
                     reference_field("ChildProductId", "ChildProduct"),
                     reference_field("ProductRelationshipTypeId", "ProductRelationshipType")});
    port.describes[alias]["PricebookEntry"] = describe_of(
        "PricebookEntry",
        {reference_field("Product2Id", "Product2"), reference_field("Pricebook2Id", "Pricebook2"),
         reference_field("ProductSellingModelId", "ProductSellingModel")});
  }
  // Captures the rows by reference, so they must outlive the port.
  port.query_answer = [&source_rows](std::string_view alias, std::string_view soql)
      -> std::expected<std::vector<Json>, record_port::RecordPortError> {
    auto [object, values] = transfer_bench_query(soql);
    std::vector<Json> rows;
    // The target answers fixed ids for the Bundle relationship type, the Term selling model and
    // the Retail book whatever values are asked, and no rows for every other object, so no bundle
    // record is found in the target.
    if (alias == "tgt") {
      if (object == "ProductRelationshipType") {
        rows.push_back(Json{{"Id", "rt-bundle"}, {"Name", "Bundle"}});
      } else if (object == "ProductSellingModel") {
        rows.push_back(Json{{"Id", "sm-term"}, {"Name", "Term"}});
      } else if (object == "Pricebook2") {
        rows.push_back(Json{{"Id", "pb-retail"}, {"Name", "Retail"}, {"IsStandard", false}});
      }
      return rows;
    }
    // The source answers each asked value from the map; unknown pairs add nothing.
    for (const std::string& value : values) {
      if (const auto found = source_rows.find({object, value}); found != source_rows.end()) {
        rows.insert(rows.end(), found->second.begin(), found->second.end());
      }
    }
    return rows;
  };
}

void BM_BundleRecordTransfer(benchmark::State& state) {
  const TransferBenchOrg org = make_transfer_bench_org();
  const bundle_transfer::testing::ScriptedProbe probe;
  std::size_t saves = 0;
  for (auto _ : state) {
    FakeRecordPort port;
    prepare_transfer_bench_port(port, org.source_rows);
    // The progress callback is ignored, so its cost is not measured.
    auto report = bundle_transfer::transfer_bundle_records(
        port, org.request, [](std::string_view) {}, probe);
    // One report entry per bundle, 50 in all; anything else stops the run.
    if (!report || report->size() != static_cast<std::size_t>(kTransferBenchBundles)) {
      state.SkipWithError("the transfer did not report every bundle");
      return;
    }
    saves = port.saves.size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["save_requests"] = static_cast<double>(saves);
}

void BM_TargetHealthCheck(benchmark::State& state) {
  const TransferBenchOrg org = make_transfer_bench_org();
  const bundle_transfer::testing::ScriptedProbe probe;
  for (auto _ : state) {
    FakeRecordPort port;
    prepare_transfer_bench_port(port, org.source_rows);
    // Builds the target fix plan; the progress callback with its two counts is ignored.
    auto plan = bundle_transfer::build_target_fix_plan(
        port, org.request, [](std::string_view, std::uint32_t, std::uint32_t) {}, probe);
    if (!plan) {
      state.SkipWithError("the health check failed");
      return;
    }
    benchmark::DoNotOptimize(plan);
  }
}

} // namespace

BENCHMARK(BM_BundleRecordTransfer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargetHealthCheck)->Unit(benchmark::kMillisecond);

} // namespace quillmark::bench
