// The layout, custom field, global value set and object child steps over small documents.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/object_family_steps.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::key;
using testing::record;
using Keys = std::vector<metadata_types::ComponentKey>;

// Builds a CustomField record whose document wraps body in a CustomField root with the metadata
// namespace.
ComponentRecord field_record(std::string_view name, std::string_view body) {
  return record(MetadataType::CustomField, name, document("CustomField", body));
}

// Wraps items in one section and one column, then appends related_lists after the sections, all
// inside a Layout root; related_lists defaults to nothing.
std::string layout(std::string_view items, std::string_view related_lists = "") {
  return document("Layout", "<layoutSections><layoutColumns>" + std::string(items) +
                                "</layoutColumns></layoutSections>" + std::string(related_lists));
}
// One layout item that places a field by its bare name, without the object prefix.
std::string field_item(std::string_view field) {
  return "<layoutItems><field>" + std::string(field) + "</field></layoutItems>";
}

// Layout names are read as Object-Layout. A custom object yields its CustomField and CustomObject
// keys, a standard object yields only its CustomField key, and only local custom fields count as
// items (Region__c does, Name and ns__Region__c do not). A related list leads to its child object
// either through a custom lookup field in its name or through a custom column in fields. A name
// with no dash, or an unparsable document, yields nothing, and this step takes no warnings list.
TEST(LayoutFieldsStep, FollowsTheLayoutObjectAndChildObjects) {
  struct Case {
    std::string_view name;
    std::string_view layout_name;
    std::string text;
    Keys expected;
  };
  const Case cases[] = {
      {"custom field item",
       "Invoice__c-Invoice Layout",
       layout(field_item("Region__c")),
       {key("CustomField", "Invoice__c"), key("CustomObject", "Invoice__c")}},
      {"standard and namespaced items",
       "Invoice__c-Invoice Layout",
       layout(field_item("Name") + field_item("ns__Region__c")),
       {}},
      {"standard object",
       "Account-Account Layout",
       layout(field_item("Region__c")),
       {key("CustomField", "Account")}},
      {"related list through its lookup field",
       "Account-Account Layout",
       layout("", "<relatedLists><relatedList>Line__c.Invoice__c</relatedList></relatedLists>"),
       {key("CustomField", "Line__c"), key("CustomObject", "Line__c")}},
      {"related list through a column",
       "Account-Account Layout",
       layout("", "<relatedLists><fields>Amount__c</fields><relatedList>Line__c.Account"
                  "</relatedList></relatedLists>"),
       {key("CustomField", "Line__c"), key("CustomObject", "Line__c")}},
      {"standard related list",
       "Account-Account Layout",
       layout("", "<relatedLists><relatedList>RelatedContactList</relatedList></relatedLists>"),
       {}},
      {"name without a dash", "Invoice", layout(field_item("Region__c")), {}},
      {"unparsable layout", "Invoice__c-Invoice Layout", "<Layout", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each layout runs alone with an empty selection, so the result holds only what that document
    // leads to.
    EXPECT_EQ(expand_layout_fields({record(MetadataType::Layout, c.layout_name, c.text)}, {}),
              c.expected);
  }
}

// The field under test is always Contact.Manager__c, and that is the name the warning quotes. A
// custom referenceTo target gives both keys, while Account and ns__Invoice__c give none. A filter
// item's object gives only its CustomField key, even for the standard Account. When the target and
// a filter name the same object the keys merge, a $User filter object warns, and a selection that
// already holds the object's fields drops just the CustomField key.
TEST(CustomFieldLookupsStep, FollowsTargetsAndFilterObjects) {
  struct Case {
    std::string_view name;
    std::string body;
    SelectionMap selection;
    Keys expected;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"custom target",
       "<referenceTo>Invoice__c</referenceTo>",
       {},
       {key("CustomField", "Invoice__c"), key("CustomObject", "Invoice__c")},
       {}},
      {"standard and namespaced targets",
       "<referenceTo>Account</referenceTo><referenceTo>ns__Invoice__c</referenceTo>",
       {},
       {},
       {}},
      {"filter object brings its fields only",
       "<lookupFilter><filterItems><field>Account.Region__c</field></filterItems>"
       "<filterItems><field>Line__c.Status__c</field></filterItems></lookupFilter>",
       {},
       {key("CustomField", "Account"), key("CustomField", "Line__c")},
       {}},
      {"target and filter object together",
       "<referenceTo>Invoice__c</referenceTo><lookupFilter><filterItems>"
       "<field>Invoice__c.Status__c</field></filterItems></lookupFilter>",
       {},
       {key("CustomField", "Invoice__c"), key("CustomObject", "Invoice__c")},
       {}},
      {"invalid filter object",
       "<lookupFilter><filterItems><field>$User.Region__c</field></filterItems></lookupFilter>",
       {},
       {},
       {"Object name '$User' referenced by custom field 'Contact.Manager__c' is not a valid "
        "member name; it was not followed."}},
      {"fields already selected",
       "<referenceTo>Invoice__c</referenceTo>",
       {{MetadataType::CustomField, {"Invoice__c"}}},
       {key("CustomObject", "Invoice__c")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::DependencyWarnings warnings;
    EXPECT_EQ(expand_custom_field_lookups({field_record("Contact.Manager__c", c.body)}, c.selection,
                                          warnings),
              c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The summarized field and the foreign key both name Line__c, so its keys appear once. The
// namespaced filter object ns__Line__c still gives a CustomField key but no CustomObject key, and
// $Source warns instead of being followed. The expected keys are in sorted order, with both
// CustomField keys before the CustomObject key.
TEST(CustomFieldSummariesStep, FollowsEveryObjectTheSummaryNames) {
  domain::DependencyWarnings warnings;
  const Keys keys = expand_custom_field_summaries(
      {field_record("Invoice__c.Total__c",
                    "<summarizedField>Line__c.Amount__c</summarizedField>"
                    "<summaryForeignKey>Line__c.Invoice__c</summaryForeignKey>"
                    "<summaryFilterItems><field>ns__Line__c.Status__c</field></summaryFilterItems>"
                    "<summaryFilterItems><field>$Source.Status__c</field></summaryFilterItems>")},
      {}, warnings);
  EXPECT_THAT(keys, ElementsAre(key("CustomField", "Line__c"), key("CustomField", "ns__Line__c"),
                                key("CustomObject", "Line__c")));
  EXPECT_THAT(warnings, ElementsAre("Object name '$Source' referenced by custom field "
                                    "'Invoice__c.Total__c' is not a valid member name; it was "
                                    "not followed."));
}

// A local valueSetName gives a GlobalValueSet key, a namespaced one is skipped silently, and a
// name with a space warns, quoting the field record's name.
TEST(GlobalValueSetsStep, FollowsLocalValueSetsByValidName) {
  struct Case {
    std::string_view value_set;
    Keys expected;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"Regions", {key("GlobalValueSet", "Regions")}, {}},
      {"ns__Regions", {}, {}},
      {"Sales Regions",
       {},
       {"Global value set name 'Sales Regions' referenced by 'Account.Region__c' is not a valid "
        "member name; it was not followed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_set);
    domain::DependencyWarnings warnings;
    // The value set name is spliced into the field's body unescaped.
    const std::string body =
        "<valueSet><valueSetName>" + std::string(c.value_set) + "</valueSetName></valueSet>";
    EXPECT_EQ(expand_global_value_sets({field_record("Account.Region__c", body)}, {}, warnings),
              c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// All three field steps read the same records into one shared warnings list. The broken document
// is expected to be reported once in total, not once per step, while the readable lookup field
// still yields its keys.
TEST(CustomFieldSteps, WarnOnceForADocumentAllThreeCannotRead) {
  const std::vector<ComponentRecord> fields = {
      record(MetadataType::CustomField, "Account.Broken__c", "<CustomField"),
      field_record("Account.Lookup__c", "<referenceTo>Invoice__c</referenceTo>")};
  domain::DependencyWarnings warnings;
  EXPECT_THAT(expand_global_value_sets(fields, {}, warnings), IsEmpty());
  EXPECT_THAT(expand_custom_field_lookups(fields, {}, warnings),
              ElementsAre(key("CustomField", "Invoice__c"), key("CustomObject", "Invoice__c")));
  EXPECT_THAT(expand_custom_field_summaries(fields, {}, warnings), IsEmpty());
  EXPECT_THAT(warnings, ElementsAre("Could not parse custom field 'Account.Broken__c'; its "
                                    "dependencies were not followed."));
}

TEST(ObjectChildrenStep, FollowsTheParentsOfSelectedChildren) {
  // Loose has no object part, Account is standard and ns__Thing__c is namespaced, so none of these
  // entries add keys.
  const SelectionMap request = {
      {testing::type_named("RecordType"), {"Invoice__c.Business", "Account.Business", "Loose"}},
      {testing::type_named("ListView"), {"Alert__e.All", "ns__Thing__c.All"}},
      {testing::type_named("ApexClass"), {"Invoice__c.Thing"}},
  };
  // The third argument lists Alert__e, and the expected key for that list view's parent is
  // PlatformEvent, not the CustomField and CustomObject pair that Invoice__c gets.
  EXPECT_THAT(expand_object_children(request, {}, {"Alert__e"}),
              ElementsAre(key("CustomField", "Invoice__c"), key("CustomObject", "Invoice__c"),
                          key("PlatformEvent", "Alert__e")));
  // With every key the first call produced already selected, plus CustomField Alert__e, the same
  // request yields nothing.
  const SelectionMap selected = {{MetadataType::CustomObject, {"Invoice__c"}},
                                 {MetadataType::CustomField, {"Alert__e", "Invoice__c"}},
                                 {MetadataType::PlatformEvent, {"Alert__e"}}};
  EXPECT_THAT(expand_object_children(request, selected, {}), IsEmpty());
}

} // namespace
} // namespace quillmark::dependency
