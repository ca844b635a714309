// The product-bundle document: the writer byte for byte, reading it back, the reader's accepted
// shapes and failure texts, and the text scan of tagging models.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bundle_test_files.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::revenue_documents::bundles {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The reader's error texts count byte offsets from the start of the text, and these 65 bytes come
// first in every document built by the helper below. So a body's first byte sits at offset 65.
constexpr std::string_view kProductBundleDocumentOpenRoot =
    R"(<ProductBundle xmlns="urn:tideloom:revenue-cloud:product-bundle">)";

// The helper adds no declaration and no line breaks, so the body's bytes sit exactly after the
// open tag. Some failure cases append a second root or a stray end tag to its result.
std::string product_bundle_document_in_root(std::string_view body) {
  return std::string{kProductBundleDocumentOpenRoot} + std::string{body} + "</ProductBundle>";
}

// The streamed message is evaluated only when the expectation fails, so error() is read only on a
// failed read. An empty model is returned then, so the caller's comparisons still run and report
// instead of throwing from value().
ProductBundleDocument product_bundle_document_read_ok(std::string_view text) {
  auto read = read_product_bundle_document(text);
  EXPECT_TRUE(read.has_value()) << read.error().message;
  return read.value_or(ProductBundleDocument{});
}

// The model that the fixture laptop_pro.productBundle-meta.xml holds.
ProductBundleDocument laptop_pro() {
  ProductBundleDocument document;
  // Each schema object is a name, then the compared names, then the names omitted on the source
  // side and on the target side. This follows the member names compared, omitted_source and
  // omitted_target used in the round-trip test below.
  document.schema_objects = {
      {"Product2", {"Description", "Family"}, {"SourceOnly__c"}, {}},
      {"ProductComponentGroup", {}, {}, {"TargetOnly__c", "Other__c"}},
  };
  document.unresolved_counts = {{"ProductRelatedComponent", 3}};
  // The description holds a line break, an ampersand, angle brackets and both quote kinds, so the
  // fixture fixes how element text is escaped. The empty IsActive fixes how an empty field is
  // written.
  document.product.fields = {
      {"Description", "Line 1\nLine 2 & <more> \"quoted\" 'single'"},
      {"Family", "Hardware"},
      {"IsActive", ""},
  };
  document.product.based_on = "Laptop Spec";
  document.classifications = {{"CLS-1", std::nullopt, {{"Name", "Laptops"}}},
                              {"CLS-2", "CLS-1", {}}};
  // In a group, basedOn is only a field name, unlike in product and child products, where it maps
  // to based_on.
  document.groups = {{"Accessories",
                      std::nullopt,
                      {{"MinBundleComponents", "0"}, {"basedOn", "an ordinary field here"}}}};
  // The second component sets nothing but its child classification, so every optional member of a
  // component appears both set and unset.
  document.components = {
      {ChildProduct{"Mouse"},
       "Accessories",
       "Bundle Component",
       std::nullopt,
       "One-Time",
       {{"Quantity", "1"}}},
      {ChildClassification{"CLS-2"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  // The second name carries every character that needs escaping inside an attribute value, since
  // the reader takes a child product's name from an attribute.
  document.child_products = {
      {"Mouse", std::nullopt, {}, false},
      {"Dock \"Pro\" & <Co> 'x'", "Dock Spec", {{"Family", "Docks"}}, true},
  };
  document.selling_model_options = {{"Laptop Pro", "One-Time", {}}};
  // The second entry leaves both optional members empty and has no fields, covering the shortest
  // entry the writer can emit.
  document.price_book_entries = {
      {"Laptop Pro", "Standard Price Book", "One-Time", "USD", {{"UnitPrice", "1200"}}, true},
      {"Mouse", "Partner", std::nullopt, std::nullopt, {}, false},
  };
  document.tagged_by = {"Laptop_Rules", "Accessory & Co"};
  return document;
}

// Whole-string equality means any change in order, indentation, escaping or line endings fails
// here.
TEST(ProductBundleDocument, WritesEveryElementAsTheFixtureHoldsIt) {
  EXPECT_EQ(write_product_bundle_document(laptop_pro()),
            testing::read_fixture("laptop_pro.productBundle-meta.xml"));
}

TEST(ProductBundleDocument, ReadsTheFixtureBackIntoTheSameModel) {
  EXPECT_EQ(
      product_bundle_document_read_ok(testing::read_fixture("laptop_pro.productBundle-meta.xml")),
      laptop_pro());
}

// Twenty-one lines: the declaration, the root's open and close tags, and an open and close pair
// for each of nine sections. Every section is written even when empty, in this fixed order, and
// the last line also ends in a newline.
TEST(ProductBundleDocument, EmptyModelIsTwentyOneLinesAndReadsBackEmpty) {
  const std::string written = write_product_bundle_document({});
  EXPECT_EQ(written, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<ProductBundle xmlns=\"urn:tideloom:revenue-cloud:product-bundle\">\n"
                     "    <schema>\n    </schema>\n"
                     "    <product>\n    </product>\n"
                     "    <classifications>\n    </classifications>\n"
                     "    <groups>\n    </groups>\n"
                     "    <components>\n    </components>\n"
                     "    <childProducts>\n    </childProducts>\n"
                     "    <sellingModelOptions>\n    </sellingModelOptions>\n"
                     "    <priceBookEntries>\n    </priceBookEntries>\n"
                     "    <taggedBy>\n    </taggedBy>\n"
                     "</ProductBundle>\n");
  EXPECT_EQ(product_bundle_document_read_ok(written), ProductBundleDocument{});
}

// Blank margins, CR-LF, a lone CR, text that already looks escaped, empty strings, tabs and
// newlines inside attribute values, and a CDATA terminator must all come back byte for byte. The
// writer therefore has to encode each of them so the reader cannot normalise or misparse it.
TEST(ProductBundleDocument, TextsSurviveARoundTripExactly) {
  ProductBundleDocument document;
  document.product.fields = {{"Description", "  lead\r\nand trail\r  "}, {"Code", "&amp;"}};
  document.product.based_on = "";
  document.tagged_by = {" spaced ", ""};
  document.groups = {{"G\n1", "P\t2", {{"Field", "]]>"}}}};
  EXPECT_EQ(product_bundle_document_read_ok(write_product_bundle_document(document)), document);
}

// The fields come out in byte order, with capitals before lowercase, and basedOn comes last after
// them. Plain sorting would put basedOn before basedOnly, so the expected text shows the based-on
// is placed apart from the sorted fields.
TEST(ProductBundleDocument, ProductBasedOnIsWrittenAfterItsFields) {
  ProductBundleDocument document;
  document.product.fields = {{"Zeta", "z"}, {"Alpha", "a"}, {"basedOnly", "b"}};
  document.product.based_on = "Spec";
  EXPECT_THAT(write_product_bundle_document(document),
              ::testing::HasSubstr("    <product>\n"
                                   "        <Alpha>a</Alpha>\n"
                                   "        <Zeta>z</Zeta>\n"
                                   "        <basedOnly>b</basedOnly>\n"
                                   "        <basedOn>Spec</basedOn>\n"
                                   "    </product>\n"));
}

TEST(ProductBundleDocument, RoundTripExceptionsOfTheFormat) {
  ProductBundleDocument document;
  // None of these three lists keeps its names as given: "A, B" reads back as two names, and a list
  // of one blank or empty name reads back as no names. SplitNameList below shows the splitting
  // rules.
  document.schema_objects = {{"Product2", {"A, B"}, {""}, {" "}}};
  document.product.fields = {{"basedOn", "Spec"}};
  document.child_products = {{"Child", std::nullopt, {{"basedOn", "Child Spec"}}, false}};

  const ProductBundleDocument read =
      product_bundle_document_read_ok(write_product_bundle_document(document));
  // A name holding ", " splits; a blank joined list reads as no names.
  EXPECT_THAT(read.schema_objects[0].compared, ElementsAre("A", "B"));
  EXPECT_THAT(read.schema_objects[0].omitted_source, IsEmpty());
  EXPECT_THAT(read.schema_objects[0].omitted_target, IsEmpty());
  // A field named basedOn comes back as the based-on.
  EXPECT_EQ(read.product.based_on, "Spec");
  // The basedOn entry is consumed into based_on, so the field map comes back empty instead of
  // holding it twice.
  EXPECT_THAT(read.product.fields, IsEmpty());
  EXPECT_EQ(read.child_products[0].based_on, "Child Spec");
  EXPECT_THAT(read.child_products[0].fields, IsEmpty());
}

TEST(ProductBundleDocument, ReaderAcceptsTheseShapes) {
  {
    SCOPED_TRACE("several U+FEFF before the declaration");
    // Three byte-order marks in a row are skipped, not just one.
    const ProductBundleDocument read = product_bundle_document_read_ok(
        "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF<?xml version=\"1.0\"?>" +
        product_bundle_document_in_root("<taggedBy><model>A</model>"
                                        "</taggedBy>"));
    EXPECT_THAT(read.tagged_by, ElementsAre("A"));
  }
  {
    SCOPED_TRACE("prefixed root and children bound to the namespace");
    // Element names are matched by namespace, not by spelling, so a prefix bound to the bundle
    // namespace reads like the default form.
    const ProductBundleDocument read = product_bundle_document_read_ok(
        "<pb:ProductBundle xmlns:pb=\"urn:tideloom:revenue-cloud:product-bundle\">"
        "<pb:taggedBy><pb:model>A</pb:model></pb:taggedBy></pb:ProductBundle>");
    EXPECT_THAT(read.tagged_by, ElementsAre("A"));
  }
  {
    SCOPED_TRACE("references, CDATA and a comment inside one text");
    // Traced: &#65; gives A, &lt; gives <, the comment vanishes and joins a and b, the CDATA keeps
    // &amp; undecoded, and &#x42; gives B. The result is "A<ab&amp;B".
    const ProductBundleDocument read =
        product_bundle_document_read_ok(product_bundle_document_in_root(
            "<product><Name>&#65;&lt;a<!-- note -->b<![CDATA[&amp;]]>&#x42;</Name>"
            "</product>"));
    EXPECT_EQ(read.product.fields.at("Name"), "A<ab&amp;B");
  }
  {
    SCOPED_TRACE("a further root, repeated sections and a repeated field");
    // A later product section overwrites an earlier field of the same name. The taggedBy names
    // accumulate across sections and across both roots, giving A then B.
    const ProductBundleDocument read = product_bundle_document_read_ok(
        product_bundle_document_in_root(
            "<product><Name>first</Name></product><taggedBy><model>A</model>"
            "</taggedBy><product><Name>last</Name></product>") +
        product_bundle_document_in_root("<taggedBy><model>B</model></taggedBy>"));
    EXPECT_EQ(read.product.fields.at("Name"), "last");
    EXPECT_THAT(read.tagged_by, ElementsAre("A", "B"));
  }
  {
    SCOPED_TRACE("self-closing records and fields, basedOn as an ordinary field");
    // The self-closing <Name/> leaves no entry in the group's fields. basedOn stays an ordinary
    // field in groups and components.
    const ProductBundleDocument read =
        product_bundle_document_read_ok(product_bundle_document_in_root(
            "<groups><group name=\"G\"/><group name=\"H\"><basedOn>x</basedOn><Name/></group>"
            "</groups><components><component childClassification=\"C\">"
            "<basedOn>y</basedOn></component></components>"));
    ASSERT_EQ(read.groups.size(), 2U);
    EXPECT_THAT(read.groups[0].fields, IsEmpty());
    EXPECT_EQ(read.groups[1].fields, (FieldMap{{"basedOn", "x"}}));
    EXPECT_EQ(read.components[0].fields, (FieldMap{{"basedOn", "y"}}));
  }
  {
    SCOPED_TRACE("a lookup stops at its match, so a fault after every match goes unseen");
    // The first product value P is taken, and the repeated product attribute raises no error here.
    // In contrast, the failure table rejects a repeated name on a group.
    const ProductBundleDocument read =
        product_bundle_document_read_ok(product_bundle_document_in_root(
            "<sellingModelOptions><sellingModelOption product=\"P\" "
            "sellingModel=\"S\" product=\"Q\"/></sellingModelOptions>"));
    EXPECT_EQ(read.selling_model_options, (std::vector<BundleSellingModelOption>{{"P", "S", {}}}));
  }
  {
    SCOPED_TRACE("an omitted side is only judged when the element ends");
    // The empty omitted element adds nothing and its unknown side raises no error, while the
    // failure table's omitted element with text fails. The blank compared text reads as no names.
    const ProductBundleDocument read = product_bundle_document_read_ok(
        product_bundle_document_in_root("<schema><object name=\"O\"><omitted side=\"left\"/>"
                                        "<compared> </compared></object></schema>"));
    EXPECT_EQ(read.schema_objects, (std::vector<BundleSchemaObject>{{"O", {}, {}, {}}}));
  }
}

TEST(ProductBundleDocument, CountsAndFlagsReadStrictly) {
  struct Case {
    std::string_view count;
    std::uint64_t value;
  };
  // An optional single plus sign and leading zeros are accepted, and the full unsigned 64-bit
  // range, up to 18446744073709551615, is accepted.
  const Case counts[] = {
      {"0", 0}, {"42", 42}, {"+42", 42}, {"007", 7}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.count);
    const ProductBundleDocument read =
        product_bundle_document_read_ok(product_bundle_document_in_root(
            "<schema><unresolved object=\"X\" count=\"" + std::string{c.count} + "\"/></schema>"));
    EXPECT_EQ(read.unresolved_counts, (std::vector<UnresolvedCount>{{"X", c.value}}));
  }
  // The rejected counts are empty text, a minus sign, any blank, a trailing letter, a lone or
  // doubled plus, hex notation, and 2^64 or more. Every one of them yields the same message, not a
  // different text for overflow.
  for (const std::string_view count : {"", "-1", "4 2", " 42", "42a", "+", "++1", "0x10",
                                       "18446744073709551616", "99999999999999999999"}) {
    SCOPED_TRACE(count);
    const auto read = read_product_bundle_document(product_bundle_document_in_root(
        "<schema><unresolved object=\"X\" count=\"" + std::string{count} + "\"/></schema>"));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "<unresolved> has a 'count' that is not a number");
  }
  // Only the exact lowercase text true sets a flag. TRUE, True and yes read as false without an
  // error.
  const ProductBundleDocument flags =
      product_bundle_document_read_ok(product_bundle_document_in_root(
          "<childProducts><childProduct name=\"A\" bundle=\"TRUE\"/>"
          "<childProduct name=\"B\" bundle=\"yes\"/><childProduct name=\"C\" bundle=\"true\"/>"
          "</childProducts><priceBookEntries><priceBookEntry product=\"P\" priceBook=\"B\" "
          "standard=\"True\"/><priceBookEntry product=\"P\" priceBook=\"B\" "
          "standard=\"true\"/></priceBookEntries>"));
  EXPECT_FALSE(flags.child_products[0].bundle);
  EXPECT_FALSE(flags.child_products[1].bundle);
  EXPECT_TRUE(flags.child_products[2].bundle);
  EXPECT_FALSE(flags.price_book_entries[0].standard);
  EXPECT_TRUE(flags.price_book_entries[1].standard);
}

TEST(ProductBundleDocument, ReaderFailsWithTheseTexts) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  // In the prefixed-root case below, the unprefixed <schema/> has no default namespace in scope.
  // It is therefore outside the bundle namespace even though the root is inside it.
  const std::string ns = "urn:tideloom:revenue-cloud:product-bundle";
  // Offsets count bytes from the start of the text, after the 65-byte open tag. For example,
  // <product> and <Name> add 15 bytes, so the \xFF sits at 80. <product><Name><![CDATA[ adds 24
  // bytes, putting the lone \xC3 at 89. <groups><group name="a" reaches 89 at the second name. The
  // mismatched </Nam> starts at 65+9+6+1 = 81.
  const Case cases[] = {
      // Shared reading rules.
      {"", "document has no root element"},
      {"<?xml version=\"1.0\"?>\n<!-- nothing -->", "document has no root element"},
      {std::string{kProductBundleDocumentOpenRoot}, "document is not properly closed"},
      {std::string{kProductBundleDocumentOpenRoot} + "<product><Name>x</Name>",
       "document is not properly closed"},
      {product_bundle_document_in_root("") + "</ProductBundle>", "document is not properly closed"},
      {"</ProductBundle>", "document is not properly closed"},
      {"<ProductBundle/>", "root element must be ProductBundle in the product bundle namespace"},
      {"<Bundle xmlns=\"" + ns + "\"/>",
       "root element must be ProductBundle in the product bundle namespace"},
      {product_bundle_document_in_root("") + "<Other xmlns=\"" + ns + "\"/>",
       "root element must be ProductBundle in the product bundle namespace"},
      {"<!DOCTYPE ProductBundle>" + product_bundle_document_in_root(""), "doctype is not allowed"},
      {product_bundle_document_in_root("<!DOCTYPE x>"), "doctype is not allowed"},
      {"<p:ProductBundle xmlns:p=\"" + ns + "\"><schema/></p:ProductBundle>",
       "<schema> is outside the product bundle namespace"},
      {product_bundle_document_in_root("<o:schema xmlns:o=\"urn:other\"/>"),
       "<schema> is outside the product bundle namespace"},
      {product_bundle_document_in_root("<extra/>"), "<extra> is not expected in this document"},
      {product_bundle_document_in_root("<groups><Name>x</Name></groups>"),
       "<Name> is not expected in this document"},
      {product_bundle_document_in_root("<product><Name><b>x</b></Name></product>"),
       "<b> is not expected in this document"},
      {product_bundle_document_in_root("<taggedBy><name>x</name></taggedBy>"),
       "<name> is not expected in this document"},
      {product_bundle_document_in_root(
           "<schema><object name=\"A\"><compared><x/></compared></object></schema>"),
       "<x> is not expected in this document"},
      {product_bundle_document_in_root("<schema><product/></schema>"),
       "<product> is not expected in this document"},
      {product_bundle_document_in_root("<product><Name>&nbsp;</Name></product>"),
       "unknown entity: nbsp"},
      {product_bundle_document_in_root("<product><Name>&#xD800;</Name></product>"),
       "text: character reference &#xD800; names the surrogate U+D800"},
      {product_bundle_document_in_root("<product><Name>\xFF</Name></product>"),
       "text: invalid utf-8 sequence of 1 bytes from index 80"},
      {product_bundle_document_in_root("<product><Name><![CDATA[\xC3]]></Name></product>"),
       "text: incomplete utf-8 byte sequence from index 89"},
      {product_bundle_document_in_root("<groups><group name=\"a\" name=\"b\"/></groups>"),
       "attribute: duplicate attribute name at byte 89"},
      {product_bundle_document_in_root("<groups><group name=\"a&bogus;\"/></groups>"),
       "attribute: unknown entity: bogus at byte 87"},
      {product_bundle_document_in_root("<product><Name>x</Nam></product>"),
       "mismatched end tag: expected </Name> but found </Nam> at byte 81"},
      // The format's own texts.
      {product_bundle_document_in_root("<schema><object/></schema>"),
       "<object> has no 'name' attribute"},
      {product_bundle_document_in_root("<schema><unresolved count=\"1\"/></schema>"),
       "<unresolved> has no 'object' attribute"},
      {product_bundle_document_in_root("<schema><unresolved object=\"X\"/></schema>"),
       "<unresolved> has no 'count' attribute"},
      {product_bundle_document_in_root(
           "<schema><object name=\"A\"><omitted>x</omitted></object></schema>"),
       "<omitted> has no 'side' attribute"},
      {product_bundle_document_in_root(
           "<schema><object name=\"A\"><omitted side=\"left\">x</omitted></object></schema>"),
       "<omitted> has an unknown side 'left'"},
      {product_bundle_document_in_root(
           "<classifications><classification parent=\"P\"/></classifications>"),
       "<classification> has no 'code' attribute"},
      {product_bundle_document_in_root("<groups><group/></groups>"),
       "<group> has no 'name' attribute"},
      {product_bundle_document_in_root(
           "<childProducts><childProduct bundle=\"true\"/></childProducts>"),
       "<childProduct> has no 'name' attribute"},
      {product_bundle_document_in_root(
           "<priceBookEntries><priceBookEntry priceBook=\"B\"/></priceBookEntries>"),
       "<priceBookEntry> has no 'product' attribute"},
      {product_bundle_document_in_root(
           "<priceBookEntries><priceBookEntry product=\"P\"/></priceBookEntries>"),
       "<priceBookEntry> has no 'priceBook' attribute"},
      {product_bundle_document_in_root(
           "<sellingModelOptions><sellingModelOption sellingModel=\"S\"/>"
           "</sellingModelOptions>"),
       "<sellingModelOption> has no 'product' attribute"},
      {product_bundle_document_in_root(
           "<sellingModelOptions><sellingModelOption product=\"P\"/></sellingModelOptions>"),
       "<sellingModelOption> has no 'sellingModel' attribute"},
      {product_bundle_document_in_root(
           "<components><component childProduct=\"A\" childClassification=\"B\" "
           "group=\"G\"/></components>"),
       "<component> must carry exactly one of 'childProduct', 'childClassification'"},
      {product_bundle_document_in_root("<components><component group=\"G\"/></components>"),
       "<component> must carry exactly one of 'childProduct', 'childClassification'"},
  };
  // ASSERT_FALSE ends the whole test at the first case that reads successfully, so no later case
  // is checked after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_product_bundle_document(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.message);
  }
}

// Only a comma followed by a blank separates names. Pieces are not trimmed, and text that is empty
// or only whitespace gives no names. In "A,  B" one blank is consumed with the comma, leaving "
// B", and a trailing ", " leaves an empty last piece.
TEST(SplitNameList, SplitsAtCommaBlankAndKeepsPieces) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"A", {"A"}},
      {" A, B ", {" A", "B "}},
      {"A,B", {"A,B"}},
      {"A, , B", {"A", "", "B"}},
      {"A,  B", {"A", " B"}},
      {"A, ", {"A", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_name_list(c.text), c.names);
  }
}

// The result is a set, so repeats collapse and names come out sorted. Entities are decoded once
// only: &amp;lt; becomes &lt;. An empty model element adds nothing, and an unclosed last model
// element runs to the end of the text.
TEST(BundleTaggingModelNames, ScansModelElementsWithoutParsing) {
  struct Case {
    std::string_view text;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {"<taggedBy></taggedBy>", {}},
      {"<model>B</model><model>A</model><model>B</model>", {"A", "B"}},
      {"<model>A &amp; B</model>", {"A & B"}},
      {"<model>&amp;lt;</model>", {"&lt;"}},
      {"<model>&quot;x&gt;</model>", {"\"x>"}},
      {"<model></model><model>tail without close", {"tail without close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bundle_tagging_model_names(c.text), c.names);
  }
  ProductBundleDocument document;
  document.tagged_by = {"Rules & More", "&lt;", "Base"};
  // The written names come back exactly as given, including the literal &lt;, which the writer
  // must have escaped so the scan's single decoding restores it.
  EXPECT_EQ(bundle_tagging_model_names(write_product_bundle_document(document)),
            (std::set<std::string>{"&lt;", "Base", "Rules & More"}));
}

} // namespace
} // namespace quillmark::revenue_documents::bundles
