// The document synthesis of both orgs: gates, name checks, block reasons and the documents.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "revenue_sync/bundle_synthesis.h"
#include "synthesis_orgs.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

std::filesystem::path fixture_path(std::string_view name) {
  // With QM_SOURCE_DIR unset, fixtures resolve against the working directory, so a run from
  // another directory reads missing files and fails.
  const char* root = std::getenv("QM_SOURCE_DIR");
  return std::filesystem::path(root == nullptr ? "." : root) / "core/tests/revenue_sync/fixtures" /
         name;
}

// Writes the fixture when QM_UPDATE_GOLDEN is set, so a reviewed change is one rerun.
void expect_golden(std::string_view name, const std::string& text) {
  const std::filesystem::path path = fixture_path(name);
  // The write comes before the read, so in update mode the comparison is against the text just
  // written; a missing fixture reads as empty text and fails with its path.
  if (std::getenv("QM_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::ifstream file(path, std::ios::binary);
  const std::string golden{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, golden) << path;
}

TEST(BundleSynthesis, NothingSelectedAsksNothing) {
  FakeRecordPort port;
  // An empty request must not touch the port at all, not even for a describe.
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({}, {}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->lines.empty());
  EXPECT_TRUE(port.calls.empty());
}

TEST(BundleSynthesis, AnOldApiVersionBlocksBothTypesWithoutAsking) {
  FakeRecordPort port;
  // 66.0 is below the 67.0 minimum, so both types are blocked before any call; the bundle line
  // comes before the model line.
  const auto report = synthesize_bundle_documents(
      port, synthesis_request({"Laptop Pro"}, {}, "66.0"), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  const std::string reason = "Product bundles and constraint models need Metadata API 67.0 or "
                             "later; this comparison runs on 66.0.";
  EXPECT_EQ(report->lines,
            (std::vector<std::string>{"ProductBundle rows are blocked: " + reason,
                                      "ConstraintModel rows are blocked: " + reason}));
  // `blocked_types` holds the bare reason, while `lines` prefixes it with the type.
  EXPECT_EQ(report->blocked_types.at(MetadataType::ConstraintModel), reason);
  EXPECT_TRUE(report->source_documents.empty());
  EXPECT_TRUE(port.calls.empty());
}

TEST(BundleSynthesis, CaseCollidingNamesBlockTheirRowsButKeepTheirDocuments) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  // Two spellings of one name block both rows with one shared reason listing them in byte order
  // (upper case first); "Other" stays unblocked.
  const auto report = synthesize_bundle_documents(
      port, synthesis_request({"Laptop Pro", "LAPTOP PRO", "Other"}, {}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  const std::string reason = "Ambiguous product bundle name: LAPTOP PRO, Laptop Pro";
  EXPECT_EQ(report->blocked_rows.at({MetadataType::ProductBundle, "Laptop Pro"}), reason);
  EXPECT_EQ(report->blocked_rows.at({MetadataType::ProductBundle, "LAPTOP PRO"}), reason);
  EXPECT_FALSE(report->blocked_rows.contains({MetadataType::ProductBundle, "Other"}));
  // A blocked row still gets its document, so the comparison can show both sides.
  EXPECT_TRUE(
      report->source_documents.contains("productBundles/Laptop Pro.productBundle-meta.xml"));
}

TEST(BundleSynthesis, CollisionsLowerCaseFully) {
  struct Case {
    std::set<std::string> names;
    std::vector<std::string> colliding;
  };
  // Byte-ordered results: "KIT" < "Kit" < "kit". The German pair must not collide, so the check
  // lowercases letter by letter and does not fold the sharp s into "ss"; the Greek pair must
  // collide.
  const Case cases[] = {
      {{"Kit", "KIT", "kit", "Other"}, {"KIT", "Kit", "kit"}},
      {{"Straße", "STRASSE"}, {}},
      {{"ΟΔΟΣ", "οδος"}, {"ΟΔΟΣ", "οδος"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_case_colliding_names(c.names), c.colliding);
  }
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) {
    twelve.push_back(fmt::format("N{:02}", i));
  }
  // Twelve names list only the first ten, and the count of the rest follows: 12 - 10 = 2 gives
  // "(and 2 more)".
  EXPECT_EQ(join_ambiguous_names("product bundle name", twelve),
            "Ambiguous product bundle name: N00, N01, N02, N03, N04, N05, N06, N07, N08, N09 (and "
            "2 more)");
}

TEST(BundleSynthesis, MissingObjectsBlockBundlesWithOneLine) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  // Three pairs are missing, yet the expected single line names only two, in the order shown, so
  // the order in which objects and orgs are checked is part of what this test fixes.
  port.unknown_objects = {{"target@example.com", "ProductSellingModelOption"},
                          {"source@example.com", "PricebookEntry"},
                          {"target@example.com", "PricebookEntry"}};
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({"Laptop Pro"}, {}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->lines,
            (std::vector<std::string>{
                "ProductBundle rows are blocked: The object ProductSellingModelOption does not "
                "exist in Target Org.; The object PricebookEntry does not exist in Source Org."}));
  // A blocked type writes no document on either side.
  EXPECT_TRUE(report->source_documents.empty());
  EXPECT_TRUE(report->target_documents.empty());
}

TEST(BundleSynthesis, UnsafeNamesAreSkippedWithOneLine) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  // One names a path and two end in a space; each is skipped with its own line, bundles first in
  // set order ("../etc" sorts before "Laptop Pro "), then models.
  const auto report = synthesize_bundle_documents(
      port, synthesis_request({"Laptop Pro ", "../etc"}, {"Bad/Model"}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->lines, (std::vector<std::string>{
                               "../etc is not a valid record row name and was skipped.",
                               "Laptop Pro  is not a valid record row name and was skipped.",
                               "Bad/Model is not a valid record row name and was skipped."}));
  EXPECT_TRUE(report->source_documents.empty());
}

TEST(BundleSynthesis, DuplicateGroupsAndComponentsBlockTheRow) {
  FakeRecordPort port;
  describe_bundle_objects(port);
  OrgTables org = source_org();
  // A second group with the same name under the same parent makes the group name ambiguous.
  org.groups.push_back(record(
      R"({"Id":"0PgS000000000002","Name":"Accessories","ParentProductId":"01tS000000000001"})"));
  OrgTables components_twice = source_org();
  components_twice.components.push_back(components_twice.components.front());
  // A fresh Id makes the copy a distinct record with the same product and group as the first.
  components_twice.components.back()["Id"] = "0PcS000000000009";
  struct Case {
    OrgTables org;
    std::string reason;
  };
  const Case cases[] = {
      {org, "Ambiguous product component group name: Accessories"},
      {components_twice, "Ambiguous product related component: product Dock in group Accessories"},
  };
  for (const Case& c : cases) {
    // Each case gets its own port, so calls and rules from one case cannot answer another.
    FakeRecordPort case_port;
    describe_bundle_objects(case_port);
    serve_orgs(case_port, {{"source@example.com", c.org}, {"target@example.com", target_org()}});
    const auto report = synthesize_bundle_documents(
        case_port, synthesis_request({"Laptop Pro"}, {}), NeverCancelled());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->blocked_rows.at({MetadataType::ProductBundle, "Laptop Pro"}), c.reason);
    // Ambiguity blocks the row, but the source document is still written.
    EXPECT_EQ(report->source_documents.size(), 1u);
  }
}

TEST(BundleSynthesis, ATargetAmbiguityExtendsTheSourceReason) {
  FakeRecordPort port;
  describe_bundle_objects(port);
  OrgTables target = target_org();
  // A second target bundle with the same name adds a count-based reason that is appended to the
  // source's collision reason with "; ".
  target.products.push_back(
      record(R"({"Id":"01tT000000000000","Name":"Laptop Pro","Type":"Bundle"})"));
  serve_orgs(port, {{"source@example.com", source_org()}, {"target@example.com", target}});
  const auto report = synthesize_bundle_documents(
      port, synthesis_request({"Laptop Pro", "laptop pro"}, {}), NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->blocked_rows.at({MetadataType::ProductBundle, "Laptop Pro"}),
            "Ambiguous product bundle name: Laptop Pro, laptop pro; Ambiguous product bundle "
            "name: Laptop Pro (2 records in Target Org).");
}

TEST(BundleSynthesis, AFailedDescribeEndsTheSynthesis) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  // Failures are keyed by object name alone, so this describe fails for whichever org asks first.
  port.describe_failures.emplace("ProductComponentGroup", failed("The org is unreachable."));
  const auto report =
      synthesize_bundle_documents(port, synthesis_request({"Laptop Pro"}, {}), NeverCancelled());
  ASSERT_FALSE(report.has_value());
  // The port's error is returned as the synthesis result; no partial report is given.
  EXPECT_EQ(report.error(), failed("The org is unreachable."));
}

TEST(BundleSynthesis, SchemaComparesWhatBothOrgsCanSelect) {
  cli::SObjectField formula = createable("Total");
  formula.calculated = true;
  cli::SObjectField key = createable("TideloomExternalId__c");
  key.externalId = true;
  cli::SObjectField read_only = createable("CreatedDate");
  read_only.createable = false;
  // Only plain createable fields in both orgs are compared, sorted; the one-sided lists name only
  // plain createable fields, so calculated, external Id and reference fields are not listed at
  // all, nor is a field that is not createable in the target.
  const auto schema = build_object_schema(
      "Product2",
      describe_with("Product2", {createable("Name"), createable("SourceOnly__c"), formula, key,
                                 createable("Family"), createable("OwnerId", "reference")}),
      describe_with("Product2", {createable("Name"), createable("Family"), read_only,
                                 createable("TargetOnly__c")}));
  EXPECT_EQ(schema.compared, (std::vector<std::string>{"Family", "Name"}));
  EXPECT_EQ(schema.omitted_source, (std::vector<std::string>{"SourceOnly__c"}));
  EXPECT_EQ(schema.omitted_target, (std::vector<std::string>{"TargetOnly__c"}));
}

// A record text with a control character XML has no form for would make a document that every
// reader refuses: no document for that side, and the row blocked with a reason naming it.
TEST(BundleSynthesis, AControlCharacterNoDocumentCanCarryBlocksTheRowOnThatSide) {
  // `source_side` tells which org's text holds the character and so which side loses its document.
  struct Case {
    std::string_view label;
    ComponentKey key;
    std::string reason;
    bool source_side;
  };
  const Case cases[] = {
      {"a bundle product's description in the target",
       {MetadataType::ProductBundle, "Laptop Pro"},
       "The product bundle Laptop Pro in Target Org holds the control character U+0001, which an "
       "XML document cannot carry; its document was not written.",
       false},
      {"a model version's text in the source",
       {MetadataType::ConstraintModel, "Laptop_Rules"},
       "The constraint model Laptop_Rules in Source Org holds the control character U+000B, which "
       "an XML document cannot carry; its document was not written.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeRecordPort port;
    describe_bundle_objects(port);
    OrgTables target = target_org();
    // Both cases put U+0001 in the target's bundle description, but the model case selects no
    // bundle, so only the vertical tab in a source version text is reported there.
    target.products.front()["Description"] = "Workstation\x01 dock";
    serve_orgs(port, {{"source@example.com", source_org()}, {"target@example.com", target}});
    // Version Id to model text; only the second source version holds the vertical tab (U+000B).
    port.model_texts = {{"9QMS000000000001", "constraint Dock -> Laptop;"},
                        {"9QMS000000000002", "constraint Dock\v-> Laptop;"},
                        {"9QMT000000000001", "constraint Dock -> Laptop;"}};
    const bool bundle = c.key.type == MetadataType::ProductBundle;
    const auto report = synthesize_bundle_documents(
        port,
        synthesis_request(bundle ? std::set<std::string>{c.key.name} : std::set<std::string>{},
                          bundle ? std::set<std::string>{} : std::set<std::string>{c.key.name}),
        NeverCancelled());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->lines, std::vector<std::string>{c.reason});
    EXPECT_EQ(report->blocked_rows, (std::map<ComponentKey, std::string>{{c.key, c.reason}}));
    // The side with the character gets no document; the other side still gets its one.
    EXPECT_EQ(report->source_documents.size(), c.source_side ? 0u : 1u);
    EXPECT_EQ(report->target_documents.size(), c.source_side ? 1u : 0u);
  }
}

TEST(BundleSynthesis, DocumentsOfBothOrgsMatchTheirGoldenFiles) {
  FakeRecordPort port;
  serve_synthesis_orgs(port);
  // Two models are selected, yet each side is expected to hold two documents in all: one bundle
  // and one model.
  SynthesisRequest request = synthesis_request({"Laptop Pro"}, {"Laptop_Rules", "Vendor_Rules"});
  // The source side is given a definition and a definition version, which reach the source model
  // document.
  request.source.definitions = {{"Laptop_Rules", "<ExpressionSetDefinition/>"}};
  request.source.definition_versions = {{"Laptop_Rules_V2", "<ExpressionSetDefinitionVersion/>"}};
  const auto report = synthesize_bundle_documents(port, request, NeverCancelled());
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->lines.empty());
  EXPECT_TRUE(report->blocked_rows.empty());
  ASSERT_EQ(report->source_documents.size(), 2u);
  ASSERT_EQ(report->target_documents.size(), 2u);
  expect_golden("source_laptop_pro.productBundle-meta.xml",
                report->source_documents.at("productBundles/Laptop Pro.productBundle-meta.xml"));
  expect_golden("target_laptop_pro.productBundle-meta.xml",
                report->target_documents.at("productBundles/Laptop Pro.productBundle-meta.xml"));
  expect_golden(
      "source_laptop_rules.constraintModel-meta.xml",
      report->source_documents.at("constraintModels/Laptop_Rules.constraintModel-meta.xml"));
  expect_golden(
      "target_laptop_rules.constraintModel-meta.xml",
      report->target_documents.at("constraintModels/Laptop_Rules.constraintModel-meta.xml"));
  // 12 describes, 4 model-object describes; per org: classifications, models, 7 bundle queries,
  // versions, tags, and the four reference queries of the source's one chunk of Ids.
  EXPECT_EQ(port.count("describe"), 16u);
  // Three model texts are read across both orgs; each read is counted separately from the queries.
  EXPECT_EQ(port.count("read_text"), 3u);
}

} // namespace
} // namespace quillmark::revenue_sync
