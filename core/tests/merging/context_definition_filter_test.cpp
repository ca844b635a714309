// Context definition filter: matching under case folding, whole hydration chains, counts and
// the retry note, and byte-exact cuts.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merging/context_definition_filter.h"

namespace quillmark::merging {
namespace {

// The root start tag with its namespace, shared by the documents below.
constexpr std::string_view kOpen =
    R"(<ContextDefinition xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Builds one hydration detail for an object and a field. The inner text is placed before the
// closing tag, so details passed as inner form a nested hydration chain.
std::string detail(std::string_view object, std::string_view field, std::string_view inner = "") {
  return "<contextAttrHydrationDetails><objectName>" + std::string(object) +
         "</objectName><queryAttribute>" + std::string(field) + "</queryAttribute>" +
         std::string(inner) + "</contextAttrHydrationDetails>";
}

// Builds an object mapping whose inner text, usually details, follows the object element.
std::string mapping(std::string_view object, std::string_view inner = "") {
  return "<contextNodeMappings><object>" + std::string(object) + "</object>" + std::string(inner) +
         "</contextNodeMappings>";
}

// References naming only field pairs, with the object set left empty.
documents::ContextReferences fields(std::set<documents::ContextFieldPair> pairs) {
  return documents::ContextReferences{std::move(pairs), {}};
}

// Named references, the fourth argument, match object and field without regard to case. The
// removed list and the note report the document's own spelling, Account.Name.
TEST(ContextDefinitionFilter, NamedReferenceMatchesInAnyCaseAndKeepsTheDocumentSpelling) {
  const std::string text = std::string(kOpen) + "\n    " + detail("Account", "Name") + "\n    " +
                           detail("Account", "Phone") + "\n</ContextDefinition>\n";
  auto result = filter_context_definition(text, {}, {}, fields({{"ACCOUNT", "name"}}));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_THAT(result->removed_field_references,
              ::testing::ElementsAre(documents::ContextFieldPair{"Account", "Name"}));
  EXPECT_EQ(result->text, std::string(kOpen) + "\n    " + detail("Account", "Phone") +
                              "\n</ContextDefinition>\n");
  EXPECT_EQ(format_context_definition_retry_message(*result),
            "Kept 1 of 2 field references and 0 of 0 object mappings in this context; 1 left "
            "out: Account.Name.");
}

// Run references, the second argument, are cut only when they are absent from the deployed ones,
// the third, compared without case. Here "account"/"NAME" counts as deployed, so the text comes
// back unchanged and no note is produced. With nothing deployed, the detail is cut.
TEST(ContextDefinitionFilter, RunReferencesMatchOnlyWhenTheyDidNotDeploy) {
  const std::string text = std::string(kOpen) + detail("Account", "Name") + "</ContextDefinition>";
  const documents::ContextReferences run = fields({{"Account", "Name"}});
  auto deployed = filter_context_definition(text, run, fields({{"account", "NAME"}}), {});
  ASSERT_TRUE(deployed.has_value()) << deployed.error();
  EXPECT_EQ(deployed->text, text);
  EXPECT_EQ(format_context_definition_retry_message(*deployed), std::nullopt);
  auto failed = filter_context_definition(text, run, {}, {});
  ASSERT_TRUE(failed.has_value()) << failed.error();
  EXPECT_EQ(failed->text, std::string(kOpen) + "</ContextDefinition>");
}

// The match is the innermost detail, yet the cut starts at the top of its chain and takes A.Top,
// B.Middle and C.Inner. Of the four details only A.Other is kept. The removed list names just
// C.Inner, and the other two appear only in the note's count. The leading bytes and the CRLF
// breaks outside the cut remain.
TEST(ContextDefinitionFilter, AMatchedInnerDetailTakesItsWholeChainInOneCut) {
  const std::string chain =
      detail("A", "Top", detail("B", "Middle", detail("C", "Inner"))) + detail("A", "Other");
  const std::string text = "\xEF\xBB\xBF" + std::string(kOpen) + "\r\n  " +
                           mapping("Order", "\r\n    " + chain + "\r\n  ") + "\r\n" +
                           "</ContextDefinition>";
  auto result = filter_context_definition(text, {}, {}, fields({{"C", "Inner"}}));
  ASSERT_TRUE(result.has_value()) << result.error();
  // Only blanks precede the chain on its line, so its indentation goes too; no line break
  // follows it directly, so the next detail moves up to the line start.
  EXPECT_EQ(result->text, "\xEF\xBB\xBF" + std::string(kOpen) + "\r\n  " +
                              mapping("Order", "\r\n" + detail("A", "Other") + "\r\n  ") +
                              "\r\n</ContextDefinition>");
  EXPECT_THAT(result->removed_field_references,
              ::testing::ElementsAre(documents::ContextFieldPair{"C", "Inner"}));
  EXPECT_EQ(result->total_field_references, 4U);
  EXPECT_EQ(result->kept_field_references, 1U);
  EXPECT_EQ(format_context_definition_retry_message(*result),
            "Kept 1 of 4 field references and 1 of 1 object mappings in this context; 1 left "
            "out: C.Inner; 2 more removed with their hydration chain.");
}

// Objects match without case, so "order" removes the Order mapping with its two details. Field
// counts are over distinct pairs: Order.Total and Account.Name make two. Account.Name counts as
// kept because its copy under Quote stays, which leaves Order.Total as the one more removed with
// the chain.
TEST(ContextDefinitionFilter, AMatchedMappingTakesItsDetailsAndKeptDuplicatesCountAsKept) {
  const std::string text = std::string(kOpen) + "\n  " +
                           mapping("Order", detail("Order", "Total") + detail("Account", "Name")) +
                           "\n  " + mapping("Quote", detail("Account", "Name")) +
                           "\n</ContextDefinition>";
  auto result =
      filter_context_definition(text, {}, {}, documents::ContextReferences{{}, {"order"}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->text, std::string(kOpen) + "\n  " +
                              mapping("Quote", detail("Account", "Name")) +
                              "\n</ContextDefinition>");
  EXPECT_THAT(result->removed_objects, ::testing::ElementsAre("Order"));
  EXPECT_EQ(format_context_definition_retry_message(*result),
            "Kept 1 of 2 field references and 1 of 2 object mappings in this context; 1 left "
            "out: Order; 1 more removed with their hydration chain.");
}

// Twelve details, A.F to L.F, are all named. The note lists the first ten in order and counts the
// other two.
TEST(ContextDefinitionFilter, TheNoteListsTenNamesThenCountsTheRest) {
  std::string body;
  documents::ContextReferences named;
  for (char c = 'A'; c < 'A' + 12; ++c) {
    body += detail(std::string(1, c), "F");
    named.field_references.emplace(std::string(1, c), "F");
  }
  auto result =
      filter_context_definition(std::string(kOpen) + body + "</ContextDefinition>", {}, {}, named);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(format_context_definition_retry_message(*result),
            "Kept 0 of 12 field references and 0 of 0 object mappings in this context; 12 left "
            "out: A.F, B.F, C.F, D.F, E.F, F.F, G.F, H.F, I.F, J.F, ... and 2 more.");
}

// The document lacks its closing root tag, so the reader's error comes back instead of a partial
// result.
TEST(ContextDefinitionFilter, ReaderFailureCutsNothing) {
  auto result = filter_context_definition(std::string(kOpen) + mapping("A"), {}, {},
                                          documents::ContextReferences{{}, {"A"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), documents::kContextNotClosed);
}

} // namespace
} // namespace quillmark::merging
