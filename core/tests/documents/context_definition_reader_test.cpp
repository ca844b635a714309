// Context definition reader: items with their parents, payloads and byte ranges, the nesting
// failures, and the case-insensitive reference lookups.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/context_definition_reader.h"

namespace quillmark::documents {
namespace {

// Root start tag in the metadata namespace; without the namespace the reader finds nothing, as a
// later test shows.
constexpr std::string_view kContextDefinitionReaderOpen =
    R"(<ContextDefinition xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Wraps the body in that root with no white space added.
std::string context(std::string_view body) {
  return std::string(kContextDefinitionReaderOpen) + std::string(body) + "</ContextDefinition>";
}

TEST(ContextDefinitionReader, ReadsItemsWithParentsPayloadsAndRanges) {
  // Only object, objectName and queryAttribute that are direct children count: the object under x
  // and the one under o are ignored.
  const std::string text = context(
      "<contextDefinitionVersions><contextNodes>"
      "<contextNodeMappings><object>\n  Acc&#111;unt \n</object><x><object>Deep</object></x>"
      "<contextAttrHydrationDetails><objectName>Account</objectName>"
      "<queryAttribute>Name</queryAttribute>"
      "<contextAttrHydrationDetails><objectName>Contact</objectName>"
      "</contextAttrHydrationDetails>"
      "</contextAttrHydrationDetails>"
      "</contextNodeMappings>"
      "<contextNodeMappings><o><object>Nested</object></o><object>  </object>"
      "</contextNodeMappings>"
      "<contextAttrHydrationDetails/>"
      "</contextNodes></contextDefinitionVersions>");
  auto items = read_context_definition_items(text);
  ASSERT_TRUE(items.has_value()) << items.error();
  // Four items: the first mapping, the hydration inside it, the hydration nested in that one, and
  // the second mapping; the self-closing hydration at the end gives none.
  ASSERT_EQ(items->size(), 4U);
  // The first object's character reference is resolved and the white space around it trimmed,
  // giving Account; a blank object, or an objectName without a queryAttribute, leaves the payload
  // empty.
  const std::vector<ContextItemPayload> payloads = {ContextObjectMapping{"Account"},
                                                    ContextFieldReference{"Account", "Name"},
                                                    std::monostate{}, std::monostate{}};
  // Parents are indices into the same list: item 1 lies in item 0, item 2 in item 1, and neither
  // mapping has one.
  const std::vector<std::optional<std::size_t>> parents = {std::nullopt, 0U, 1U, std::nullopt};
  for (std::size_t i = 0; i < items->size(); ++i) {
    const ContextDefinitionItem& item = (*items)[i];
    EXPECT_EQ(item.payload, payloads[i]) << i;
    EXPECT_EQ(item.parent, parents[i]) << i;
    const std::string_view name =
        item.is_object_mapping ? "contextNodeMappings" : "contextAttrHydrationDetails";
    // start and end are byte offsets spanning the element from its start tag to its end tag.
    EXPECT_TRUE(text.substr(item.start).starts_with("<" + std::string(name) + ">")) << i;
    EXPECT_TRUE(text.substr(0, item.end).ends_with("</" + std::string(name) + ">")) << i;
  }
}

TEST(ContextDefinitionReader, RefusesBrokenNesting) {
  struct Case {
    std::string text;
    std::string message;
  };
  // kContextNotClosed is the error when the input ends inside an element, both with a mapping
  // still open and with only the root open.
  const Case cases[] = {
      {std::string(kContextDefinitionReaderOpen) + "<contextNodeMappings><object>A</object>",
       std::string(kContextNotClosed)},
      {std::string(kContextDefinitionReaderOpen), std::string(kContextNotClosed)},
  };
  for (const Case& c : cases) {
    auto items = read_context_definition_items(c.text);
    ASSERT_FALSE(items.has_value()) << c.text;
    EXPECT_EQ(items.error(), c.message) << c.text;
  }
  // An end tag that closes the wrong element is refused too.
  EXPECT_FALSE(read_context_definition_items(context("<contextNodeMappings></object>")));
}

TEST(ContextDefinitionReader, OutsideTheMetadataNamespaceThereAreNoItems) {
  auto references = collect_context_definition_references(
      "<ContextDefinition><contextNodeMappings><object>A</object></contextNodeMappings>"
      "</ContextDefinition>");
  ASSERT_TRUE(references.has_value()) << references.error();
  // Without the namespace the result is success with empty references, not an error.
  EXPECT_EQ(*references, ContextReferences{});
}

TEST(ContextDefinitionReader, CollectsReferencesWithOrWithoutByteOrderMarks) {
  const std::string text =
      context("<contextNodeMappings><object>Order</object>"
              "<contextAttrHydrationDetails><objectName>Account</objectName>"
              "<queryAttribute>Name</queryAttribute></contextAttrHydrationDetails>"
              "</contextNodeMappings>"
              "<contextAttrHydrationDetails><objectName>account</objectName>"
              "<queryAttribute>name</queryAttribute></contextAttrHydrationDetails>");
  auto plain = collect_context_definition_references(text);
  auto marked = collect_context_definition_references("\xEF\xBB\xBF\xEF\xBB\xBF" + text);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  ASSERT_TRUE(marked.has_value()) << marked.error();
  // Leading marks change nothing in what is collected.
  EXPECT_EQ(*plain, *marked);
  // Field references keep document order and keep both case forms of the same pair.
  EXPECT_THAT(plain->field_references, ::testing::ElementsAre(ContextFieldPair{"Account", "Name"},
                                                              ContextFieldPair{"account", "name"}));
  auto objects = list_context_definition_objects(text);
  ASSERT_TRUE(objects.has_value());
  // The object list adds objectName values to the mapped objects, keeps names differing only in
  // case, and is sorted byte-wise, so Order comes before account.
  EXPECT_THAT(*objects, ::testing::ElementsAre("Account", "Order", "account"));
}

TEST(ContextDefinitionReader, LookupsFoldAsciiCaseOnly) {
  ContextReferences references;
  references.objects = {"Caf\xC3\xA9", "Account"};
  references.field_references = {{"Account", "Name"}};
  // Only ASCII letters are folded: the same non-ASCII bytes match once the ASCII part is folded,
  // differing non-ASCII bytes do not, and a prefix is no match.
  EXPECT_TRUE(contains_name_ignore_case(references, "ACCOUNT"));
  EXPECT_TRUE(contains_name_ignore_case(references, "CAF\xC3\xA9"));
  EXPECT_FALSE(contains_name_ignore_case(references, "Caf\xC3\x89"));
  EXPECT_FALSE(contains_name_ignore_case(references, "Accoun"));
  EXPECT_TRUE(contains_field_reference_ignore_case(references, "account", "NAME"));
  EXPECT_FALSE(contains_field_reference_ignore_case(references, "Account", "Names"));
  EXPECT_FALSE(contains_field_reference_ignore_case(references, "Contact", "Name"));
}

// The index answers every lookup as the scans over the references do.
TEST(ContextDefinitionReader, TheIndexAnswersAsTheScans) {
  ContextReferences references;
  references.objects = {"Caf\xC3\xA9", "Account", "ACCOUNT"};
  // The second pair joins to the same text as the first; the index must keep object and field
  // apart, so AccountN with ame finds nothing.
  references.field_references = {{"Account", "Name"}, {"Acc", "ountName"}};
  const ContextReferenceIndex index(references);
  for (const std::string_view name :
       {"ACCOUNT", "account", "CAF\xC3\xA9", "Caf\xC3\x89", "Accoun", "", "Name"}) {
    EXPECT_EQ(index.contains_name(name), contains_name_ignore_case(references, name)) << name;
  }
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"account", "NAME"}, {"Account", "Names"}, {"Contact", "Name"},
      {"AccountN", "ame"}, {"acc", "OUNTNAME"},  {"Account", ""}};
  for (const auto& [object, field] : pairs) {
    EXPECT_EQ(index.contains_field_reference(object, field),
              contains_field_reference_ignore_case(references, object, field))
        << object << "." << field;
  }
  // acc with OUNTNAME matches the second pair once case is folded.
  EXPECT_TRUE(index.contains_field_reference("acc", "OUNTNAME"));
  EXPECT_FALSE(index.contains_field_reference("AccountN", "ame"));
}

} // namespace
} // namespace quillmark::documents
