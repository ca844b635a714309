// Context definition release version: locating the top-level element, parsing dotted versions,
// and lowering a higher version to the target's.
#include <string>

#include <gtest/gtest.h>

#include "merging/context_definition_release.h"

namespace quillmark::merging {
namespace {

// The opening root tag the helpers build on. The cases below show that a root without this
// namespace is read as holding no release version, not as an error.
constexpr std::string_view kContextDefinitionReleaseOpen =
    R"(<ContextDefinition xmlns="http://soap.sforce.com/2006/04/metadata">)";

// Opens the root but never closes it. The tests use it to check that an unclosed root is an error
// and not an absent version.
std::string open_only(std::string_view body) {
  std::string text(kContextDefinitionReleaseOpen);
  text += body;
  return text;
}

// A complete document: the namespaced root around `body`, with nothing added or trimmed.
std::string context_definition_release_context(std::string_view body) {
  return std::string(kContextDefinitionReleaseOpen) + std::string(body) + "</ContextDefinition>";
}

// Only a release version that is a direct child of the root counts, and only the first one. The
// copy nested in `<x>` and the later `63.0` are both passed over.
TEST(ContextDefinitionRelease, LocatesTheFirstTopLevelReleaseVersion) {
  // Two leading byte-order marks come before the root, so the reported offsets must count past
  // them.
  const std::string text =
      "\xEF\xBB\xBF\xEF\xBB\xBF" +
      context_definition_release_context("<x><releaseVersion>1.0</releaseVersion></x>"
                                         "<releaseVersion>\r\n  62.0 \r\n</releaseVersion>"
                                         "<releaseVersion>63.0</releaseVersion>");
  // The result has two layers: an outer error for unreadable text, and an inner optional that is
  // empty when no release version is present.
  auto location = read_context_definition_release_version(text);
  ASSERT_TRUE(location.has_value()) << location.error();
  ASSERT_TRUE(location->has_value());
  // The reported text is trimmed. The start and end offsets cover the whole untrimmed content
  // between the tags, line breaks and spaces included.
  EXPECT_EQ((*location)->text, "62.0");
  EXPECT_EQ(text.substr((*location)->start, (*location)->end - (*location)->start),
            "\r\n  62.0 \r\n");
}

TEST(ContextDefinitionRelease, AbsentOrUnreadableReleaseVersions) {
  struct Case {
    std::string text;
    bool fails;
  };
  // Cases 1 to 3 read cleanly but find no version: a self-closing element, a self-closed root, and
  // a root outside the namespace. Cases 4 and 5 fail: an unclosed root, and a closing tag that
  // does not match.
  const Case cases[] = {
      {context_definition_release_context("<releaseVersion/>"), false},
      {"<ContextDefinition xmlns=\"http://soap.sforce.com/2006/04/metadata\"/>", false},
      {"<ContextDefinition><releaseVersion>62.0</releaseVersion></ContextDefinition>", false},
      {open_only("<releaseVersion>62.0</releaseVersion>"), true},
      {context_definition_release_context("<releaseVersion>62.0</label>"), true},
  };
  for (const Case& c : cases) {
    auto location = read_context_definition_release_version(c.text);
    // A case fails exactly when the outer expected holds an error.
    EXPECT_EQ(!location.has_value(), c.fails) << c.text;
    // Every case that reads cleanly here must report no version at all.
    if (location) {
      EXPECT_FALSE(location->has_value()) << c.text;
    }
  }
  // The bare opening tag fails with the unclosed-root message in particular.
  EXPECT_EQ(read_context_definition_release_version(kContextDefinitionReleaseOpen).error(),
            kContextDefinitionUnclosed);
}

TEST(ContextDefinitionRelease, ParsesDottedVersions) {
  using Version = std::vector<std::uint64_t>;
  struct Case {
    std::string_view text;
    std::optional<Version> expected;
  };
  // Leading zeros and surrounding whitespace are accepted, and the largest 64-bit value still
  // parses. One more than that overflows and is rejected, as are empty input, empty components, a
  // sign, inner spaces and a suffix.
  const Case cases[] = {
      {"60.0", Version{60, 0}},
      {" 061 ", Version{61}},
      {"18446744073709551615.1", Version{18446744073709551615ULL, 1}},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"60.", std::nullopt},
      {".60", std::nullopt},
      {"60..0", std::nullopt},
      {"+60", std::nullopt},
      {"60 .0", std::nullopt},
      {"60.0-beta", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_dotted_version(c.text), c.expected) << c.text;
  }
}

TEST(ContextDefinitionRelease, RewritesOnlyAHigherVersion) {
  struct Case {
    std::string_view document;
    std::string_view target;
    std::optional<std::string_view> written;
  };
  // Versions compare by numeric components, so `9.0` is below `10.0`. `61` and `61.0` count as
  // equal in either order. `61.0.1` is above `61.0`. The target is trimmed. If either side is
  // unparsable, nothing is rewritten, and that is not an error.
  const Case cases[] = {
      {"62.0", "61.0", "61.0"},       {"61", "61.0", std::nullopt},   {"61.0", "61", std::nullopt},
      {"61.0.1", "61.0", "61.0"},     {"9.0", "10.0", std::nullopt},  {"62.0", " 61.0 ", "61.0"},
      {"62.0", "61.x", std::nullopt}, {"beta", "61.0", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string text = context_definition_release_context(
        "<releaseVersion>" + std::string(c.document) + "</releaseVersion>");
    auto rewrite = rewrite_release_version(text, c.target);
    // Every document here is well formed, so the outer read never fails.
    ASSERT_TRUE(rewrite.has_value()) << rewrite.error();
    ASSERT_EQ(rewrite->has_value(), c.written.has_value()) << c.document << " " << c.target;
    if (c.written) {
      EXPECT_EQ((*rewrite)->text,
                context_definition_release_context("<releaseVersion>" + std::string(*c.written) +
                                                   "</releaseVersion>"));
      // `former_version` is the version text that was in the document; `new_version` is the
      // trimmed target.
      EXPECT_EQ((*rewrite)->former_version, c.document);
      EXPECT_EQ((*rewrite)->new_version, *c.written);
    }
  }
}

TEST(ContextDefinitionRelease, RewriteReplacesTheWholeContentAndKeepsEveryOtherByte) {
  // A byte-order mark, an XML declaration, a comment and indented line breaks around the content
  // all have to survive the rewrite.
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" +
      context_definition_release_context("\r\n    <!-- r -->\r\n    <releaseVersion>\r\n      62.0 "
                                         "\r\n    </releaseVersion>\r\n");
  auto rewrite = rewrite_release_version(text, "61.0");
  ASSERT_TRUE(rewrite.has_value()) << rewrite.error();
  ASSERT_TRUE(rewrite->has_value());
  // Everything between the tags is replaced by the bare version, its surrounding whitespace
  // included; every other byte is unchanged.
  EXPECT_EQ((*rewrite)->text,
            "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" +
                context_definition_release_context(
                    "\r\n    <!-- r -->\r\n    <releaseVersion>61.0</releaseVersion>\r\n"));
  EXPECT_EQ((*rewrite)->former_version, "62.0");
  // An unclosed root makes the rewrite fail as an error, not merely report that nothing changed.
  EXPECT_FALSE(rewrite_release_version(open_only("<releaseVersion>62.0</releaseVersion>"), "61.0")
                   .has_value());
}

} // namespace
} // namespace quillmark::merging
