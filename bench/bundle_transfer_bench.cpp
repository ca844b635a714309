// Engine time of a product-bundle record transfer and of a target health check: 50 bundles of
// 200 records each (10,000 records: the bundle's product, 99 child products, a group and 99
// components), over the scripted record port of the transfer's unit tests. The port answers each
// query from a cache filled by an untimed first run, so the time is the transfer's own work:
// building the transfer records, the steps, the check before sending, the payloads and the
// report. The transfer meets an empty target (everything is created, 50 batches of 200); the
// health check meets a target that holds a stamped copy of every record.
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../core/tests/bundle_transfer/fake_record_port.h"
#include "bundle_transfer/bundle_record_transfer.h"
#include "bundle_transfer/target_health_check.h"
#include "org_preparation/external_keys.h"
#include "revenue_documents/product_bundle_document.h"

namespace {

using namespace quillmark;
using bundle_transfer::testing::FakeRecordPort;

constexpr int kTransferBundles = 50;
constexpr int kPartsPerBundle = 99;

// 18 characters, so the external key of a copy is the source Id reversed.
std::string transfer_bench_id(char object, int bundle, int part, char side) {
  return fmt::format("0{}{:05}{:05}AAAAA{}", object, bundle, part, side);
}

std::string transfer_bench_part_name(int bundle, int part) {
  return fmt::format("B{:02} Part {:03}", bundle, part);
}
std::string transfer_bench_bundle_name(int bundle) {
  return fmt::format("Bundle {:02}", bundle);
}

// The rows of one org per object, and the texts each row is matched by.
struct TransferBenchRow {
  std::string match;
  std::string key_value;
  json::Json row;
};
using TransferBenchOrg = std::map<std::string, std::vector<TransferBenchRow>>;

json::Json transfer_bench_named(std::string name) {
  return json::Json{{"Name", std::move(name)}};
}

// `target` rows carry other Ids and the source Id reversed in the external-ID field.
TransferBenchOrg transfer_bench_org(bool target) {
  TransferBenchOrg org;
  const char side = target ? 'T' : 'S';
  const auto id = [&](char object, int bundle, int part) {
    return transfer_bench_id(object, bundle, part, side);
  };
  const auto source_id = [](char object, int bundle, int part) {
    return transfer_bench_id(object, bundle, part, 'S');
  };
  const auto stamp = [&](json::Json& row, const std::string& source) {
    if (target) {
      row["TideloomExternalId__c"] = org_preparation::reverse_text(source);
    }
  };
  for (int b = 0; b < kTransferBundles; ++b) {
    const std::string bundle = transfer_bench_bundle_name(b);
    json::Json product = {{"Id", id('P', b, 0)}, {"Name", bundle}, {"Description", "kit"}};
    stamp(product, source_id('P', b, 0));
    org["Product2"].push_back({bundle, source_id('P', b, 0), product});
    json::Json group = {
        {"Id", id('G', b, 0)}, {"Name", "Crew"}, {"ParentProduct", transfer_bench_named(bundle)}};
    stamp(group, source_id('G', b, 0));
    group["ParentProductId"] = id('P', b, 0);
    org["ProductComponentGroup"].push_back({bundle, source_id('G', b, 0), group});
    for (int p = 1; p <= kPartsPerBundle; ++p) {
      const std::string part = transfer_bench_part_name(b, p);
      json::Json child = {{"Id", id('P', b, p)}, {"Name", part}, {"Description", "part"}};
      stamp(child, source_id('P', b, p));
      org["Product2"].push_back({part, source_id('P', b, p), child});
      json::Json component = {{"Id", id('C', b, p)},
                              {"ParentProduct", transfer_bench_named(bundle)},
                              {"ChildProduct", transfer_bench_named(part)},
                              {"ProductComponentGroup", transfer_bench_named("Crew")},
                              {"ParentProductId", id('P', b, 0)},
                              {"ChildProductId", id('P', b, p)},
                              {"ProductComponentGroupId", id('G', b, 0)},
                              {"Quantity", "1"}};
      stamp(component, source_id('C', b, p));
      org["ProductRelatedComponent"].push_back({bundle, source_id('C', b, p), component});
    }
  }
  return org;
}

bundle_transfer::BundleDocuments transfer_bench_documents() {
  bundle_transfer::BundleDocuments documents;
  for (int b = 0; b < kTransferBundles; ++b) {
    revenue_documents::ProductBundleDocument document;
    document.product.fields = {{"Description", "kit"}, {"Name", transfer_bench_bundle_name(b)}};
    document.groups = {{"Crew", std::nullopt, {{"Name", "Crew"}}}};
    for (int p = 1; p <= kPartsPerBundle; ++p) {
      document.child_products.push_back(
          {transfer_bench_part_name(b, p),
           std::nullopt,
           {{"Description", "part"}, {"Name", transfer_bench_part_name(b, p)}},
           false});
      document.components.push_back(
          {revenue_documents::ChildProduct{transfer_bench_part_name(b, p)},
           "Crew",
           std::nullopt,
           std::nullopt,
           std::nullopt,
           {{"Quantity", "1"}}});
    }
    documents.emplace(transfer_bench_bundle_name(b),
                      revenue_documents::write_product_bundle_document(document));
  }
  return documents;
}

std::vector<std::string> transfer_bench_values(std::string_view soql) {
  std::vector<std::string> values;
  const std::size_t open = soql.find(" IN (");
  for (std::size_t i = open + 5; open != std::string_view::npos && i < soql.size(); ++i) {
    if (soql[i] == '\'') {
      const std::size_t end = soql.find('\'', i + 1);
      values.emplace_back(soql.substr(i + 1, end - i - 1));
      i = end;
    }
  }
  return values;
}

// A port over a source org and a target org; every distinct query is answered once and cached.
struct TransferBenchPort {
  explicit TransferBenchPort(bool target_has_copies)
      : source(transfer_bench_org(false)),
        target(target_has_copies ? transfer_bench_org(true) : TransferBenchOrg{}) {
    using bundle_transfer::testing::describe_of;
    using bundle_transfer::testing::external_id_field;
    using bundle_transfer::testing::plain_field;
    using bundle_transfer::testing::reference_field;
    for (const std::string alias : {"src", "tgt"}) {
      for (const bundle_transfer::BundleObject object : bundle_transfer::kBundleObjects) {
        const std::string name(bundle_transfer::bundle_object_api_name(object));
        port.describes[alias][name] =
            describe_of(name, {plain_field("Name"), external_id_field("TideloomExternalId__c")});
      }
      port.describes[alias]["Product2"] =
          describe_of("Product2", {plain_field("Name"), plain_field("Description"),
                                   reference_field("BasedOnId", "BasedOn"),
                                   external_id_field("TideloomExternalId__c")});
      port.describes[alias]["ProductComponentGroup"] =
          describe_of("ProductComponentGroup",
                      {plain_field("Name"), reference_field("ParentProductId", "ParentProduct"),
                       external_id_field("TideloomExternalId__c")});
      port.describes[alias]["ProductRelatedComponent"] =
          describe_of("ProductRelatedComponent",
                      {plain_field("Quantity"), reference_field("ParentProductId", "ParentProduct"),
                       reference_field("ChildProductId", "ChildProduct"),
                       reference_field("ProductComponentGroupId", "ProductComponentGroup"),
                       external_id_field("TideloomExternalId__c")});
    }
    port.query_answer = [this](std::string_view alias, std::string_view soql)
        -> std::expected<std::vector<json::Json>, record_port::RecordPortError> {
      const std::string key = std::string(alias) + "|" + std::string(soql);
      auto cached = answers.find(key);
      if (cached == answers.end()) {
        cached = answers.emplace(key, answer(alias, soql)).first;
      }
      return cached->second;
    };
  }

  std::vector<json::Json> answer(std::string_view alias, std::string_view soql) const {
    const TransferBenchOrg& org = alias == "src" ? source : target;
    const std::size_t from = soql.find(" FROM ") + 6;
    const std::string object(soql.substr(from, soql.find(' ', from) - from));
    const auto rows = org.find(object);
    std::vector<json::Json> found;
    if (rows == org.end()) {
      return found;
    }
    const bool by_key = soql.find("WHERE TideloomExternalId__c IN") != std::string_view::npos;
    const std::vector<std::string> values = transfer_bench_values(soql);
    const std::set<std::string> wanted(values.begin(), values.end());
    for (const TransferBenchRow& row : rows->second) {
      const std::string& match =
          by_key ? row.row.value("TideloomExternalId__c", std::string()) : row.match;
      if (wanted.contains(match)) {
        found.push_back(row.row);
      }
    }
    return found;
  }

  TransferBenchOrg source;
  TransferBenchOrg target;
  FakeRecordPort port;
  std::map<std::string, std::vector<json::Json>> answers;
};

bundle_transfer::BundleTransferRequest transfer_bench_request() {
  return {.source_alias = "src",
          .target_alias = "tgt",
          .source_label = "Source",
          .target_label = "Target",
          .documents = transfer_bench_documents(),
          .api_version = "65.0"};
}

void BM_BundleTransferOf10000Records(benchmark::State& state) {
  TransferBenchPort bench(false);
  const bundle_transfer::BundleTransferRequest request = transfer_bench_request();
  const bundle_transfer::testing::ScriptedProbe probe;
  std::size_t rows = 0;
  // Fills the port's answers, so the timed runs measure the transfer alone.
  (void)bundle_transfer::transfer_bundle_records(bench.port, request,
                                                 bundle_transfer::ignore_progress, probe);
  for (auto _ : state) {
    bench.port.saves.clear();
    bench.port.log.clear();
    bench.port.queries.clear();
    auto report = bundle_transfer::transfer_bundle_records(bench.port, request,
                                                           bundle_transfer::ignore_progress, probe);
    if (!report) {
      state.SkipWithError("the transfer failed");
      return;
    }
    rows = report->size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["bundles"] = static_cast<double>(rows);
  state.counters["saves"] = static_cast<double>(bench.port.saves.size());
  state.counters["queries"] = static_cast<double>(bench.port.queries.size());
}
BENCHMARK(BM_BundleTransferOf10000Records)->Unit(benchmark::kMillisecond);

void BM_TargetHealthCheckOf10000Records(benchmark::State& state) {
  TransferBenchPort bench(true);
  const bundle_transfer::BundleTransferRequest request = transfer_bench_request();
  const bundle_transfer::testing::ScriptedProbe probe;
  std::size_t findings = 0;
  const auto no_progress = [](std::string_view, std::uint32_t, std::uint32_t) {};
  // Fills the port's answers, so the timed runs measure the check alone.
  (void)bundle_transfer::build_target_fix_plan(bench.port, request, no_progress, probe);
  for (auto _ : state) {
    bench.port.log.clear();
    bench.port.queries.clear();
    auto plan = bundle_transfer::build_target_fix_plan(bench.port, request, no_progress, probe);
    if (!plan) {
      state.SkipWithError("the health check failed");
      return;
    }
    findings = plan->findings.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["queries"] = static_cast<double>(bench.port.queries.size());
}
BENCHMARK(BM_TargetHealthCheckOf10000Records)->Unit(benchmark::kMillisecond);

} // namespace
