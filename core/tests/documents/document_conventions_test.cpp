// The shared reading rules: accepted shapes, text assembly and normalisation, every refusal and
// its words, the file readers and the from-scratch writer.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/document_conventions.h"
#include "documents/metadata_namespace.h"
#include "metadata_types/type_catalogue.h"
#include "source_tree.h"

namespace quillmark::documents {
namespace {

using metadata_types::MetadataType;
using testing_support::metadata_document;
using testing_support::SourceTree;

constexpr std::string_view kNs = "http://soap.sforce.com/2006/04/metadata";
const std::filesystem::path kPath = "flows/Invoice.flow-meta.xml";

std::string flow(std::string_view body) {
  return metadata_document("Flow", body);
}

std::string document_conventions_detail_of(const MetadataDocumentError& error) {
  const auto* invalid = std::get_if<MetadataDocumentError::Invalid>(&error.error);
  return invalid == nullptr ? "<not Invalid>" : invalid->detail;
}

struct ValuesCase {
  std::string name;
  std::string text;
  std::vector<std::string_view> wanted;
  // Either the values expected, or the detail of the Invalid error.
  MetadataValues values;
  std::optional<std::string> error;
};

TEST(ReadMetadataValues, AcceptedShapesAndRefusals) {
  const std::vector<ValuesCase> cases = {
      {"prefixed root declared for the right namespace",
       "<m:Flow "
       "xmlns:m=\"http://soap.sforce.com/2006/04/metadata\"><m:label>Pay</m:label></m:Flow>",
       {"label"},
       {{"label", "Pay"}},
       {}},
      {"root without any namespace",
       "<Flow><label>Pay</label></Flow>",
       {},
       {},
       "root element must be Flow"},
      {"root under another default namespace",
       "<Flow xmlns=\"urn:other\"><label>Pay</label></Flow>",
       {},
       {},
       "root element must be Flow"},
      {"another root name",
       metadata_document("CustomObject", ""),
       {},
       {},
       "root element must be Flow"},
      {"an empty-element root is checked too", "<Other/>", {}, {}, "root element must be Flow"},
      {"a second top-level element that is not the root",
       flow("") + "<Other xmlns=\"http://soap.sforce.com/2006/04/metadata\"/>",
       {},
       {},
       "root element must be Flow"},
      {"wanted child bound to another namespace is not read",
       flow("<o:label xmlns:o=\"urn:other\">Pay</o:label><status>Active</status>"),
       {"label", "status"},
       {{"status", "Active"}},
       {}},
      {"entities, character references, blanks and CR LF",
       flow("<label>  a&amp;b&#x41;\r\n</label>"),
       {"label"},
       {{"label", "a&bA"}},
       {}},
      {"CDATA is taken verbatim",
       flow("<label><![CDATA[&amp;]]></label>"),
       {"label"},
       {{"label", "&amp;"}},
       {}},
      {"line endings become line feeds and the ends are trimmed",
       flow("<description> \r\n a\r\nb\rc \n\t</description>"),
       {"description"},
       {{"description", "a\nb\nc"}},
       {}},
      {"empty-element tag and empty element both give the empty text",
       flow("<label/><status></status>"),
       {"label", "status"},
       {{"label", ""}, {"status", ""}},
       {}},
      {"the first occurrence wins, even when empty",
       flow("<label></label><label>Second</label>"),
       {"label"},
       {{"label", ""}},
       {}},
      {"text of nested elements joins the wanted element's text",
       flow("<label>a<b>c</b>d</label>"),
       {"label"},
       {{"label", "acd"}},
       {}},
      {"comments and processing instructions contribute nothing",
       flow("<label>a<!-- note -->b<?pi x?>c</label>"),
       {"label"},
       {{"label", "abc"}},
       {}},
      {"wanted names below the root's children are never read",
       flow("<step><label>Inner</label></step>"),
       {"label"},
       {},
       {}},
      {"unwanted elements are skipped", flow("<status>Active</status>"), {"label"}, {}, {}},
      {"unknown entity inside a wanted element",
       flow("<label>a&nbsp;b</label>"),
       {"label"},
       {},
       "unknown entity: nbsp"},
      {"unknown entity outside every wanted element",
       flow("<status>a&nbsp;b</status>"),
       {"label"},
       {},
       {}},
      {"bad character reference outside every wanted element",
       flow("<status>&#xD800;</status>"),
       {"label"},
       {},
       {}},
      {"only a declaration", "<?xml version=\"1.0\"?>", {"label"}, {}, {}},
      {"only white space", " \n\t ", {"label"}, {}, {}},
      {"doctype before the root with nothing wanted",
       "<!DOCTYPE Flow>" + flow(""),
       {},
       {},
       "doctype is not allowed"},
      {"doctype inside the root",
       "<Flow xmlns=\"http://soap.sforce.com/2006/04/metadata\"><!DOCTYPE x></Flow>",
       {},
       {},
       "doctype is not allowed"},
      {"input that ends inside the root",
       flow("").substr(0, flow("").size() - 8),
       {},
       {},
       "document is not properly closed"},
      {"input that ends inside a wanted element",
       "<Flow xmlns=\"http://soap.sforce.com/2006/04/metadata\"><label>Pay",
       {"label"},
       {},
       "document is not properly closed"},
      {"an end tag after the root has closed",
       flow("") + "</Flow>",
       {},
       {},
       "document is not properly closed"},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WantedNames wanted(c.wanted.begin(), c.wanted.end());
    auto values = read_metadata_values(c.text, kPath, "Flow", kNs, wanted);
    if (c.error) {
      ASSERT_FALSE(values.has_value());
      EXPECT_EQ(values.error(), MetadataDocumentError::invalid(kPath, *c.error));
    } else {
      ASSERT_TRUE(values.has_value()) << invalid_custom_field_error(values.error());
      EXPECT_EQ(*values, c.values);
    }
  }
}

TEST(ReadMetadataValues, TokenizerFailuresPassOnItsOwnDescription) {
  struct Case {
    std::string text;
    std::string detail_start;
  };
  const std::vector<Case> cases = {
      {flow("<label>a</status>"), "mismatched end tag"},
      {flow("<label>a & b</label>"), "'&'"},
      {flow("<label>&#xD800;</label>"), "character reference"},
  };
  const WantedNames wanted{"label"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto values = read_metadata_values(c.text, kPath, "Flow", kNs, wanted);
    ASSERT_FALSE(values.has_value());
    const auto* invalid = std::get_if<MetadataDocumentError::Invalid>(&values.error().error);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->path, kPath);
    EXPECT_NE(invalid->detail.find(c.detail_start), std::string::npos) << invalid->detail;
  }
}

TEST(ReadCustomFieldDocument, FixedRootAndWantedList) {
  const std::vector<std::string_view> wanted = {"type", "label"};
  auto values = read_custom_field_document(
      metadata_document("CustomField", "<type>Text</type><length>5</length><label>L</label>"),
      kPath, wanted);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (MetadataValues{{"type", "Text"}, {"label", "L"}}));

  auto wrong = read_custom_field_document(flow(""), kPath, wanted);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(document_conventions_detail_of(wrong.error()), "root element must be CustomField");
}

TEST(NormalizeLineEndings, PairsThenLoneCarriageReturnsThenUnicodeTrim) {
  EXPECT_EQ(normalize_line_endings("\xC2\xA0 a\r\r\nb \xE3\x80\x80"), "a\n\nb");
  EXPECT_EQ(normalize_line_endings("\r\n\r"), "");
  EXPECT_EQ(normalize_line_endings("a \t b"), "a \t b");
}

TEST(ResolveEntityReference, PredefinedEntitiesAndCharacterReferences) {
  std::string buffer;
  for (std::string_view name : {"lt", "gt", "amp", "apos", "quot", "#65", "#x42"}) {
    ASSERT_TRUE(resolve_entity_reference(name, buffer, kPath).has_value()) << name;
  }
  EXPECT_EQ(buffer, "<>&'\"AB");
  auto unknown = resolve_entity_reference("AMP", buffer, kPath);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), MetadataDocumentError::invalid(kPath, "unknown entity: AMP"));
}

TEST(ReadComponentDocument, FileFailuresAndTextAsRead) {
  SourceTree tree;
  auto missing = read_component_document(tree / "none.xml", "Flow", kNs);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            MetadataDocumentError::io("Could not read component metadata", {ENOENT}));
  EXPECT_EQ(invalid_custom_field_error(missing.error()), "Could not read component metadata");

  const std::string crlf = "<Flow xmlns=\"http://soap.sforce.com/2006/04/metadata\">\r\n"
                           "  <label> x </label>\r\n</Flow>\r\n";
  auto text = read_component_document(tree.write("a.xml", crlf), "Flow", kNs);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, crlf);

  // The eleventh byte (index 10) is not UTF-8.
  const auto bad_path = tree.write("bad.xml", std::string("<Flow xmln\xFF") + "s=\"x\"/>");
  auto bad = read_component_document(bad_path, "Flow", kNs);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            MetadataDocumentError::invalid(
                bad_path, "metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes from "
                          "index 10"));
  EXPECT_EQ(invalid_custom_field_error(bad.error()),
            "Invalid custom field metadata in " + bad_path.string() +
                ": metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 10");

  // A link is never followed, even to a valid document.
  tree.link("linked.xml", tree / "a.xml");
  auto linked = read_component_document(tree / "linked.xml", "Flow", kNs);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(),
            MetadataDocumentError::io("Could not read component metadata", {ELOOP}));
}

TEST(ReadTypedComponentDocument, NamespaceFollowsTheType) {
  SourceTree tree;
  const auto in_metadata_ns = tree.write("k.xml", metadata_document("ProductBundle", ""));
  auto refused = read_typed_component_document("Kit", MetadataType::ProductBundle, in_metadata_ns,
                                               "ProductBundle");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(document_conventions_detail_of(refused.error()), "root element must be ProductBundle");

  const std::string own =
      "<ProductBundle xmlns=\"urn:tideloom:revenue-cloud:product-bundle\"><a>1</a></ProductBundle>";
  const auto own_path = tree.write("own.xml", own);
  auto bundle =
      read_typed_component_document("Kit", MetadataType::ProductBundle, own_path, "ProductBundle");
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(*bundle, (domain::ComponentSnapshot{
                         .key = {MetadataType::ProductBundle, "Kit"},
                         .path = own_path,
                         .metadata = own,
                     }));
  EXPECT_TRUE(bundle->values.empty());
  EXPECT_FALSE(bundle->body.has_value());

  const auto model = tree.write(
      "m.xml", "<ConstraintModel xmlns=\"urn:tideloom:revenue-cloud:constraint-model\"/>");
  EXPECT_TRUE(
      read_typed_component_document("M", MetadataType::ConstraintModel, model, "ConstraintModel")
          .has_value());
  const auto generic = tree.write("p.xml", metadata_document("PermissionSet", ""));
  EXPECT_TRUE(read_typed_component_document(
                  "Admin", *metadata_types::metadata_type_from_name("PermissionSet"), generic,
                  "PermissionSet")
                  .has_value());
}

TEST(MetadataDocumentWriter, DeclarationRootIndentedEscapedChildrenAndBlocks) {
  std::string document = MetadataDocumentWriter("CustomObject")
                             .element("label", "Tom & \"Jerry\" <'s>")
                             .block("<fields>\n        <fullName>A__c</fullName>\n    </fields>")
                             .element("description", "")
                             .finish();
  EXPECT_EQ(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<CustomObject xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
                      "    <label>Tom &amp; &quot;Jerry&quot; &lt;&apos;s&gt;</label>\n"
                      "    <fields>\n        <fullName>A__c</fullName>\n    </fields>\n"
                      "    <description></description>\n"
                      "</CustomObject>\n");
  // What is written reads back as it was given.
  auto values = read_metadata_values(document, kPath, "CustomObject", MetadataNamespace,
                                     WantedNames{"label"});
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->at("label"), "Tom & \"Jerry\" <'s>");
}

} // namespace
} // namespace quillmark::documents
