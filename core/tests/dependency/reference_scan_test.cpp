// The scanner skeleton through the two custom field scanners: what is read, where, and the
// texts of the documents refused.
#include <optional>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dependency/custom_field_scanners.h"
#include "test_documents.h"

namespace quillmark::dependency {
namespace {

using testing::document;

// A CustomField document with the metadata namespace, wrapped around body.
std::string field(std::string_view body) {
  return document("CustomField", body);
}

// Every case must scan successfully. Values go into a set, trimmed, with blanks dropped; a comment
// splits nothing, and CDATA and known entities read as text. Only referenceTo elements directly
// under the root and in the metadata namespace count. A value holding a child element, or one
// inside a foreign element, is skipped without failing. An unknown entity outside a wanted value
// is tolerated, and a prefixed root or repeated byte-order marks before the declaration are
// accepted.
TEST(ReferenceScan, ReadsLookupTargetsByTheSkeletonRules) {
  struct Case {
    std::string_view name;
    std::string text;
    std::set<std::string> targets;
  };
  const Case cases[] = {
      {"empty root", R"(<CustomField xmlns="http://soap.sforce.com/2006/04/metadata"/>)", {}},
      {"two values and a repeat",
       field("<referenceTo>B__c</referenceTo><referenceTo>A__c</referenceTo>"
             "<referenceTo>B__c</referenceTo>"),
       {"A__c", "B__c"}},
      {"trimmed; blank dropped",
       field("<referenceTo>\n  Account \n</referenceTo><referenceTo> </referenceTo>"),
       {"Account"}},
      {"comment joins, CDATA read like text",
       field("<referenceTo>Acc<!-- x -->ount</referenceTo><referenceTo><![CDATA[Case]]>"
             "</referenceTo>"),
       {"Account", "Case"}},
      {"entity inside a value", field("<referenceTo>R&amp;D</referenceTo>"), {"R&D"}},
      {"unknown entity outside a value", field("<label>&nbsp;</label>"), {}},
      {"not directly under the root",
       field("<lookupFilter><referenceTo>A__c</referenceTo></lookupFilter>"),
       {}},
      {"wanted element holding a child", field("<referenceTo>A__c<b/></referenceTo>"), {}},
      {"foreign element hides its children",
       field(R"(<o:x xmlns:o="urn:o"><referenceTo>A__c</referenceTo></o:x>)"),
       {}},
      {"foreign wanted element",
       field(R"(<o:referenceTo xmlns:o="urn:o">A__c</o:referenceTo>)"),
       {}},
      {"prefixed root and children",
       R"(<m:CustomField xmlns:m="http://soap.sforce.com/2006/04/metadata">)"
       "<m:referenceTo>A__c</m:referenceTo></m:CustomField>",
       {"A__c"}},
      {"byte-order marks before the declaration",
       "\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\"?>" + field("<referenceTo>A__c</referenceTo>"),
       {"A__c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = scan_custom_field_lookups("Invoice__c.Customer__c", c.text);
    // ASSERT ends the whole test at the first failing case and prints the scanner's message.
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_EQ(scanned->reference_targets, c.targets);
  }
}

// Each refusal carries the label passed in and a fixed message. A second top-level element is
// reported as a bad root, and an unknown entity fails only inside a wanted value, unlike the label
// case above.
TEST(ReferenceScan, RefusesDocumentsWithTheirTexts) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"marks and blanks only", "\xEF\xBB\xBF \n", "document has no root element"},
      {"no namespace", "<CustomField/>", "root element must be CustomField"},
      {"other namespace", R"(<CustomField xmlns="urn:other"/>)",
       "root element must be CustomField"},
      {"second top-level element", field("") + document("Other", ""),
       "root element must be CustomField"},
      {"doctype after the root", field("") + "<!DOCTYPE x>", "doctype is not allowed"},
      {"cut off inside the root",
       R"(<CustomField xmlns="http://soap.sforce.com/2006/04/metadata"><label>x</label>)",
       "document is not properly closed"},
      {"unknown entity inside a value", field("<referenceTo>&nbsp;</referenceTo>"),
       "unknown entity: nbsp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = scan_custom_field_lookups("Invoice__c.Customer__c", c.text);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error(), (ScanFailure{"Invoice__c.Customer__c", c.message}));
  }
}

// Mismatched tags fail in the underlying reader, so only the label and a non-empty message are
// checked, not the message text.
TEST(ReferenceScan, PassesTheReadersOwnFailureOn) {
  const auto scanned = scan_custom_field_lookups("F", field("<a></b>"));
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().label, "F");
  EXPECT_FALSE(scanned.error().message.empty());
}

// A reference must be Object.Field with exactly one dot, a non-empty object part and a local
// custom field ending in __c. $User counts as an object, while standard fields, namespaced fields
// and relationship paths do not.
TEST(CustomFieldReference, AcceptsOnlyLocalCustomFieldsOfANamedObject) {
  struct Case {
    std::string_view value;
    bool reference;
  };
  const Case cases[] = {
      {"Invoice__c.Region__c", true},
      {"Account.Region__c", true},
      {"$User.Region__c", true},
      {"Account.Name", false},
      {"Account.ns__Region__c", false},
      {"Account.Owner.Region__c", false},
      {".Region__c", false},
      {"Region__c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_custom_field_reference(c.value), c.reference) << c.value;
  }
}

// $Source is dropped whatever its case, $User is kept, and Account.Name is dropped because it is
// not a custom field.
TEST(CustomFieldLookups, FilterFieldsDropTheSourceRecordInAnyCase) {
  const auto scanned = scan_custom_field_lookups(
      "Contact.Manager__c",
      field("<lookupFilter><filterItems><field>$Source.Region__c</field></filterItems>"
            "<filterItems><field>$SOURCE.Tier__c</field></filterItems>"
            "<filterItems><field>$User.Region__c</field></filterItems>"
            "<filterItems><field>Invoice__c.Region__c</field></filterItems>"
            "<filterItems><field>Account.Name</field></filterItems></lookupFilter>"));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->filter_fields,
            (std::set<std::string>{"$User.Region__c", "Invoice__c.Region__c"}));
}

// The non-qualifying Amount does not replace the earlier summarized field, while the second
// qualifying foreign key does replace the first. Summary filters keep $Source, unlike lookup
// filters.
TEST(CustomFieldSummaries, KeepsTheLastQualifyingValueAndHasNoSourceTest) {
  const auto scanned = scan_custom_field_summaries(
      "Invoice__c.Total__c",
      field("<summarizedField>Line__c.Amount__c</summarizedField>"
            "<summarizedField>Amount</summarizedField>"
            "<summaryForeignKey>Line__c.Invoice__c</summaryForeignKey>"
            "<summaryForeignKey>Line__c.Order__c</summaryForeignKey>"
            "<summaryFilterItems><field>$Source.Region__c</field></summaryFilterItems>"));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->summarized_field, "Line__c.Amount__c");
  EXPECT_EQ(scanned->summary_foreign_key, "Line__c.Order__c");
  EXPECT_EQ(scanned->filter_fields, (std::set<std::string>{"$Source.Region__c"}));
}

} // namespace
} // namespace quillmark::dependency
