// The target health check's findings and the target fix's deletions.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bundle_transfer/target_fix.h"
#include "bundle_transfer/target_health_check.h"
#include "fake_record_port.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::bundle_transfer {
namespace {

using testing::describe_of;
using testing::FakeRecordPort;
using testing::plain_field;
using testing::reference_field;
using testing::ScriptedProbe;

using QueryRows = std::expected<std::vector<json::Json>, record_port::RecordPortError>;

// Bundle "Kit" with a child product Wheel, a component for it, and a price-book entry; the
// source holds every record, the target holds what each test plants.
struct HealthScenario {
  // The document is a bundle Kit with child Wheel, a component for Wheel with relationship type
  // Bundle, and a price-book entry in Retail with selling model Term; based_on, when given, sets
  // the product's BasedOn.
  explicit HealthScenario(std::optional<std::string> based_on = std::nullopt) {
    revenue_documents::ProductBundleDocument document;
    document.product.based_on = std::move(based_on);
    document.child_products.push_back({"Wheel", std::nullopt, {}, false});
    document.components.push_back({revenue_documents::ChildProduct{"Wheel"},
                                   std::nullopt,
                                   "Bundle",
                                   std::nullopt,
                                   std::nullopt,
                                   {}});
    document.price_book_entries.push_back({"Kit", "Retail", "Term", std::nullopt, {}, false});
    // src and tgt are the port aliases; the name Target appears in the progress step text.
    request = {"src", "tgt", "Source", "Target", {}, "67.0"};
    request.documents = {{"Kit", revenue_documents::write_product_bundle_document(document)}};
    // Every bundle object gets an empty describe in both orgs, and then the two objects with
    // references are given their reference fields.
    for (const std::string alias : {"src", "tgt"}) {
      for (const BundleObject object : kBundleObjects) {
        const std::string name(bundle_object_api_name(object));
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
    // The target cannot repoint a component's relationship type, so a broken link stays broken.
    port.describes["tgt"]["ProductRelatedComponent"]
        .fields["ProductRelationshipTypeId"]
        .updateable = false;
    // The fake port answers each query by looking up "alias|object" in answers; any pair that is
    // not planted returns no rows, so the target starts empty apart from the catalog entries
    // below.
    port.query_answer = [this](std::string_view alias, std::string_view soql) -> QueryRows {
      const auto rows = answers.find(std::string(alias) + "|" + object_of(soql));
      if (rows == answers.end()) {
        return std::vector<json::Json>{};
      }
      return json::Json::parse(rows->second).get<std::vector<json::Json>>();
    };
    // The source holds every bundle record; the target holds only the relationship type, selling
    // model and price book the document names.
    answers["src|Product2"] = R"([{"Id":"s-kit","Name":"Kit"},{"Id":"s-wheel","Name":"Wheel"}])";
    answers["src|ProductRelatedComponent"] =
        R"([{"Id":"s-c","ParentProduct":{"Name":"Kit"},"ChildProduct":{"Name":"Wheel"}}])";
    answers["src|PricebookEntry"] =
        R"([{"Id":"s-e","Product2":{"Name":"Kit"},"Pricebook2":{"Name":"Retail"},)"
        R"("ProductSellingModel":{"Name":"Term"}}])";
    answers["tgt|ProductRelationshipType"] = R"([{"Id":"rt-bundle","Name":"Bundle"}])";
    answers["tgt|ProductSellingModel"] = R"([{"Id":"sm-term","Name":"Term"}])";
    answers["tgt|Pricebook2"] = R"([{"Id":"pb-retail","Name":"Retail","IsStandard":false}])";
  }

  // Takes the word after " FROM "; for example, "SELECT Id FROM Product2 WHERE ..." yields
  // "Product2".
  static std::string object_of(std::string_view soql) {
    const std::size_t from = soql.find(" FROM ") + 6;
    return std::string(soql.substr(from, soql.find(' ', from) - from));
  }

  // Runs the health check and records each progress callback as text, step and total in steps.
  std::expected<TargetFixPlan, record_port::RecordPortError> check() {
    return build_target_fix_plan(
        port, request,
        [this](std::string_view text, std::uint32_t step, std::uint32_t total) {
          steps.emplace_back(std::string(text), step, total);
        },
        probe);
  }

  BundleTransferRequest request;
  FakeRecordPort port;
  ScriptedProbe probe;
  std::map<std::string, std::string> answers;
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> steps;
};

// The component's relationship type Id points at a record the target does not have, and the target
// describe makes that field not updateable, so the copy cannot be repointed in place.
constexpr std::string_view kBrokenComponent =
    R"([{"Id":"t-c","ParentProductId":"t-kit","ParentProduct":{"Name":"Kit","Id":"t-kit"},)"
    R"("ChildProductId":"t-wheel","ChildProduct":{"Name":"Wheel","Id":"t-wheel"},)"
    R"("ProductRelationshipTypeId":"rt-gone","ProductRelationshipType":null}])";

// With an empty target there are no findings, but every read step is still reported.
TEST(TargetHealth, AHealthyTargetHasNoFindingsAndCountsItsSteps) {
  HealthScenario scenario;
  const auto plan = scenario.check();
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(*plan, TargetFixPlan{});
  // Three objects: 12 describes, 3 reference reads, 3 x 3 record reads and the tag count.
  ASSERT_EQ(scenario.steps.size(), 25U);
  // The first step is the target's ProductClassification schema, numbered from 1, and every step
  // carries the same total of 25.
  EXPECT_EQ(scenario.steps.front(), (std::tuple<std::string, std::uint32_t, std::uint32_t>{
                                        "the ProductClassification schema of Target", 1, 25}));
  EXPECT_EQ(scenario.steps.back(), (std::tuple<std::string, std::uint32_t, std::uint32_t>{
                                       "constraint model tags of Target", 25, 25}));
  // No broken copy: the tag count asks nothing.
  EXPECT_EQ(std::count_if(scenario.port.queries.begin(), scenario.port.queries.end(),
                          [](const auto& q) {
                            return q.second.find("ExpressionSetConstraintObj") != std::string::npos;
                          }),
            0);
}

// Each case answers the tag-count query differently, and the resulting sentence is appended to the
// same delete advice.
TEST(TargetHealth, ABrokenLeafCopyIsFixableWithItsTagSentence) {
  struct Case {
    std::string_view name;
    std::function<QueryRows()> tags;
    std::string_view sentence;
  };
  const Case cases[] = {
      {"two tags",
       [] {
         // The count can arrive under the alias tagCount or under expr0; both are read as the
         // count.
         return QueryRows{json::Json::parse(R"([{"ReferenceObjectId":"t-c",)"
                                            R"("tagCount":2}])")
                              .get<std::vector<json::Json>>()};
       },
       "2 constraint model tags in the target address it and are deleted with it; deploy the "
       "models that carry them in the same run to recreate them."},
      {"one tag under expr0",
       [] {
         return QueryRows{json::Json::parse(R"([{"ReferenceObjectId":"t-c","expr0":1}])")
                              .get<std::vector<json::Json>>()};
       },
       "1 constraint model tag in the target addresses it and is deleted with it; deploy the "
       "model that carries it in the same run to recreate it."},
      {"no tag", [] { return QueryRows{std::vector<json::Json>{}}; },
       "No constraint model tag in the target addresses it."},
      {"failed tag query",
       [] { return QueryRows{std::unexpected(record_port::RecordPortFailed{"No."})}; },
       "The number of constraint model tags addressing it in the target is unknown; any such "
       "tag is deleted with the record."},
      {"a count that is not an integer",
       [] {
         // A count given as a string is treated as unknown, the same as a failed query.
         return QueryRows{json::Json::parse(R"([{"ReferenceObjectId":"t-c","tagCount":"2"}])")
                              .get<std::vector<json::Json>>()};
       },
       "The number of constraint model tags addressing it in the target is unknown; any such "
       "tag is deleted with the record."},
  };
  for (const Case& c : cases) {
    HealthScenario scenario;
    // The target Ids t-kit and t-wheel match the ones kBrokenComponent links to, so only the
    // relationship type is broken.
    scenario.answers["tgt|Product2"] =
        R"([{"Id":"t-kit","Name":"Kit"},{"Id":"t-wheel","Name":"Wheel"}])";
    scenario.answers["tgt|ProductRelatedComponent"] = kBrokenComponent;
    const auto base = scenario.port.query_answer;
    // Wraps the scenario's answer and intercepts only the tag query; the EXPECT_EQ checks that the
    // query groups by record and asks only about the broken copy's Id.
    scenario.port.query_answer = [&](std::string_view alias, std::string_view soql) {
      if (soql.find("ExpressionSetConstraintObj") != std::string_view::npos) {
        EXPECT_EQ(soql, "SELECT ReferenceObjectId, COUNT(Id) tagCount FROM "
                        "ExpressionSetConstraintObj WHERE ReferenceObjectId IN ('t-c') GROUP BY "
                        "ReferenceObjectId");
        return c.tags();
      }
      return base(alias, soql);
    };
    const auto plan = scenario.check();
    ASSERT_TRUE(plan.has_value()) << c.name;
    ASSERT_EQ(plan->findings.size(), 1U) << c.name;
    const TargetFinding& finding = plan->findings[0];
    // The kind is unfixable while fixable is true: the fix offered is deleting the copy, with both
    // delete_id and record_ids naming t-c.
    EXPECT_EQ(finding.kind, FindingKind::unfixable);
    EXPECT_EQ(finding.object, "ProductRelatedComponent");
    EXPECT_EQ(finding.label, "ProductRelatedComponent Wheel of Kit");
    EXPECT_EQ(finding.bundles, std::vector<std::string>{"Kit"});
    EXPECT_TRUE(finding.fixable);
    EXPECT_EQ(finding.delete_id, "t-c");
    EXPECT_EQ(finding.record_ids, std::vector<std::string>{"t-c"});
    EXPECT_EQ(finding.fix,
              fmt::format("Delete it in the target; the deploy then creates it anew from the "
                          "source, under a new Id. {}",
                          c.sentence))
        << c.name;
  }
}

TEST(TargetHealth, BlockedRecordsAndWhatTheyHoldBack) {
  HealthScenario scenario;
  // Two target copies of the child product, a broken component that points at it, no selling
  // model: a duplicate, a component that cannot be re-created, and a missing catalog entry.
  scenario.answers["tgt|Product2"] =
      R"([{"Id":"t-kit","Name":"Kit"},{"Id":"t-w2","Name":"Wheel"},{"Id":"t-w1","Name":"Wheel"}])";
  scenario.answers["tgt|ProductRelatedComponent"] = kBrokenComponent;
  // Without the selling model, the price-book entry cannot be created, which produces the
  // missingCatalog finding.
  scenario.answers.erase("tgt|ProductSellingModel");
  const auto plan = scenario.check();
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->findings.size(), 3U);
  const TargetFinding& component = plan->findings[0];
  EXPECT_FALSE(component.fixable);
  // The component is not deletable here, because its recreation would need the duplicated Wheel,
  // so no record ids are offered.
  EXPECT_TRUE(component.record_ids.empty());
  EXPECT_EQ(component.fix, "No automatic fix: the deploy could not create it anew \u2014 "
                           "Product2 Wheel was not created; fix the reference in the source or "
                           "the target by hand.");
  EXPECT_EQ(plan->findings[1],
            (TargetFinding{FindingKind::duplicate,
                           "Product2",
                           "Product2 Wheel",
                           {"Kit"},
                           "Product2 Wheel matches 2 records in the target",
                           "No automatic fix: pick the right record and remove or rename the "
                           "other in the target by hand; this deploy refuses the row.",
                           false,
                           {"t-w1", "t-w2"},
                           std::nullopt,
                           BundleObject::Product2}));
  EXPECT_EQ(plan->findings[2],
            (TargetFinding{FindingKind::missingCatalog,
                           "ProductSellingModel",
                           "product selling model Term",
                           {"Kit"},
                           "no product selling model named Term in the target; blocks 1 records "
                           "of 1 bundles",
                           "No automatic fix: the plugin never creates a relationship type, a "
                           "selling model or a price book; create it in the target by hand.",
                           false,
                           {},
                           std::nullopt,
                           BundleObject::PricebookEntry}));
  // No record counts as a dependent here, unlike the blocked-parent case below, where dependents
  // is 2.
  EXPECT_EQ(plan->dependents, 0U);
}

TEST(TargetHealth, ParentsAreNeverDeletedAndReadsFailTheCheck) {
  // BasedOn Frames gives the target Product2 describe a BasedOnId reference, and the target Kit
  // points at a missing record there.
  HealthScenario scenario("Frames");
  scenario.port.describes["tgt"]["Product2"] =
      describe_of("Product2", {plain_field("Name"), reference_field("BasedOnId", "BasedOn")});
  scenario.answers["tgt|Product2"] =
      R"([{"Id":"t-kit","Name":"Kit","BasedOnId":"t-gone","BasedOn":null}])";
  const auto plan = scenario.check();
  ASSERT_TRUE(plan.has_value());
  ASSERT_FALSE(plan->findings.empty());
  EXPECT_EQ(plan->findings[0].label, "Product2 Kit");
  EXPECT_FALSE(plan->findings[0].fixable);
  EXPECT_EQ(plan->findings[0].fix,
            "No automatic fix: deleting this record would take its own children with it, and it "
            "may hold data outside the Revenue Cloud configuration; fix or delete it in the "
            "target by hand.");
  // The component and the price-book entry need the blocked product.
  EXPECT_EQ(plan->dependents, 2U);

  HealthScenario failing;
  // A target describe that is missing fails the whole check with a port error naming the object
  // and the org.
  failing.port.describes["tgt"].erase("Product2");
  EXPECT_EQ(failing.check(),
            (std::unexpected(record_port::RecordPortError{
                record_port::RecordPortFailed{"The object Product2 does not exist in Target."}})));

  HealthScenario empty;
  // A document that cannot be parsed yields an empty plan before any port call or progress step.
  empty.request.documents = {{"Broken", "<oops"}};
  EXPECT_EQ(empty.check(), TargetFixPlan{});
  EXPECT_TRUE(empty.port.log.empty());
  EXPECT_TRUE(empty.steps.empty());
}

// A stub port: every read and save answers empty, and delete_records records each chunk's size and
// delegates to the answer with a call number that starts at 1.
class DeletingPort final : public record_port::RecordRestPort {
 public:
  using Answer = std::function<
      std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError>(
          std::size_t call, const std::vector<std::string>& ids)>;

  explicit DeletingPort(Answer answer) : answer_(std::move(answer)) {}

  std::expected<std::vector<json::Json>, record_port::RecordPortError>
  query_records(std::string_view, std::string_view,
                const concurrency::CancellationProbe&) const override {
    return std::vector<json::Json>{};
  }
  std::expected<std::optional<cli::SObjectDescribe>, record_port::RecordPortError>
  describe_object(std::string_view, std::string_view,
                  const concurrency::CancellationProbe&) const override {
    return std::nullopt;
  }
  std::expected<std::optional<std::string>, record_port::RecordPortError>
  read_constraint_model_text(std::string_view, std::string_view,
                             const concurrency::CancellationProbe&) const override {
    return std::nullopt;
  }
  std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError>
  save_records(std::string_view, bool, const std::vector<json::Json>&,
               const concurrency::CancellationProbe&) const override {
    return std::vector<record_port::RecordOutcome>{};
  }
  std::expected<void, record_port::RecordPortError>
  write_constraint_model_text(std::string_view, std::string_view, std::string_view,
                              const concurrency::CancellationProbe&) const override {
    return {};
  }
  std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError>
  delete_records(std::string_view, const std::vector<std::string>& ids,
                 const concurrency::CancellationProbe&) const override {
    sizes.push_back(ids.size());
    // The push comes first, so the call number passed to answer_ is 1 on the first delete.
    return answer_(sizes.size(), ids);
  }
  std::expected<void, record_port::RecordPortError>
  set_expression_set_version_active(std::string_view, std::string_view, bool,
                                    const concurrency::CancellationProbe&) const override {
    return {};
  }

  // Mutable because delete_records is const in the port interface.
  mutable std::vector<std::size_t> sizes;

 private:
  Answer answer_;
};

// Makes zero-padded ids, for example numbered_ids("c", 600) gives c0000 through c0599.
std::vector<std::string> numbered_ids(std::string_view prefix, std::size_t count) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    ids.push_back(fmt::format("{}{:04}", prefix, i));
  }
  return ids;
}

std::vector<record_port::RecordOutcome> all_deleted(const std::vector<std::string>& ids) {
  // One successful outcome per id with no errors, in the order of ids.
  return std::vector<record_port::RecordOutcome>(ids.size(), {std::nullopt, true, {}});
}

// Call 1 deletes c0000 to c0199 and call 2 fails the whole request. Call 3 answers the options
// with one error, one failure with no reason and one success. Call 4 returns one outcome for three
// entries, so all three fail.
TEST(TargetFix, DeletesInChunksAndKeepsEveryReason) {
  DeletingPort port(
      [](std::size_t call, const std::vector<std::string>& ids)
          -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
        if (call == 2) {
          return std::unexpected(record_port::RecordPortFailed{"The request failed."});
        }
        if (call == 3) {
          return std::vector<record_port::RecordOutcome>{
              {std::nullopt, false, {{"ENTITY_IS_DELETED", "entity is deleted", {}}}},
              {std::nullopt, false, {}},
              {std::nullopt, true, {}}};
        }
        if (call == 4) {
          return std::vector<record_port::RecordOutcome>{{std::nullopt, true, {}}};
        }
        return all_deleted(ids);
      });
  std::vector<std::string> progress;
  const std::vector<DeleteGroup> groups = {{"ProductRelatedComponent", numbered_ids("c", 600)},
                                           {"ProductSellingModelOption", {"o1", "o2", "o3"}},
                                           {"PricebookEntry", {"e1", "e2", "e3"}},
                                           {"Empty", {}}};
  const TargetFixOutcome outcome = delete_target_fix_records(
      port, "tgt", groups, [&](std::string_view text) { progress.emplace_back(text); },
      ScriptedProbe{});
  ASSERT_TRUE(std::holds_alternative<TargetFixResult>(outcome));
  const auto& result = std::get<TargetFixResult>(outcome);
  // After the failed second chunk, no further chunk of that group is sent, yet the next groups
  // still are; the empty group makes no call at all.
  EXPECT_EQ(port.sizes, (std::vector<std::size_t>{200, 200, 3, 3}));
  // Progress names each group, including the empty one.
  EXPECT_EQ(progress,
            (std::vector<std::string>{"ProductRelatedComponent", "ProductSellingModelOption",
                                      "PricebookEntry", "Empty"}));
  // Only groups with at least one deletion appear in deleted.
  EXPECT_EQ(result.deleted,
            (std::map<std::string, std::uint64_t>{{"ProductRelatedComponent", 200},
                                                  {"ProductSellingModelOption", 1}}));
  // The 400 components from the failed chunk and the unsent one, the two refused options and all
  // three entries fail, with the request's message carried to every id.
  EXPECT_EQ(result.failed.size(), 400U + 2U + 3U);
  EXPECT_EQ(result.failed.at("c0200"), "The request failed.");
  EXPECT_EQ(result.failed.at("c0599"), "The request failed.");
  EXPECT_EQ(result.failed.at("o1"), "ENTITY_IS_DELETED: entity is deleted");
  EXPECT_EQ(result.failed.at("o2"), "the target refused the record without naming a reason");
  EXPECT_EQ(result.failed.at("e3"),
            "the target answered the delete request with an unexpected body");
}

// In both runs the first chunk of 200 is deleted out of 600; the third number counts records whose
// outcome is unknown.
TEST(TargetFix, CancellationSaysWhatMayHaveBeenApplied) {
  const std::vector<DeleteGroup> groups = {{"PricebookEntry", numbered_ids("e", 600)}};
  ScriptedProbe before;
  DeletingPort quiet(
      [&before](std::size_t, const std::vector<std::string>& ids)
          -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
        // Cancellation is raised during the first chunk, so it is seen before the second is sent
        // and nothing is left uncertain.
        before.cancelled = true;
        return all_deleted(ids);
      });
  EXPECT_EQ(delete_target_fix_records(quiet, "tgt", groups, ignore_progress, before),
            (TargetFixOutcome{TargetFixCancelled{200, 600, 0}}));

  DeletingPort during(
      [](std::size_t call, const std::vector<std::string>& ids)
          -> std::expected<std::vector<record_port::RecordOutcome>, record_port::RecordPortError> {
        if (call == 2) {
          // The port reports cancellation during the second chunk, so its 200 records may or may
          // not have been deleted.
          return std::unexpected(record_port::RecordPortCancelled{});
        }
        return all_deleted(ids);
      });
  EXPECT_EQ(delete_target_fix_records(during, "tgt", groups, ignore_progress, ScriptedProbe{}),
            (TargetFixOutcome{TargetFixCancelled{200, 600, 200}}));
}

} // namespace
} // namespace quillmark::bundle_transfer
