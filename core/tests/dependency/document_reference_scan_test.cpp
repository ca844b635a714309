// The reference pairs read from comparison rows' documents and the required-by map built from
// them.
#include <gtest/gtest.h>

#include "dependency/document_reference_scan.h"
#include "revenue_documents/product_bundle_document.h"
#include "test_documents.h"

namespace quillmark::dependency {

// Lets gtest print a ReferencePair in failure messages as "Type:name -> Type:name". It sits in the
// pair's own namespace so that argument-dependent lookup finds it.
void PrintTo(const ReferencePair& pair, std::ostream* out) {
  *out << metadata_types::metadata_type_name(pair.from.type) << ":" << pair.from.name << " -> "
       << metadata_types::metadata_type_name(pair.to.type) << ":" << pair.to.name;
}

namespace {

using domain::ChangeKind;
using domain::ComparisonRow;
using domain::DeployScope;
using metadata_types::MetadataType;
using testing::document;
using testing::key;

// Builds a deployable row whose snapshot carries the key and raw metadata text; tests that need
// other flags change the fields afterwards.
ComparisonRow row(std::string_view type, std::string_view name, std::string text,
                  ChangeKind change = ChangeKind::UPDATE) {
  return ComparisonRow{.snapshot = {.key = key(type, name), .metadata = std::move(text)},
                       .deployable = true,
                       .change = change};
}

// Wraps a body in a CustomField document through the shared test helper.
ComparisonRow field(std::string_view name, std::string_view body) {
  return row("CustomField", name, document("CustomField", body));
}

// Writes a ProductBundle document whose children carry a flag saying whether each child is itself
// a bundle.
std::string bundle_document(const std::vector<std::pair<std::string, bool>>& children) {
  revenue_documents::ProductBundleDocument written;
  for (const auto& [name, bundle] : children) {
    written.child_products.push_back({.name = name, .bundle = bundle});
  }
  return revenue_documents::write_product_bundle_document(written);
}

// Builds a from-to pair; the scan's output lists these in order.
ReferencePair pair(std::string_view from_type, std::string_view from, std::string_view to_type,
                   std::string_view to) {
  return {key(from_type, from), key(to_type, to)};
}

// Each case scans one row on its own. Names with an "ns__" prefix, or names such as "Colors-2"
// that are not member names, give no pair and no warning. A lookup's referenceTo and a summary's
// foreign key are not followed. A custom metadata record's field is qualified with the "__mdt"
// type taken from the record name. A document with the wrong root element ("Flow") is also
// reported as unreadable.
TEST(DocumentReferenceScan, FindsEachKindOfReferenceAndDropsNamesThatCannotBeFollowed) {
  struct Case {
    std::string label;
    ComparisonRow row;
    std::vector<ReferencePair> pairs;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"global value set",
       field("Account.Color__c", "<valueSet><valueSetName>Colors</valueSetName></valueSet>"),
       {pair("CustomField", "Account.Color__c", "GlobalValueSet", "Colors")},
       {}},
      {"namespaced value set",
       field("Account.Color__c", "<valueSet><valueSetName>ns__Colors</valueSetName></valueSet>"),
       {},
       {}},
      {"value set that is no member name",
       field("Account.Color__c", "<valueSet><valueSetName>Colors-2</valueSetName></valueSet>"),
       {},
       {}},
      {"lookup filter fields but not the lookup target",
       field("Line__c.Invoice__c",
             "<referenceTo>Invoice__c</referenceTo><lookupFilter><filterItems>"
             "<field>Invoice__c.Status__c</field></filterItems></lookupFilter>"),
       {pair("CustomField", "Line__c.Invoice__c", "CustomField", "Invoice__c.Status__c")},
       {}},
      {"summarized field before filter fields, not the foreign key",
       field("Invoice__c.Total__c",
             "<summaryFilterItems><field>Line__c.Status__c</field></summaryFilterItems>"
             "<summarizedField>Line__c.Amount__c</summarizedField>"
             "<summaryForeignKey>Line__c.Invoice__c</summaryForeignKey>"),
       {pair("CustomField", "Invoice__c.Total__c", "CustomField", "Line__c.Amount__c"),
        pair("CustomField", "Invoice__c.Total__c", "CustomField", "Line__c.Status__c")},
       {}},
      {"unreadable field document, reported once by its three readers",
       row("CustomField", "Account.Broken__c", "<CustomField"),
       {},
       {"Could not parse custom field 'Account.Broken__c'; its dependencies were not followed."}},
      {"custom metadata record fields",
       row("CustomMetadata", "Region.Europe",
           document("CustomMetadata", "<values><field>Tier__c</field></values>")),
       {pair("CustomMetadata", "Region.Europe", "CustomField", "Region__mdt.Tier__c")},
       {}},
      {"custom metadata record without a type",
       row("CustomMetadata", "Europe", document("CustomMetadata", "")),
       {},
       {"Custom Metadata record name 'Europe' is not of the form Type.Record; its dependencies "
        "were not followed."}},
      {"context definition mapped objects",
       row("ContextDefinition", "Sales",
           document("ContextDefinition",
                    "<contextNodeMappings><object>Invoice__c</object><object>ns__Thing__c</object>"
                    "<object>Account</object></contextNodeMappings>")),
       {pair("ContextDefinition", "Sales", "CustomObject", "Invoice__c")},
       {}},
      {"dataset link table",
       row("DecisionTableDatasetLink", "Link",
           document("DecisionTableDatasetLink",
                    "<decisionTableName>Rates</decisionTableName><sourceObject>Invoice__c"
                    "</sourceObject>")),
       {pair("DecisionTableDatasetLink", "Link", "DecisionTable", "Rates")},
       {}},
      {"namespaced dataset link table",
       row("DecisionTableDatasetLink", "Link",
           document("DecisionTableDatasetLink",
                    "<decisionTableName>ns__Rates</decisionTableName>")),
       {},
       {}},
      {"unreadable dataset link",
       row("DecisionTableDatasetLink", "Link", document("Flow", "")),
       {},
       {"Could not parse Decision Table Dataset Link 'Link'; its dependencies were not "
        "followed."}},
  };
  // A fresh warning list for each case keeps one case's warnings from leaking into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    domain::DependencyWarnings warnings;
    // Each case's single row is passed as a one-element list.
    EXPECT_EQ(scan_document_references({c.row}, warnings), c.pairs);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The output is grouped by reference kind: context definitions, then value sets, then lookup
// filter fields, then summarized fields. Within a kind, pairs keep the order of the rows. So A's
// summarized field comes last even though A is the first row.
TEST(DocumentReferenceScan, GoesSectionBySectionThenRowByRow) {
  const std::vector<ComparisonRow> rows = {
      field("Account.A__c", "<valueSet><valueSetName>Colors</valueSetName></valueSet>"
                            "<summarizedField>Line__c.Amount__c</summarizedField>"),
      field("Account.B__c", "<lookupFilter><filterItems><field>Account.Region__c</field>"
                            "</filterItems></lookupFilter>"
                            "<valueSet><valueSetName>Sizes</valueSetName></valueSet>"),
      row("ContextDefinition", "Sales",
          document("ContextDefinition",
                   "<contextNodeMappings><object>Invoice__c</object></contextNodeMappings>")),
  };
  domain::DependencyWarnings warnings;
  EXPECT_EQ(scan_document_references(rows, warnings),
            (std::vector<ReferencePair>{
                pair("ContextDefinition", "Sales", "CustomObject", "Invoice__c"),
                pair("CustomField", "Account.A__c", "GlobalValueSet", "Colors"),
                pair("CustomField", "Account.B__c", "GlobalValueSet", "Sizes"),
                pair("CustomField", "Account.B__c", "CustomField", "Account.Region__c"),
                pair("CustomField", "Account.A__c", "CustomField", "Line__c.Amount__c"),
            }));
  EXPECT_TRUE(warnings.empty());
}

// A lists itself, B, C and a non-bundle. Only B is both a bundle and in the comparison, so A to B
// is the only pair. The self-reference and "Plain" are dropped silently. C gives a warning, which
// comes before the parse warning for "Broken".
TEST(DocumentReferenceScan, FollowsChildBundlesInTheComparisonAndWarnsAboutTheOthers) {
  const std::vector<ComparisonRow> rows = {
      row("ProductBundle", "A",
          bundle_document({{"A", true}, {"B", true}, {"C", true}, {"Plain", false}})),
      row("ProductBundle", "B", bundle_document({})),
      row("ProductBundle", "Broken", "<ProductBundle"),
  };
  domain::DependencyWarnings warnings;
  EXPECT_EQ(scan_document_references(rows, warnings),
            (std::vector<ReferencePair>{pair("ProductBundle", "A", "ProductBundle", "B")}));
  EXPECT_EQ(warnings,
            (domain::DependencyWarnings{
                "Product bundle A contains bundle C, which is not in this comparison.",
                "Could not parse Product Bundle 'Broken'; its dependencies were not followed."}));
}

// The result maps each referenced key to its first referrer, and only for referenced rows that
// travel without their metadata. "Blocked__c" keeps "First__c" rather than "Second__c". The
// unchanged, fully deployable and absent targets do not appear.
TEST(ScanRetrievedDocuments, NamesTheFirstReferrerOfEachChangedRowThatTravelsWithoutMetadata) {
  const auto summary = [](std::string_view name, std::string_view summarized) {
    return field(name, "<summarizedField>" + std::string(summarized) + "</summarizedField>");
  };
  ComparisonRow blocked = field("Line__c.Blocked__c", "");
  // A row that cannot be deployed and has a block reason is the first case that must be reported.
  blocked.deployable = false;
  blocked.block_reason = "Target object is missing";
  ComparisonRow permissions = field("Line__c.Permissions__c", "");
  // A permissions-only row travels without its metadata, so its referrer is reported too.
  permissions.scope = DeployScope::PERMISSIONS_ONLY;
  ComparisonRow unchanged = field("Line__c.Same__c", "");
  // A NO_CHANGE row is not deployable either, yet the expected map leaves it out.
  unchanged.change = ChangeKind::NO_CHANGE;
  unchanged.deployable = false;
  const ComparisonRow deployable = field("Line__c.Full__c", "");
  const std::vector<ComparisonRow> rows = {
      summary("Invoice__c.First__c", "Line__c.Blocked__c"),
      summary("Invoice__c.Second__c", "Line__c.Blocked__c"),
      summary("Invoice__c.Third__c", "Line__c.Permissions__c"),
      summary("Invoice__c.Fourth__c", "Line__c.Same__c"),
      summary("Invoice__c.Fifth__c", "Line__c.Full__c"),
      summary("Invoice__c.Sixth__c", "Line__c.Absent__c"),
      blocked,
      permissions,
      unchanged,
      deployable,
  };
  // The warnings are not checked here; the test checks only the returned map.
  domain::DependencyWarnings warnings;
  EXPECT_EQ(
      scan_retrieved_documents(rows, warnings),
      (domain::ReferenceOrigins{
          {key("CustomField", "Line__c.Blocked__c"), key("CustomField", "Invoice__c.First__c")},
          {key("CustomField", "Line__c.Permissions__c"), key("CustomField", "Invoice__c.Third__c")},
      }));
}

} // namespace
} // namespace quillmark::dependency
