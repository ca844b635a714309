// The bundle model of one org's records: natural keys, key order, counts of unkeyed records.
#include <gtest/gtest.h>

#include "fake_record_port.h"
#include "revenue_sync/bundle_model.h"

namespace quillmark::revenue_sync {
namespace {

using namespace testing;
namespace rd = revenue_documents;

// Only the compared names listed here are copied from records into the model. For example,
// Product2 takes Description, IsActive and Name when a record has them.
const std::vector<rd::BundleSchemaObject> kModelSchema{
    {"Product2", {"Description", "IsActive", "Name"}, {}, {}},
    {"ProductClassification", {"Name"}, {}, {}},
    {"ProductComponentGroup", {"Sequence"}, {}, {}},
    {"PricebookEntry", {"UnitPrice"}, {}, {}}};

// Every other list in the set stays empty, so a test adds only the records it checks.
BundleRecordSet bundle_of(std::string_view product) {
  BundleRecordSet set;
  set.product = {record(product)};
  return set;
}

TEST(BundleModel, ABundleWithoutANameHasNoModel) {
  // A name of blanks only counts as no name, so no model is built.
  EXPECT_FALSE(build_bundle_model_from_records(bundle_of(R"({"Name":"  "})"), kModelSchema));
  EXPECT_TRUE(build_bundle_model_from_records(bundle_of(R"({"Name":"Kit"})"), kModelSchema));
}

TEST(BundleModel, FieldTextsKeepScalarsOnly) {
  const json::Json product =
      record(R"({"Description":" spaced ","IsActive":false,"Name":null,"Count":3,"List":[1]})");
  // Strings keep their blanks, and booleans and numbers become their text. Null, arrays and
  // missing fields are dropped, and the repeated Description yields one entry.
  const rd::FieldMap fields = record_field_texts(
      product, {"Description", "IsActive", "Name", "Count", "List", "Missing", "Description"});
  EXPECT_EQ(fields,
            (rd::FieldMap{{"Count", "3"}, {"Description", " spaced "}, {"IsActive", "false"}}));
}

TEST(BundleModel, UnkeyedRecordsAreCountedAndKeyedOnesSorted) {
  BundleRecordSet set = bundle_of(R"({"Name":"Kit","Description":"d"})");
  // Of the four groups, the blank-named one and the nameless one have no key. They are counted as
  // 2 unresolved ProductComponentGroup records, and the keyed ones sort as Alpha then Zeta.
  set.groups = {record(R"({"Name":"Zeta","Sequence":2})"), record(R"({"Name":" "})"),
                record(R"({"Sequence":1})"),
                record(R"({"Name":"Alpha","ParentGroup":{"Name":"Zeta"}})")};
  set.components = {
      record(R"({"ChildProduct":{"Name":"Wheel"},"ChildProductClassification":{"Code":"C9"}})"),
      record(
          R"({"ChildProductClassification":{"Code":"C1"},"ProductComponentGroup":{"Name":"Alpha"}})")};
  // The first record has a selling model and a JSON true, so it lands second and is standard. The
  // second record's string "true" does not count.
  set.price_book_entries = {
      record(
          R"({"Product2":{"Name":"Kit"},"Pricebook2":{"Name":"Std","IsStandard":true},"ProductSellingModel":{"Name":"Term"}})"),
      record(R"({"Product2":{"Name":"Kit"},"Pricebook2":{"Name":"Std","IsStandard":"true"}})")};
  // Only the exact type Bundle marks a bundle, and the records sort by name, putting Bell before
  // Wheel.
  set.child_products = {record(R"({"Name":"Wheel","Type":"Bundle"})"),
                        record(R"({"Name":"Bell","Type":"bundle"})")};
  const auto model = build_bundle_model_from_records(set, kModelSchema);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->unresolved_counts,
            (std::vector<rd::UnresolvedCount>{{"ProductComponentGroup", 2}}));
  ASSERT_EQ(model->groups.size(), 2u);
  EXPECT_EQ(model->groups[0].name, "Alpha");
  EXPECT_EQ(model->groups[0].parent, "Zeta");
  EXPECT_EQ(model->groups[1].fields, (rd::FieldMap{{"Sequence", "2"}}));
  // A child product orders before a child classification; the product wins the key.
  ASSERT_EQ(model->components.size(), 2u);
  EXPECT_EQ(model->components[0].child, rd::ComponentChild(rd::ChildProduct{"Wheel"}));
  EXPECT_EQ(model->components[1].child, rd::ComponentChild(rd::ChildClassification{"C1"}));
  // The entry without selling model comes first; only a JSON true marks the standard book.
  ASSERT_EQ(model->price_book_entries.size(), 2u);
  EXPECT_EQ(model->price_book_entries[0].selling_model, std::nullopt);
  EXPECT_FALSE(model->price_book_entries[0].standard);
  EXPECT_TRUE(model->price_book_entries[1].standard);
  ASSERT_EQ(model->child_products.size(), 2u);
  EXPECT_EQ(model->child_products[0].name, "Bell");
  EXPECT_FALSE(model->child_products[0].bundle);
  EXPECT_TRUE(model->child_products[1].bundle);
  // IsActive is absent because the product record lacks it, even though the schema compares it.
  EXPECT_EQ(model->product.fields, (rd::FieldMap{{"Description", "d"}, {"Name", "Kit"}}));
}

TEST(BundleModel, ClassificationsFollowTheirParentsAsFarAsTheOrgHasThem) {
  BundleRecordSet set = bundle_of(R"({"Name":"Kit","BasedOn":{"Code":"C2"}})");
  // The walk starts from the product's based-on C2 and the component's X, then follows parents
  // through the records present. C1's parent C0 has no record, so the walk stops there but C0
  // stays as C1's parent. The X and Y cycle lists each code once, and the output is sorted by
  // code.
  set.classifications = {
      record(R"({"Code":"C2","ParentProductClassification":{"Code":"C1"}})"),
      record(R"({"Code":"C1","ParentProductClassification":{"Code":"C0"},"Name":"Top"})"),
      record(R"({"Code":"X","ParentProductClassification":{"Code":"Y"}})"),
      record(R"({"Code":"Y","ParentProductClassification":{"Code":"X"}})")};
  set.components = {record(R"({"ChildProductClassification":{"Code":"X"}})")};
  const auto model = build_bundle_model_from_records(set, kModelSchema);
  ASSERT_TRUE(model);
  std::vector<std::pair<std::string, std::optional<std::string>>> listed;
  for (const auto& c : model->classifications) {
    listed.emplace_back(c.code, c.parent);
  }
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                        {"C1", "C0"}, {"C2", "C1"}, {"X", "Y"}, {"Y", "X"}}));
  EXPECT_EQ(model->classifications[0].fields, (rd::FieldMap{{"Name", "Top"}}));
  EXPECT_EQ(model->product.based_on, "C2");
}

TEST(BundleModel, TaggedByListsTheOrgsOwnModelsOnce) {
  BundleRecordSet set = bundle_of(R"({"Name":"Kit"})");
  // Constraint models map an expression set id to its name. Rows pointing at 9QLforeign match no
  // model and are skipped, the two 9QL1 rows give Pricing once, and names sort as Alpha then
  // Pricing.
  set.constraint_models = {{"9QL1", "Pricing"}, {"9QL2", "Alpha"}};
  set.constraint_rows = {
      record(R"({"ExpressionSetId":"9QL1"})"), record(R"({"ExpressionSetId":"9QL1"})"),
      record(R"({"ExpressionSetId":"9QLforeign"})"), record(R"({"ExpressionSetId":"9QL2"})")};
  const auto model = build_bundle_model_from_records(set, kModelSchema);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->tagged_by, (std::vector<std::string>{"Alpha", "Pricing"}));
}

TEST(BundleModel, ComponentKeyTexts) {
  struct Case {
    std::string_view component;
    std::optional<std::string> text;
  };
  // A component with no child product or classification has no key at all, even when its group is
  // set.
  const Case cases[] = {
      {R"({"ChildProduct":{"Name":"Wheel"}})", "product Wheel"},
      {R"({"ChildProductClassification":{"Code":"C1"},"ProductComponentGroup":{"Name":"G"}})",
       "classification C1 in group G"},
      {R"({"ProductComponentGroup":{"Name":"G"}})", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto key = bundle_component_key(record(c.component));
    EXPECT_EQ(key ? std::optional(component_key_text(*key)) : std::nullopt, c.text) << c.component;
  }
}

} // namespace
} // namespace quillmark::revenue_sync
