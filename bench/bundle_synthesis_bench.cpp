// Cost of building product-bundle and constraint-model documents for a comparison: 200 bundles
// of about 100 records each and 50 constraint models, read from both orgs through an in-memory
// record port (collection, bundle models, document writing). The port answers from prebuilt
// indexes, so the time is the synthesis's own; the counters show the port calls, which the
// chunking rules fix (200 values per IN-list).
#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "revenue_sync/bundle_synthesis.h"

namespace {

using namespace quillmark;
using Records = std::vector<json::Json>;

// Builds one generated org in memory, serves it through a record port that answers each SOQL text
// by matching it against known query shapes and reading the literal values out of it, and times
// the bundle document synthesis over that port. generate_org fills per-field indexes once;
// GeneratedOrgPort reads them through kShapes and counts every read, describe and text call. The
// port ignores the org alias argument, so source and target see the same records. The benchmark
// checks that 250 documents come back and reports the call count and document bytes of the last
// iteration.
constexpr int kBundles = 200;
constexpr int kGroupsPerBundle = 4;
constexpr int kComponentsPerBundle = 25;
constexpr int kModels = 50;
constexpr int kVersionsPerModel = 3;
constexpr int kTagsPerModel = 20;

// Handed to the synthesis so that no call is cut short: is_cancelled answers false every time.
class NeverCancelledProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return false; }
};

// Collects the quoted values after the first "IN (" up to the closing parenthesis; for "WHERE Id
// IN ('a', 'b')" it returns a and b, skipping the commas and spaces because only quote characters
// start a value. With no "IN (" in the query, open is npos, the loop condition fails at once and
// the list is empty.
std::vector<std::string> literal_values(std::string_view soql) {
  std::vector<std::string> values;
  const std::size_t open = soql.find("IN (");
  for (std::size_t i = open + 4;
       open != std::string_view::npos && i < soql.size() && soql[i] != ')'; ++i) {
    if (soql[i] == '\'') {
      const std::size_t end = soql.find('\'', i + 1);
      values.emplace_back(soql.substr(i + 1, end - i - 1));
      // Jumping to the closing quote lets the loop's ++i resume just after it, so a ')' inside a
      // quoted value is never taken as the end of the list.
      i = end;
    }
  }
  return values;
}

// Returns the text between the quotes that follow the first " = '"; for "WHERE ExpressionSetId =
// 'abc'" it returns abc. Used only for the shapes marked equal, which carry a single value.
std::string equal_literal(std::string_view soql) {
  const std::size_t at = soql.find(" = '");
  const std::size_t end = soql.find('\'', at + 4);
  return std::string(soql.substr(at + 4, end - at - 4));
}

// One org's records with an index per filtered field.
struct GeneratedOrg {
  // Keyed by "Table.Field", then by value, to every record holding that value; a record is stored
  // once per field it is indexed under, so each bundle product sits under both Product2.Name and
  // Product2.Id.
  std::map<std::string, std::map<std::string, Records>> by_field;
  // Returned whole for the unfiltered classification query, as is expression_sets for the
  // expression-set query; texts maps a definition version id to its constraint-model text.
  Records classifications;
  Records expression_sets;
  std::map<std::string, std::string> texts;

  // Appends, so a value added twice keeps both records in insertion order.
  void add(const std::string& table, const std::string& field, const std::string& value,
           const json::Json& record) {
    by_field[table + "." + field][value].push_back(record);
  }

  // Concatenates the records of each value in the order the values are given; an unindexed table
  // or field gives an empty list, a value with no records adds nothing, and a value listed twice
  // returns its records twice.
  Records lookup(const std::string& table, const std::string& field,
                 const std::vector<std::string>& values) const {
    Records found;
    const auto index = by_field.find(table + "." + field);
    if (index == by_field.end()) {
      return found;
    }
    for (const std::string& value : values) {
      if (const auto hit = index->second.find(value); hit != index->second.end()) {
        found.insert(found.end(), hit->second.begin(), hit->second.end());
      }
    }
    return found;
  }
};

// Per bundle it makes the bundle product, 4 groups, 25 child products with 25 components, and one
// selling-model option and one price-book entry for each of the 26 products: 1 + 4 + 25 + 25 + 26
// + 26 = 107 records, about 100.
GeneratedOrg generate_org() {
  GeneratedOrg org;
  // Each classification's parent is the one at half its index: CLS-05's parent is CLS-02, and
  // CLS-00 is its own parent.
  for (int c = 0; c < 20; ++c) {
    org.classifications.push_back(
        {{"Id", fmt::format("11B{:012}", c)},
         {"Code", fmt::format("CLS-{:02}", c)},
         {"Name", fmt::format("Class {}", c)},
         {"ParentProductClassification", {{"Code", fmt::format("CLS-{:02}", c / 2)}}}});
  }
  for (int b = 0; b < kBundles; ++b) {
    const std::string bundle_id = fmt::format("01tB{:011}", b);
    // Must match the names the benchmark puts in the request, since bundles are found by Name.
    const std::string bundle_name = fmt::format("Bundle {:03}", b);
    const json::Json bundle{{"Id", bundle_id},  {"Name", bundle_name},
                            {"Type", "Bundle"}, {"Description", "A generated bundle"},
                            {"IsActive", true}, {"BasedOn", {{"Code", "CLS-07"}}}};
    org.add("Product2", "Name", bundle_name, bundle);
    org.add("Product2", "Id", bundle_id, bundle);
    std::vector<std::string> product_ids{bundle_id};
    for (int g = 0; g < kGroupsPerBundle; ++g) {
      const std::string id = fmt::format("0PgB{:07}G{:03}", b, g);
      const json::Json group{{"Id", id},
                             {"Name", fmt::format("Group {}", g)},
                             {"Sequence", g},
                             {"ParentProductId", bundle_id},
                             {"ParentProduct", {{"Name", bundle_name}}}};
      org.add("ProductComponentGroup", "ParentProductId", bundle_id, group);
      org.add("ProductComponentGroup", "Id", id, group);
    }
    for (int c = 0; c < kComponentsPerBundle; ++c) {
      const std::string child_id = fmt::format("01tC{:07}C{:03}", b, c);
      const std::string child_name = fmt::format("Part {:03}-{:02}", b, c);
      const json::Json child{{"Id", child_id},
                             {"Name", child_name},
                             {"IsActive", true},
                             {"BasedOn", {{"Code", fmt::format("CLS-{:02}", c % 20)}}}};
      org.add("Product2", "Id", child_id, child);
      product_ids.push_back(child_id);
      const std::string id = fmt::format("0PcB{:07}C{:03}", b, c);
      const json::Json component{
          {"Id", id},
          {"ParentProductId", bundle_id},
          {"ParentProduct", {{"Name", bundle_name}}},
          {"ChildProductId", child_id},
          {"ChildProduct", {{"Name", child_name}}},
          {"ProductComponentGroup", {{"Name", fmt::format("Group {}", c % kGroupsPerBundle)}}},
          {"ProductRelationshipType", {{"Name", "Bundle Component"}}},
          {"Quantity", 1 + c % 3},
          {"IsDefault", c % 2 == 0}};
      org.add("ProductRelatedComponent", "ParentProductId", bundle_id, component);
      org.add("ProductRelatedComponent", "Id", id, component);
    }
    // Holds the bundle and its 25 children, so each bundle gets 26 options and 26 entries.
    for (const std::string& product_id : product_ids) {
      org.add("ProductSellingModelOption", "Product2Id", product_id,
              {{"Id", "0iO" + product_id},
               {"Product2Id", product_id},
               {"Product2", {{"Name", product_id}}},
               {"ProductSellingModel", {{"Name", "One Time"}}},
               {"IsDefault", true}});
      org.add("PricebookEntry", "Product2Id", product_id,
              {{"Id", "01u" + product_id},
               {"Product2Id", product_id},
               {"Product2", {{"Name", product_id}}},
               {"Pricebook2", {{"Name", "Standard Price Book"}, {"IsStandard", true}}},
               {"UnitPrice", 100},
               {"IsActive", true}});
    }
  }
  // Each of the 50 models has 3 versions, only the last Active, and one text per version keyed by
  // the version id.
  for (int m = 0; m < kModels; ++m) {
    const std::string model_id = fmt::format("9QL{:012}", m);
    const std::string model_name = fmt::format("Model_{:02}", m);
    org.expression_sets.push_back({{"Id", model_id}, {"ApiName", model_name}});
    for (int v = 0; v < kVersionsPerModel; ++v) {
      const std::string version_id = fmt::format("9QM{:010}V{:01}", m, v);
      org.add("ExpressionSetDefinitionVersion", "DeveloperName", model_name,
              {{"Id", version_id},
               {"DeveloperName", fmt::format("{}_V{}", model_name, v + 1)},
               {"Status", v + 1 == kVersionsPerModel ? "Active" : "Inactive"}});
      org.texts[version_id] = fmt::format("type Bundle{};\nconstraint(Part > 0);\n", m);
    }
    for (int t = 0; t < kTagsPerModel; ++t) {
      // Tag t of model m points at bundle (m * 4 + t) % 200: model 10, tag 3 gives bundle 43. Even
      // tags reference the bundle product; odd tags a component of that bundle, number t % 25,
      // formatted like the component ids above, so every reference names an existing record.
      const int bundle = (m * 4 + t) % kBundles;
      const std::string reference = t % 2 == 0 ? fmt::format("01tB{:011}", bundle)
                                               : fmt::format("0PcB{:07}C{:03}", bundle, t % 25);
      const json::Json row{{"Id", fmt::format("0cS{:08}T{:02}", m, t)},
                           {"ConstraintModelTag", fmt::format("Tag{}", t)},
                           {"ConstraintModelTagType", t % 2 == 0 ? "Product" : "Component"},
                           {"ReferenceObjectId", reference},
                           {"ExpressionSetId", model_id}};
      // Indexed both by model and by reference, so the ExpressionSetId and ReferenceObjectId query
      // shapes both find the row.
      org.add("ExpressionSetConstraintObj", "ExpressionSetId", model_id, row);
      org.add("ExpressionSetConstraintObj", "ReferenceObjectId", reference, row);
    }
  }
  return org;
}

// Filtered-object needles, checked in order.
struct QueryShape {
  // Matched as a substring of the query; table and field name the index to read, and equal says
  // whether the value comes from "= '...'" rather than an IN list.
  std::string_view needle;
  std::string table;
  std::string field;
  bool equal = false;
};

// The first entry whose needle occurs in the query answers it. The last entry reads its value from
// the first " = '" of the query and looks it up by DeveloperName.
const QueryShape kShapes[] = {
    {"FROM Product2 WHERE Type = 'Bundle' AND Name IN", "Product2", "Name"},
    {"FROM Product2 WHERE Id IN", "Product2", "Id"},
    {"FROM ProductComponentGroup WHERE ParentProductId IN", "ProductComponentGroup",
     "ParentProductId"},
    {"FROM ProductComponentGroup WHERE Id IN", "ProductComponentGroup", "Id"},
    {"FROM ProductRelatedComponent WHERE ParentProductId IN", "ProductRelatedComponent",
     "ParentProductId"},
    {"FROM ProductRelatedComponent WHERE Id IN", "ProductRelatedComponent", "Id"},
    {"FROM ProductSellingModelOption WHERE Product2Id IN", "ProductSellingModelOption",
     "Product2Id"},
    {"FROM PricebookEntry WHERE Product2Id IN", "PricebookEntry", "Product2Id"},
    {"FROM ExpressionSetConstraintObj WHERE ReferenceObjectId IN", "ExpressionSetConstraintObj",
     "ReferenceObjectId"},
    {"FROM ExpressionSetConstraintObj WHERE ExpressionSetId =", "ExpressionSetConstraintObj",
     "ExpressionSetId", true},
    {"FROM ExpressionSetDefinitionVersion WHERE", "ExpressionSetDefinitionVersion", "DeveloperName",
     true},
};

// Holds the org by reference, so the org must outlive the port. calls is atomic and mutable
// because the const overrides increment it, keeping the count exact should calls overlap.
class GeneratedOrgPort final : public record_port::RecordRestPort {
 public:
  explicit GeneratedOrgPort(const GeneratedOrg& org) : org_(org) {}
  mutable std::atomic<std::uint64_t> calls{0};

  std::expected<std::vector<json::Json>, record_port::RecordPortError>
  query_records(std::string_view, std::string_view soql,
                const concurrency::CancellationProbe&) const override {
    ++calls;
    // These two unfiltered queries are checked before the shapes and return their lists whole.
    if (soql.find("FROM ProductClassification ORDER BY") != std::string_view::npos) {
      return org_.classifications;
    }
    if (soql.find("FROM ExpressionSet WHERE UsageType") != std::string_view::npos) {
      return org_.expression_sets;
    }
    for (const QueryShape& shape : kShapes) {
      if (soql.find(shape.needle) != std::string_view::npos) {
        return org_.lookup(shape.table, shape.field,
                           shape.equal ? std::vector<std::string>{equal_literal(soql)}
                                       : literal_values(soql));
      }
    }
    // A query of no known shape answers no rows rather than an error.
    return Records{};
  }

  std::expected<std::optional<cli::SObjectDescribe>, record_port::RecordPortError>
  describe_object(std::string_view, std::string_view object_name,
                  const concurrency::CancellationProbe&) const override {
    ++calls;
    // Every object, whatever its name, gets the same eight createable string fields.
    cli::SObjectDescribe describe{std::string(object_name), {}};
    for (const std::string_view name : {"Name", "Description", "IsActive", "Sequence", "Quantity",
                                        "IsDefault", "UnitPrice", "Code"}) {
      cli::SObjectField field;
      field.name = std::string(name);
      field.type = "string";
      field.createable = true;
      describe.fields.emplace(field.name, field);
    }
    return describe;
  }

  std::expected<std::optional<std::string>, record_port::RecordPortError>
  read_constraint_model_text(std::string_view, std::string_view version_id,
                             const concurrency::CancellationProbe&) const override {
    ++calls;
    const auto found = org_.texts.find(std::string(version_id));
    // An unknown version id answers an empty text, not an absent one.
    return std::optional<std::string>(found == org_.texts.end() ? "" : found->second);
  }

  std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError>
  save_records(std::string_view, bool, const std::vector<json::Json>&,
               const concurrency::CancellationProbe&) const override {
    // The write methods do nothing and report no outcomes; none of them count as calls.
    return std::vector<record_port::RecordOutcome>{};
  }
  std::expected<void, record_port::RecordPortError>
  write_constraint_model_text(std::string_view, std::string_view, std::string_view,
                              const concurrency::CancellationProbe&) const override {
    return {};
  }
  std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError>
  delete_records(std::string_view, const std::vector<std::string>&,
                 const concurrency::CancellationProbe&) const override {
    return std::vector<record_port::RecordOutcome>{};
  }
  std::expected<void, record_port::RecordPortError>
  set_expression_set_version_active(std::string_view, std::string_view, bool,
                                    const concurrency::CancellationProbe&) const override {
    return {};
  }

 private:
  const GeneratedOrg& org_;
};

void BM_BundleDocumentSynthesis(benchmark::State& state) {
  // Static, so the org is built once per process and shared by every iteration and run.
  static const GeneratedOrg org = generate_org();
  revenue_sync::SynthesisRequest request;
  request.source = {"source", "Source", {}, {}};
  request.target = {"target", "Target", {}, {}};
  request.api_version = "67.0";
  // Names in the same format generate_org uses, so all 200 bundles and 50 models are requested.
  for (int b = 0; b < kBundles; ++b) {
    request.bundle_names.insert(fmt::format("Bundle {:03}", b));
  }
  for (int m = 0; m < kModels; ++m) {
    request.model_names.insert(fmt::format("Model_{:02}", m));
  }
  const NeverCancelledProbe probe;
  std::uint64_t calls = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh port each iteration restarts its counter, so calls ends as the count of the last
    // synthesis alone.
    const GeneratedOrgPort port(org);
    auto report = revenue_sync::synthesize_bundle_documents(port, request, probe);
    // 200 bundles plus 50 models make 250 documents; an error or any other count stops the run.
    if (!report || report->source_documents.size() != kBundles + kModels) {
      state.SkipWithError("the synthesis did not write every document");
      return;
    }
    calls = port.calls;
    bytes = 0;
    // Sums the text sizes of the last iteration's documents.
    for (const auto& [path, text] : report->source_documents) {
      bytes += text.size();
    }
    benchmark::DoNotOptimize(report);
  }
  state.counters["port_calls"] = static_cast<double>(calls);
  state.counters["source_document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BundleDocumentSynthesis)->Unit(benchmark::kMillisecond);

} // namespace
