// The transfer driver over a scripted port: batches, outcomes, dependents and cancellation.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bundle_transfer/bundle_record_transfer.h"
#include "fake_record_port.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bundle_transfer {
namespace {

using testing::describe_of;
using testing::FakeRecordPort;
using testing::plain_field;
using testing::reference_field;
using testing::SaveCall;
using testing::ScriptedProbe;

// Every report message in these scenarios ends with this sentence, because no describe the
// scenario builds lists that field.
constexpr std::string_view kUnstamped =
    "keys not stamped: TideloomExternalId__c is absent on ProductClassification, Product2, "
    "ProductComponentGroup, ProductRelatedComponent, PricebookEntry";

// Pairs each single quote with the next one and collects the text between them in order. For
// example, "Name IN ('Kit','P000')" yields Kit and P000.
std::vector<std::string> quoted_values(std::string_view soql) {
  std::vector<std::string> values;
  for (std::size_t open = soql.find('\''); open != std::string_view::npos;) {
    const std::size_t close = soql.find('\'', open + 1);
    values.emplace_back(soql.substr(open + 1, close - open - 1));
    open = soql.find('\'', close + 1);
  }
  return values;
}

// A bundle "Kit" with `children` child products and components for the first `components`.
struct TransferScenario {
  // Builds one "Kit" bundle document whose children carry a Family value, and gives each of both
  // orgs a describe for every bundle object.
  TransferScenario(int children, int components) {
    revenue_documents::ProductBundleDocument document;
    document.product.fields = {{"Family", "Kits"}};
    for (int i = 0; i < children; ++i) {
      // Zero-padded to three digits, so P000 to P448 sort in creation order.
      const std::string name = fmt::format("P{:03}", i);
      document.child_products.push_back({name, std::nullopt, {{"Family", "Parts"}}, false});
      // Only the first `components` children get a component. Their names are recorded so the
      // query fake can answer for them.
      if (i < components) {
        document.components.push_back({revenue_documents::ChildProduct{name},
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       {}});
        component_children.push_back(name);
      }
    }
    request.source_alias = "src";
    request.target_alias = "tgt";
    request.source_label = "Source";
    request.target_label = "Target";
    request.documents = {{"Kit", revenue_documents::write_product_bundle_document(document)}};
    for (const std::string alias : {"src", "tgt"}) {
      for (const BundleObject object : kBundleObjects) {
        const std::string name(bundle_object_api_name(object));
        // Every bundle object starts with an empty describe; the two objects the transfer writes
        // fields to are overwritten just below.
        port.describes[alias][name] = describe_of(name, {});
      }
      port.describes[alias]["Product2"] =
          describe_of("Product2", {plain_field("Name"), plain_field("Family")});
      port.describes[alias]["ProductRelatedComponent"] = describe_of(
          "ProductRelatedComponent", {reference_field("ParentProductId", "ParentProduct"),
                                      reference_field("ChildProductId", "ChildProduct")});
    }
    // The source holds every record once; the target holds none of them.
    port.query_answer = [this](std::string_view alias, std::string_view soql)
        -> std::expected<std::vector<json::Json>, record_port::RecordPortError> {
      std::vector<json::Json> rows;
      // The target returns no rows, so every record in the document becomes a create.
      if (alias != "src") {
        return rows;
      }
      if (soql.find("FROM Product2 ") != std::string_view::npos) {
        // Answers a Product2 query with one source row for each name the query quoted.
        for (const std::string& name : quoted_values(soql)) {
          rows.push_back({{"Id", "src-" + name}, {"Name", name}});
        }
      } else if (soql.find("FROM ProductRelatedComponent ") != std::string_view::npos) {
        // Answers a component query with every recorded component, whatever the query filters on.
        for (const std::string& child : component_children) {
          rows.push_back({{"Id", "src-c-" + child},
                          {"ParentProduct", {{"Name", "Kit"}}},
                          {"ChildProduct", {{"Name", child}}}});
        }
      }
      return rows;
    };
  }

  // Progress is ignored, and the scenario's own probe is passed so a test can cancel it during a
  // save.
  std::expected<BundleTransferReport, record_port::RecordPortError> run() {
    return transfer_bundle_records(port, request, ignore_progress, probe);
  }

  // Record counts of the save calls, in the order the calls were made.
  std::vector<std::size_t> save_sizes() const {
    std::vector<std::size_t> sizes;
    for (const SaveCall& call : port.saves) {
      sizes.push_back(call.records.size());
    }
    return sizes;
  }

  std::vector<std::string> component_children;
  BundleTransferRequest request;
  FakeRecordPort port;
  ScriptedProbe probe;
};

// A refusal with no Id and one error made of a code, a message and no fields.
record_port::RecordOutcome failure(std::string code, std::string message) {
  return {std::nullopt, false, {{std::move(code), std::move(message), {}}}};
}

TEST(BundleRecordTransfer, NothingToReadMeansNoCommand) {
  TransferScenario empty(0, 0);
  empty.request.documents.clear();
  // With no documents, the report is empty.
  EXPECT_EQ(empty.run(), BundleTransferReport{});

  TransferScenario unreadable(0, 0);
  // A document that cannot be read gives a single failed row, and the port is never called.
  unreadable.request.documents = {{"Broken", "<ProductBundle"}};
  const auto report = unreadable.run();
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->size(), 1U);
  EXPECT_EQ(report->at(0).bundle, "Broken");
  EXPECT_TRUE(report->at(0).message.starts_with("The bundle document could not be read: "));
  EXPECT_TRUE(report->at(0).message.ends_with("."));
  EXPECT_FALSE(report->at(0).ok);
  EXPECT_TRUE(unreadable.port.log.empty());
}

TEST(BundleRecordTransfer, CreatesGoInBatchesOfTwoHundredParentsFirst) {
  // Kit plus 449 children gives 450 Product2 creates, split into batches of 200, 200 and 50. The 2
  // components follow in a fourth save, after all products.
  TransferScenario scenario(449, 2);
  scenario.request.documents.emplace("Aaa broken", "not a document");
  const auto report = scenario.run();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(scenario.save_sizes(), (std::vector<std::size_t>{200, 200, 50, 2}));
  ASSERT_EQ(report->size(), 2U);
  // Report rows come in document-name order, so "Aaa broken" precedes "Kit".
  EXPECT_EQ(report->at(0).bundle, "Aaa broken");
  EXPECT_EQ(report->at(1),
            (BundleTransferRow{"Kit",
                               fmt::format("Product2: 450 created \u00b7 ProductRelatedComponent: "
                                           "2 created \u00b7 REST calls in this transfer: 4 "
                                           "\u00b7 {}",
                                           kUnstamped),
                               true}));
  // Components point at the Ids the product creates returned.
  const json::Json& component = scenario.port.saves[3].records[0];
  // The component refers to "new-1" and "new-2", the Ids the fake returned for Kit and P000, not
  // their source Ids.
  EXPECT_EQ(component.dump(), R"({"attributes":{"type":"ProductRelatedComponent"},)"
                              R"("ParentProductId":"new-1","ChildProductId":"new-2"})");
  // Every read happens before the first write.
  const auto first_save =
      std::find_if(scenario.port.log.begin(), scenario.port.log.end(),
                   [](const std::string& line) { return line.starts_with("save"); });
  EXPECT_TRUE(std::none_of(first_save, scenario.port.log.end(), [](const std::string& line) {
    return line.starts_with("query") || line.starts_with("describe");
  }));
}

TEST(BundleRecordTransfer, RefusedBatchesAndRecordsBecomeFailures) {
  struct Case {
    std::string_view name;
    int children;
    std::function<std::expected<std::vector<record_port::RecordOutcome>,
                                record_port::RecordPortError>(const SaveCall&)>
        answer;
    std::string message;
  };
  // This suffix is added when every record of a 3-record batch fails with this code.
  const std::string rolled_back =
      "; the target rolled the whole batch of 3 records back over this code, so the missing "
      "reference may belong to another record of the batch";
  // Each case has one component, on P000. Once Kit is not created, that component is reported as a
  // dependent failure and is never saved, which is why each case counts 1 REST call.
  const Case cases[] = {
      {"a failed request fails its batch and the dependents", 2,
       [](const SaveCall&)
           -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
         return std::unexpected(record_port::RecordPortFailed{"The request failed."});
       },
       "failed 4: Product2 Kit (The request failed.), Product2 P000 (The request failed.), "
       "Product2 P001 (The request failed.), ProductRelatedComponent P000 of Kit (Product2 Kit "
       "was not created) \u00b7 REST calls in this transfer: 1"},
      {"a batch rolled back over a cross reference", 2,
       [](const SaveCall& call)
           -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
         return std::vector<record_port::RecordOutcome>(
             call.records.size(), failure("INVALID_CROSS_REFERENCE_KEY", "bad id"));
       },
       "failed 4: Product2 Kit (INVALID_CROSS_REFERENCE_KEY: bad id" + rolled_back +
           "), Product2 P000 (INVALID_CROSS_REFERENCE_KEY: bad id" + rolled_back +
           "), Product2 P001 (INVALID_CROSS_REFERENCE_KEY: bad id" + rolled_back +
           "), ProductRelatedComponent P000 of Kit (Product2 Kit was not created) \u00b7 REST "
           "calls in this transfer: 1"},
      {"a single cross-reference failure keeps its text", 0,
       [](const SaveCall&)
           -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
         return std::vector<record_port::RecordOutcome>{
             failure("INVALID_CROSS_REFERENCE_KEY", "bad id")};
       },
       "failed 1: Product2 Kit (INVALID_CROSS_REFERENCE_KEY: bad id) \u00b7 REST calls in this "
       "transfer: 1"},
      {"fewer outcomes than records, a create without an Id, a refusal without errors", 3,
       [](const SaveCall& call)
           -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
         // The batch holds Kit, P000, P001 and P002 but gets three outcomes. Kit succeeds without
         // an Id and counts as failed, P000 gets "01t-a" and is the one created, P001 is refused
         // with no errors, and P002 gets no outcome and is "not attempted".
         if (call.records.size() == 4) {
           return std::vector<record_port::RecordOutcome>{
               {std::nullopt, true, {}}, {"01t-a", true, {}}, {std::nullopt, false, {}}};
         }
         return std::vector<record_port::RecordOutcome>{};
       },
       "Product2: 1 created \u00b7 failed 4: Product2 Kit (the target accepted the record "
       "without returning its id), Product2 P001 (the target refused the record without naming a "
       "reason), Product2 P002 (not attempted), ProductRelatedComponent P000 of Kit (Product2 "
       "Kit was not created) \u00b7 REST calls in this transfer: 1"},
  };
  for (const Case& c : cases) {
    TransferScenario scenario(c.children, 1);
    scenario.port.save_answer = c.answer;
    const auto report = scenario.run();
    ASSERT_TRUE(report.has_value()) << c.name;
    ASSERT_EQ(report->size(), 1U);
    EXPECT_EQ(report->at(0).message, fmt::format("{} \u00b7 {}", c.message, kUnstamped)) << c.name;
    EXPECT_FALSE(report->at(0).ok) << c.name;
  }
}

// Kit plus 249 children would need saves of 200 and 50. The probe is cancelled during the first
// save, so the second save never starts and the run ends as cancelled.
TEST(BundleRecordTransfer, CancellingBeforeTheSecondBatchStopsAfterOneSave) {
  TransferScenario scenario(249, 0);
  scenario.port.save_answer = [&scenario](const SaveCall& call) {
    scenario.probe.cancelled = true;
    return scenario.port.created_ids(call);
  };
  EXPECT_EQ(scenario.run(),
            (std::unexpected(record_port::RecordPortError{record_port::RecordPortCancelled{}})));
  EXPECT_EQ(scenario.save_sizes(), (std::vector<std::size_t>{200}));
}

TEST(BundleRecordTransfer, AFailedReadEndsTheRunBeforeAnyWrite) {
  TransferScenario scenario(1, 0);
  // Removing the target's PricebookEntry describe makes a read fail. The error names the target by
  // its label "Target", and no save is attempted.
  scenario.port.describes["tgt"].erase("PricebookEntry");
  EXPECT_EQ(scenario.run(),
            (std::unexpected(record_port::RecordPortError{record_port::RecordPortFailed{
                "The object PricebookEntry does not exist in Target."}})));
  EXPECT_TRUE(scenario.port.saves.empty());
}

} // namespace
} // namespace quillmark::bundle_transfer
