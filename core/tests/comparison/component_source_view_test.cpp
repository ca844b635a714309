// The component source view: which files of the two retrieved projects a key shows, the edited
// body in place of the source, bundles as one text, and keys that must not reach outside.
#include <gtest/gtest.h>

#include "../documents/source_tree.h"
#include "comparison/component_source_view.h"

namespace quillmark::comparison {
namespace {

using documents::testing_support::SourceTree;
using domain::ComparisonRow;
using metadata_types::ComponentKey;
using metadata_types::MetadataType;

// Tests read_component_source_view against a temporary tree that holds a "source" and a "target"
// project, each with its files under force-app/main/default. put writes a file into one side. view
// first adds the key as a comparison row and then asks for its view, so every key it passes counts
// as compared. The refusal test builds one request by hand so that it can pass a key that no row
// holds. A text that is absent on one side shows up as nullopt, not as an error.
class ComponentSourceViewTest : public ::testing::Test {
 protected:
  // The side is the first part of the path, so put("source", "classes/Invoice.cls", ...) writes
  // source/force-app/main/default/classes/Invoice.cls inside the tree.
  void put(std::string_view side, std::string_view relative, std::string_view text) {
    const std::filesystem::path path =
        std::filesystem::path(side) / "force-app/main/default" / relative;
    tree_.write(path.native(), text);
  }

  // Each call appends a row, so rows build up across calls in one test. The request passes "dev"
  // and "repo@main", and the expected views repeat them as their first two fields.
  std::expected<ComponentSourceView, SourceViewRefusal>
  view(const ComponentKey& key, std::optional<std::filesystem::path> edited = std::nullopt) {
    rows_.push_back(ComparisonRow{.snapshot = {.key = key}});
    const std::filesystem::path source = tree_ / "source";
    const std::filesystem::path target = tree_ / "target";
    return read_component_source_view(
        {rows_, "dev", "repo@main", source, target, key, std::move(edited)});
  }

  SourceTree tree_;
  std::vector<ComparisonRow> rows_;
};

TEST_F(ComponentSourceViewTest, ApexShowsBothSidesWithMetadataAndTheEditedBody) {
  put("source", "classes/Invoice.cls", "class Invoice {}");
  put("source", "classes/Invoice.cls-meta.xml", "<ApexClass/>");
  put("target", "classes/Invoice.cls", "class Invoice { old }");
  put("target", "classes/Invoice.cls-meta.xml", "<ApexClass>old</ApexClass>");
  const ComponentKey key{MetadataType::ApexClass, "Invoice"};
  // The fields go in this order: the two side names, the source and target bodies, then the source
  // and target metadata documents.
  EXPECT_EQ(view(key),
            (ComponentSourceView{"dev", "repo@main", "class Invoice {}", "class Invoice { old }",
                                 "<ApexClass/>", "<ApexClass>old</ApexClass>"}));

  // The edited file lies outside both project roots. It replaces only source_text, and the source
  // metadata still comes from the project.
  const auto edited = tree_.write("edits/Invoice.cls", "class Invoice { edited }");
  const auto with_edit = view(key, edited);
  ASSERT_TRUE(with_edit);
  EXPECT_EQ(with_edit->source_text, "class Invoice { edited }");
  EXPECT_EQ(with_edit->source_metadata_text, "<ApexClass/>");
}

TEST_F(ComponentSourceViewTest, DocumentPathsFollowTheType) {
  put("source", "layouts/Account-Main.layout-meta.xml", "<Layout>src</Layout>");
  put("target", "layouts/Account-Main.layout-meta.xml", "<Layout>tgt</Layout>");
  put("source", "objects/Account/fields/Tier__c.field-meta.xml", "<CustomField/>");

  // The part after "::" names a layout element, yet both texts are the whole layout document of
  // each side, and the metadata text stays nullopt.
  const auto layout_item = view({MetadataType::Layout, "Account-Main::Industry"});
  ASSERT_TRUE(layout_item);
  EXPECT_EQ(layout_item->source_text, "<Layout>src</Layout>");
  EXPECT_EQ(layout_item->target_text, "<Layout>tgt</Layout>");
  EXPECT_EQ(layout_item->source_metadata_text, std::nullopt);

  // Only in the source: the target side is absent, not an error.
  const auto field = view({MetadataType::CustomField, "Account.Tier__c"});
  ASSERT_TRUE(field);
  EXPECT_EQ(field->source_text, "<CustomField/>");
  EXPECT_EQ(field->target_text, std::nullopt);
}

TEST_F(ComponentSourceViewTest, ABundleIsOneTextOfItsFilesInPathOrderWithoutLinks) {
  put("source", "lwc/card/card.js", "export default 1;");
  put("source", "lwc/card/card.html", "<template></template>\n");
  put("source", "lwc/card/card.js-meta.xml", "");
  put("source", "lwc/card/sub/util.js", "x");
  tree_.write("outside.txt", "secret");
  // The link points at a file outside the project. The expected bundle text below has no leak.js
  // section, so the linked file is left out.
  tree_.link("source/force-app/main/default/lwc/card/leak.js", tree_ / "outside.txt");

  const auto bundle = view({MetadataType::LightningComponentBundle, "card"});
  ASSERT_TRUE(bundle);
  // Files come sorted by path relative to the bundle folder, sub/ included. Each one is written as
  // "=== path ===\n", then its content, then "\n\n". The empty meta file therefore gives three
  // newlines in a row.
  EXPECT_EQ(bundle->source_text, "=== card.html ===\n<template></template>\n\n"
                                 "=== card.js ===\nexport default 1;\n\n"
                                 "=== card.js-meta.xml ===\n\n\n"
                                 "=== sub/util.js ===\nx\n\n");
  EXPECT_EQ(bundle->target_text, std::nullopt);
}

// The hand-built request adds no row for "Other", so the key fails the row check and is refused as
// NotFound.
TEST_F(ComponentSourceViewTest, RefusesKeysOutsideTheRowsAndPathsThatClimbOut) {
  put("source", "classes/Invoice.cls", "class Invoice {}");
  rows_.push_back(ComparisonRow{.snapshot = {.key = {MetadataType::ApexClass, "Invoice"}}});
  const std::filesystem::path source = tree_ / "source";
  const std::filesystem::path target = tree_ / "target";
  const ComponentKey other{MetadataType::ApexClass, "Other"};
  EXPECT_EQ(read_component_source_view({rows_, "a", "b", source, target, other, std::nullopt}),
            std::unexpected(SourceViewRefusal::NotFound));

  // view has registered each of these keys as a row, so the NotFound comes from the name itself:
  // an empty name, a path that climbs upward, or "..".
  for (const ComponentKey& key : {ComponentKey{MetadataType::ApexClass, ""},
                                  ComponentKey{MetadataType::ApexClass, "../../../etc/passwd"},
                                  ComponentKey{MetadataType::LightningComponentBundle, ".."}}) {
    EXPECT_EQ(view(key), std::unexpected(SourceViewRefusal::NotFound)) << key.name;
  }
  // A data record key is refused with a different reason, UnsupportedType, and not with NotFound.
  EXPECT_EQ(view({MetadataType::data_record(0), "Gold"}),
            std::unexpected(SourceViewRefusal::UnsupportedType));
}

TEST_F(ComponentSourceViewTest, TextThatIsNotUtf8IsAbsent) {
  // The byte \xff never occurs in UTF-8. The view still succeeds, but that side's text is nullopt.
  put("source", "classes/Bad.cls", "class \xff {}");
  const auto bad = view({MetadataType::ApexClass, "Bad"});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->source_text, std::nullopt);
}

} // namespace
} // namespace quillmark::comparison
