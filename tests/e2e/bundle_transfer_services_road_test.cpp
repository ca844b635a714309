// The product-bundle transfer services through the pinned Salesforce CLI (QM_SF_BINARY) against
// the simulated orgs: the health check's findings on a target with planted faults, the fix, the
// re-check, the transfer and the target's records afterwards, a cancel before the second batch,
// and the number of `sf` processes each run starts.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bundle_transfer/bundle_record_transfer.h"
#include "bundle_transfer/target_fix.h"
#include "bundle_transfer/target_health_check.h"
#include "cli/gateway.h"
#include "main/ports/cli_record_rest_port.h"
#include "org_preparation/external_keys.h"
#include "pinned_sf.h"
#include "revenue_documents/product_bundle_document.h"
#include "simulated_org.h"
#include "simulator_runner.h"

namespace quillmark::e2e {
namespace {

namespace fs = std::filesystem;
using bundle_transfer::BundleTransferRequest;
using bundle_transfer::FindingKind;
using bundle_transfer::TargetFinding;
using json::Json;
using record_port::RecordPortError;
using record_port::RecordPortFailed;
using ::testing::HasSubstr;

class BundleRoadProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return cancelled; }
  mutable bool cancelled = false;
};

std::string bundle_road_error_text(const RecordPortError& error) {
  if (const auto* failed = std::get_if<RecordPortFailed>(&error)) {
    return failed->text;
  }
  return "(cancelled)";
}

// Kit as the source holds it (tests/sim_org/simorg/bundle_target.py), its compared fields with
// the names and codes among them, as the comparison writes them. The component Bell carries a
// child selling model, so ChildSellingModelId is read for every component of the target.
std::string kit_document() {
  using namespace revenue_documents;
  ProductBundleDocument document;
  document.classifications = {{"GEAR", std::nullopt, {{"Code", "GEAR"}, {"Name", "Gear"}}}};
  document.product = {"GEAR", {{"Description", "Touring kit"}, {"Name", "Kit"}}};
  document.child_products = {
      {"Wheel", std::nullopt, {{"Description", "Spoked"}, {"Name", "Wheel"}}, false},
      {"Frame", std::nullopt, {{"Description", "Steel"}, {"Name", "Frame"}}, false},
      {"Bell", std::nullopt, {{"Description", "Brass"}, {"Name", "Bell"}}, false}};
  document.groups = {{"Parts", std::nullopt, {{"Name", "Parts"}}}};
  document.components = {
      {ChildProduct{"Wheel"}, "Parts", "Bundle Component", std::nullopt, std::nullopt, {}},
      {ChildProduct{"Frame"}, "Parts", "Bundle Component", std::nullopt, std::nullopt, {}},
      {ChildProduct{"Bell"}, std::nullopt, "Bundle Component", std::nullopt, "One Time", {}},
  };
  document.selling_model_options = {{"Kit", "One Time", {}}, {"Kit", "Term Monthly", {}}};
  document.price_book_entries = {
      {"Kit", "Standard Price Book", "One Time", std::nullopt, {{"UnitPrice", "100"}}, true}};
  return write_product_bundle_document(document);
}

// A bundle of `children` parts, each one component of the group Crew.
std::string fleet_document(const std::string& bundle, int children) {
  using namespace revenue_documents;
  ProductBundleDocument document;
  document.product.fields = {{"Description", bundle + " bundle"}, {"Name", bundle}};
  document.groups = {{"Crew", std::nullopt, {{"Name", "Crew"}}}};
  for (int index = 1; index <= children; ++index) {
    const std::string name = fmt::format("{} Part {:03}", bundle, index);
    document.child_products.push_back(
        {name,
         std::nullopt,
         {{"Description", fmt::format("part {}", index)}, {"Name", name}},
         false});
    document.components.push_back(
        {ChildProduct{name}, "Crew", std::nullopt, std::nullopt, std::nullopt, {}});
  }
  return write_product_bundle_document(document);
}

BundleTransferRequest bundle_road_request(bundle_transfer::BundleDocuments documents) {
  return {.source_alias = "src",
          .target_alias = "tgt",
          .source_label = "Source",
          .target_label = "Target",
          .documents = std::move(documents),
          .api_version = "65.0"};
}

// The simulator with the planted orgs, a counting runner and a port over the real CLI.
struct BundleRoad {
  static std::unique_ptr<BundleRoad> start(const std::string& folder, const Json& fleets) {
    const fs::path root = fs::path(std::getenv("HOME")) / folder;
    fs::remove_all(root);
    const Json config = {{"src", {{"bundleTransfer", {{"role", "source"}, {"fleets", fleets}}}}},
                         {"tgt", {{"bundleTransfer", {{"role", "target"}}}}}};
    auto started = SimulatedOrg::start(root / "sim", config);
    if (!started) {
      ADD_FAILURE() << started.error();
      return nullptr;
    }
    auto road = std::make_unique<BundleRoad>();
    road->sim = std::move(*started);
    road->runner = std::make_shared<SimulatorRunner>(road->sim->environment());
    const auto gateway = std::make_shared<const cli::CliGateway>(
        cli::CliGateway{std::getenv("QM_SF_BINARY"), road->runner});
    road->port = server::ports::make_cli_record_rest_port("65.0", gateway);
    return road;
  }

  std::vector<Json> query(const std::string& soql, std::string_view alias = "tgt") const {
    const BundleRoadProbe probe;
    auto rows = port->query_records(alias, soql, probe);
    EXPECT_TRUE(rows) << bundle_road_error_text(rows.error());
    return rows ? *rows : std::vector<Json>{};
  }

  std::unique_ptr<SimulatedOrg> sim;
  std::shared_ptr<SimulatorRunner> runner;
  std::shared_ptr<const record_port::RecordRestPort> port;
};

// Stops the run once the first save has been answered, the way the user's cancel lands between
// two batches.
class CancelAfterFirstSavePort final : public record_port::RecordRestPort {
 public:
  CancelAfterFirstSavePort(const record_port::RecordRestPort& inner, const BundleRoadProbe& probe)
      : inner_(inner), probe_(probe) {}

  std::expected<std::vector<Json>, RecordPortError>
  query_records(std::string_view alias, std::string_view soql,
                const concurrency::CancellationProbe& probe) const override {
    return inner_.query_records(alias, soql, probe);
  }
  std::expected<std::optional<cli::SObjectDescribe>, RecordPortError>
  describe_object(std::string_view alias, std::string_view object_name,
                  const concurrency::CancellationProbe& probe) const override {
    return inner_.describe_object(alias, object_name, probe);
  }
  std::expected<std::optional<std::string>, RecordPortError>
  read_constraint_model_text(std::string_view alias, std::string_view version_id,
                             const concurrency::CancellationProbe& probe) const override {
    return inner_.read_constraint_model_text(alias, version_id, probe);
  }
  std::expected<std::vector<record_port::RecordOutcome>, RecordPortError>
  save_records(std::string_view alias, bool update, const std::vector<Json>& records,
               const concurrency::CancellationProbe& probe) const override {
    auto outcomes = inner_.save_records(alias, update, records, probe);
    ++saves;
    probe_.cancelled = true;
    return outcomes;
  }
  std::expected<void, RecordPortError>
  write_constraint_model_text(std::string_view alias, std::string_view version_id,
                              std::string_view model_text,
                              const concurrency::CancellationProbe& probe) const override {
    return inner_.write_constraint_model_text(alias, version_id, model_text, probe);
  }
  std::expected<std::vector<record_port::RecordOutcome>, RecordPortError>
  delete_records(std::string_view alias, const std::vector<std::string>& record_ids,
                 const concurrency::CancellationProbe& probe) const override {
    return inner_.delete_records(alias, record_ids, probe);
  }
  std::expected<void, RecordPortError>
  set_expression_set_version_active(std::string_view alias, std::string_view version_id,
                                    bool active,
                                    const concurrency::CancellationProbe& probe) const override {
    return inner_.set_expression_set_version_active(alias, version_id, active, probe);
  }

  mutable int saves = 0;

 private:
  const record_port::RecordRestPort& inner_;
  const BundleRoadProbe& probe_;
};

struct FindingSummary {
  FindingKind kind;
  std::string object;
  std::string label;
  bool fixable;
  std::size_t record_ids;
  friend bool operator==(const FindingSummary&, const FindingSummary&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FindingSummary& f) {
    return out << bundle_transfer::finding_kind_name(f.kind) << " " << f.object << " '" << f.label
               << "' fixable=" << f.fixable << " ids=" << f.record_ids;
  }
};

std::vector<FindingSummary> summarize_findings(const std::vector<TargetFinding>& findings) {
  std::vector<FindingSummary> out;
  for (const TargetFinding& f : findings) {
    out.push_back({f.kind, f.object, f.label, f.fixable, f.record_ids.size()});
  }
  return out;
}

const TargetFinding* finding_of(const std::vector<TargetFinding>& findings, FindingKind kind,
                                std::string_view object) {
  const auto it = std::ranges::find_if(
      findings, [&](const TargetFinding& f) { return f.kind == kind && f.object == object; });
  return it == findings.end() ? nullptr : &*it;
}

TEST(BundleTransferServicesRoad, HealthCheckFixRecheckAndTransferOnAPlantedTarget) {
  QM_REQUIRE_PINNED_SF();
  const auto road = BundleRoad::start("bundle-transfer-services-road", Json::object());
  ASSERT_TRUE(road);
  const BundleRoadProbe probe;
  const BundleTransferRequest request = bundle_road_request({{"Kit", kit_document()}});
  const std::string wheel_component_id =
      road->query("SELECT Id FROM ProductRelatedComponent WHERE ChildProduct.Name = 'Wheel'")
          .at(0)
          .at("Id");

  // The check: 12 describes, 3 reference-data reads, one read per object in each org, one read
  // by key value per object with a key field (all but ProductSellingModelOption), one tag count.
  std::vector<std::uint32_t> steps;
  std::uint32_t total = 0;
  road->runner->starts = 0;
  auto plan = bundle_transfer::build_target_fix_plan(
      *road->port, request,
      [&](std::string_view, std::uint32_t step, std::uint32_t of) {
        steps.push_back(step);
        total = of;
      },
      probe);
  ASSERT_TRUE(plan) << bundle_road_error_text(plan.error());
  EXPECT_EQ(road->runner->starts.load(), 12 + 3 + 6 + 6 + 5 + 1);
  EXPECT_EQ(total, 3 * 6 + 16U);
  EXPECT_EQ(steps.size(), total);
  EXPECT_EQ(steps.back(), total);

  const std::vector<FindingSummary> expected = {
      {FindingKind::unfixable, "Product2", "Product2 Frame", false, 0},
      {FindingKind::unfixable, "ProductRelatedComponent",
       "ProductRelatedComponent Wheel in group Parts of Kit", true, 1},
      {FindingKind::duplicate, "PricebookEntry", "PricebookEntry Kit in Standard Price Book", false,
       2},
      {FindingKind::missingCatalog, "ProductSellingModel", "product selling model Term Monthly",
       false, 0},
  };
  EXPECT_EQ(summarize_findings(plan->findings), expected);
  // Frame's component is held back behind the broken Frame.
  EXPECT_EQ(plan->dependents, 1U);
  const TargetFinding* broken_product =
      finding_of(plan->findings, FindingKind::unfixable, "Product2");
  ASSERT_NE(broken_product, nullptr);
  EXPECT_THAT(broken_product->problem, HasSubstr("record the target does not have in BasedOnId"));
  EXPECT_THAT(broken_product->fix, HasSubstr("would take its own children with it"));
  const TargetFinding* fixable =
      finding_of(plan->findings, FindingKind::unfixable, "ProductRelatedComponent");
  ASSERT_NE(fixable, nullptr);
  EXPECT_THAT(fixable->problem,
              HasSubstr("record the target does not have in ChildSellingModelId"));
  EXPECT_EQ(fixable->delete_id, wheel_component_id);
  // The planted tag that addresses the broken component was counted by the grouped query.
  EXPECT_THAT(fixable->fix, HasSubstr("1 constraint model tag in the target addresses it"));
  const TargetFinding* missing =
      finding_of(plan->findings, FindingKind::missingCatalog, "ProductSellingModel");
  ASSERT_NE(missing, nullptr);
  EXPECT_THAT(missing->problem, HasSubstr("blocks 1 records of 1 bundles"));
  EXPECT_TRUE(road->sim->journal_entries("tgt", "update").empty());

  // The target refuses any save of the broken product that leaves its reference alone.
  road->runner->starts = 0;
  {
    const std::string frame_id =
        road->query("SELECT Id FROM Product2 WHERE Name = 'Frame'").at(0).at("Id");
    auto refused = road->port->save_records(
        "tgt", true,
        {Json{{"attributes", {{"type", "Product2"}}}, {"id", frame_id}, {"Description", "Alloy"}}},
        probe);
    ASSERT_TRUE(refused) << bundle_road_error_text(refused.error());
    ASSERT_EQ(refused->size(), 1U);
    EXPECT_FALSE(refused->at(0).success);
    ASSERT_EQ(refused->at(0).errors.size(), 1U);
    EXPECT_EQ(refused->at(0).errors[0].status_code, "INVALID_CROSS_REFERENCE_KEY");
  }

  // One cross-reference error in a batch of bundle records fails the whole batch.
  {
    const std::string kit_id =
        road->query("SELECT Id FROM Product2 WHERE Name = 'Kit'").at(0).at("Id");
    const std::string bell_id =
        road->query("SELECT Id FROM Product2 WHERE Name = 'Bell'").at(0).at("Id");
    const auto component = [&](const std::string& child) {
      return Json{{"attributes", {{"type", "ProductRelatedComponent"}}},
                  {"ParentProductId", kit_id},
                  {"ChildProductId", child}};
    };
    auto refused = road->port->save_records(
        "tgt", false, {component(bell_id), component("01t000000000000AAA")}, probe);
    ASSERT_TRUE(refused) << bundle_road_error_text(refused.error());
    ASSERT_EQ(refused->size(), 2U);
    for (const record_port::RecordOutcome& outcome : *refused) {
      EXPECT_FALSE(outcome.success);
      ASSERT_FALSE(outcome.errors.empty());
      EXPECT_EQ(outcome.errors[0].status_code, "INVALID_CROSS_REFERENCE_KEY");
    }
    EXPECT_TRUE(road->sim->journal_entries("tgt", "create").empty());
  }

  // The fix deletes the one fixable copy, in one request; its tag goes with it.
  road->runner->starts = 0;
  const auto fixed = bundle_transfer::delete_target_fix_records(
      *road->port, "tgt", {{"ProductRelatedComponent", {*fixable->delete_id}}},
      bundle_transfer::ignore_progress, probe);
  EXPECT_EQ(road->runner->starts.load(), 1);
  ASSERT_TRUE(std::holds_alternative<bundle_transfer::TargetFixResult>(fixed));
  EXPECT_EQ(std::get<bundle_transfer::TargetFixResult>(fixed),
            (bundle_transfer::TargetFixResult{{{"ProductRelatedComponent", 1}}, {}}));
  const auto deletes = road->sim->journal_entries("tgt", "delete");
  ASSERT_EQ(deletes.size(), 1U);
  EXPECT_EQ(deletes[0].at("id"), wheel_component_id);

  // The re-check: the fixed copy is gone, the rest stays; nothing is left to count tags for.
  road->runner->starts = 0;
  auto recheck = bundle_transfer::build_target_fix_plan(
      *road->port, request, [](std::string_view, std::uint32_t, std::uint32_t) {}, probe);
  ASSERT_TRUE(recheck) << bundle_road_error_text(recheck.error());
  EXPECT_EQ(road->runner->starts.load(), 12 + 3 + 6 + 6 + 5);
  EXPECT_EQ(summarize_findings(recheck->findings),
            (std::vector<FindingSummary>{expected[0], expected[2], expected[3]}));

  // The transfer: the same reads, then one save per step that has records to send
  // (classification, products, group: stamp updates; components and options: creates).
  road->runner->starts = 0;
  auto report = bundle_transfer::transfer_bundle_records(
      *road->port, request, [](std::string_view) {}, probe);
  ASSERT_TRUE(report) << bundle_road_error_text(report.error());
  EXPECT_EQ(road->runner->starts.load(), 12 + 3 + 6 + 6 + 5 + 5);
  ASSERT_EQ(report->size(), 1U);
  EXPECT_EQ(report->at(0).bundle, "Kit");
  EXPECT_FALSE(report->at(0).ok);
  for (const std::string_view part :
       {"ProductRelatedComponent: 2 created", "ProductSellingModelOption: 1 created", "failed 4",
        "no product selling model named Term Monthly in the target",
        "PricebookEntry Kit in Standard Price Book matches 2 records in the target",
        "REST calls in this transfer: 5"}) {
    EXPECT_THAT(report->at(0).message, HasSubstr(part));
  }

  // The target afterwards: Wheel's component created anew and Bell's created, both pointing at
  // the target's own records and stamped with the reversed source Id; Frame left as it was.
  const std::vector<Json> components = road->query(
      "SELECT Id, ChildProduct.Name, ProductComponentGroupId, ChildSellingModelId, "
      "TideloomExternalId__c FROM ProductRelatedComponent WHERE ParentProduct.Name = 'Kit'");
  std::map<std::string, Json> by_child;
  for (const Json& row : components) {
    by_child[row.at("ChildProduct").at("Name").get<std::string>()] = row;
  }
  ASSERT_EQ(by_child.size(), 2U) << Json(components).dump();
  EXPECT_NE(by_child.at("Wheel").at("Id"), wheel_component_id);
  EXPECT_TRUE(by_child.at("Wheel").at("ChildSellingModelId").is_null());
  EXPECT_FALSE(by_child.at("Bell").at("ChildSellingModelId").is_null());
  EXPECT_TRUE(by_child.at("Bell").at("ProductComponentGroupId").is_null());
  for (const std::string child : {"Wheel", "Bell"}) {
    const std::string source_id =
        road->query(fmt::format("SELECT Id FROM ProductRelatedComponent WHERE ChildProduct.Name "
                                "= '{}'",
                                child),
                    "src")
            .at(0)
            .at("Id");
    EXPECT_EQ(by_child.at(child).at("TideloomExternalId__c"),
              org_preparation::reverse_text(source_id))
        << child;
  }
  EXPECT_EQ(
      road->query("SELECT Id FROM ProductSellingModelOption WHERE Product2.Name = 'Kit'").size(),
      1U);
  EXPECT_EQ(
      road->query("SELECT Description FROM Product2 WHERE Name = 'Frame'").at(0).at("Description"),
      "Steel");
}

// Object ranks in the order the transfer writes them, for the journal's creates.
int bundle_road_object_rank(const std::string& object) {
  static const std::vector<std::string> kOrder = {
      "ProductClassification",     "Product2",
      "ProductComponentGroup",     "ProductRelatedComponent",
      "ProductSellingModelOption", "PricebookEntry"};
  return static_cast<int>(std::ranges::find(kOrder, object) - kOrder.begin());
}

TEST(BundleTransferServicesRoad, TransfersParentsFirstInBatchesAndStopsAtACancelBeforeTheSecond) {
  QM_REQUIRE_PINNED_SF();
  constexpr int kParts = 250;
  const auto road = BundleRoad::start("bundle-transfer-batches-road",
                                      Json{{"Armada", kParts}, {"Fleet", kParts}});
  ASSERT_TRUE(road);
  const BundleRoadProbe probe;

  // 251 products, one group and 250 components, none in the target yet. Reads: 12 describes, 3
  // reference-data reads, per org two product reads (251 names in IN-lists of at most 200), one
  // group read and one component read (all by the bundle's name), and by key value two product
  // reads, one group read and two component reads (one key per source row). Saves: 200 + 51
  // products, 1 group, 200 + 50 components.
  road->runner->starts = 0;
  auto report = bundle_transfer::transfer_bundle_records(
      *road->port, bundle_road_request({{"Armada", fleet_document("Armada", kParts)}}),
      [](std::string_view) {}, probe);
  ASSERT_TRUE(report) << bundle_road_error_text(report.error());
  EXPECT_EQ(road->runner->starts.load(),
            12 + 3 + (2 + 1 + 1) + (2 + 1 + 1) + (2 + 1 + 2) + (2 + 1 + 2));
  ASSERT_EQ(report->size(), 1U);
  EXPECT_EQ(report->at(0).bundle, "Armada");
  EXPECT_TRUE(report->at(0).ok) << report->at(0).message;
  for (const std::string_view part :
       {"Product2: 251 created", "ProductComponentGroup: 1 created",
        "ProductRelatedComponent: 250 created", "REST calls in this transfer: 5"}) {
    EXPECT_THAT(report->at(0).message, HasSubstr(part));
  }

  const std::vector<Json> creates = road->sim->journal_entries("tgt", "create");
  ASSERT_EQ(creates.size(), 1U + kParts + 1U + kParts);
  std::vector<int> ranks;
  for (const Json& create : creates) {
    ranks.push_back(bundle_road_object_rank(create.at("sobject").get<std::string>()));
  }
  EXPECT_TRUE(std::ranges::is_sorted(ranks)) << "parents are written before their children";
  const std::vector<Json> components =
      road->query("SELECT ParentProduct.Name, ChildProduct.Name, ProductComponentGroup.Name FROM "
                  "ProductRelatedComponent WHERE ParentProduct.Name = 'Armada'");
  ASSERT_EQ(components.size(), static_cast<std::size_t>(kParts));
  std::set<std::string> children;
  for (const Json& row : components) {
    EXPECT_EQ(row.at("ProductComponentGroup").at("Name"), "Crew");
    children.insert(row.at("ChildProduct").at("Name").get<std::string>());
  }
  EXPECT_EQ(children.size(), static_cast<std::size_t>(kParts));
  EXPECT_TRUE(children.contains("Armada Part 250"));

  // A second run finds every copy by its stamp and sends nothing.
  road->runner->starts = 0;
  auto again = bundle_transfer::transfer_bundle_records(
      *road->port, bundle_road_request({{"Armada", fleet_document("Armada", kParts)}}),
      [](std::string_view) {}, probe);
  ASSERT_TRUE(again) << bundle_road_error_text(again.error());
  EXPECT_EQ(road->runner->starts.load(), 12 + 3 + (2 + 1 + 1) + (2 + 1 + 1) + (2 + 1 + 2));
  EXPECT_EQ(road->sim->journal_entries("tgt", "create").size(), creates.size());

  // The cancel lands after the first batch of Fleet's products: the run ends cancelled after
  // exactly one save, and that batch stays in the target.
  const BundleRoadProbe cancelling;
  const CancelAfterFirstSavePort port(*road->port, cancelling);
  road->runner->starts = 0;
  auto cancelled = bundle_transfer::transfer_bundle_records(
      port, bundle_road_request({{"Fleet", fleet_document("Fleet", kParts)}}),
      [](std::string_view) {}, cancelling);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(std::holds_alternative<record_port::RecordPortCancelled>(cancelled.error()));
  EXPECT_EQ(port.saves, 1);
  EXPECT_EQ(road->runner->starts.load(), 12 + 3 + (2 + 1 + 1) + (2 + 1 + 1) + (2 + 1 + 2) + 1);
  const auto fleet_creates = road->sim->journal_entries("tgt", "create").size() - creates.size();
  EXPECT_EQ(fleet_creates, 200U);
  EXPECT_EQ(road->query("SELECT Id FROM Product2 WHERE Description = 'part 1'").size(), 2U);
}

} // namespace
} // namespace quillmark::e2e
