// Attribute iteration: document order, names and offsets, unescaped values, duplicate checking.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "read_events.h"
#include "xml/attributes.h"

namespace quillmark::xml {
namespace {

// Reads the whole input into events and returns the first, which in these tests is always the tag
// whose attributes are checked. A read error is reported through the expectation before value() is
// taken.
Event first_event(std::string_view input) {
  auto events = testing::read_events(input);
  EXPECT_TRUE(events.has_value()) << events.error().description;
  return events.value().front();
}

TEST(Attributes, IterateInDocumentOrderWithNamesValuesAndOffsets) {
  // Offsets count from the tag's first byte. "a" is at 4, after two spaces, and "x:b" is at 10.
  // "c" is at 36, after the 16-byte quoted value at 17..32, its closing quote, the newline and the
  // tab. White space around '=' and either quote style are accepted.
  const std::string_view input = "<e  a='1' x:b = \"two &amp; &#x33;\"\n\tc=''/>";
  AttributeReader reader = first_event(input).attributes();
  struct Expected {
    std::string_view name, prefix, local_name, raw_value, value;
    std::size_t offset;
  };
  const Expected expected[] = {
      {"a", "", "a", "1", "1", 4},
      {"x:b", "x", "b", "two &amp; &#x33;", "two & 3", 10},
      {"c", "", "c", "", "", 36},
  };
  for (const auto& want : expected) {
    auto attribute = reader.next();
    ASSERT_TRUE(attribute.has_value()) << attribute.error().description;
    ASSERT_TRUE(attribute->has_value());
    // next() yields either an error or an optional attribute, and the two asserts above unwrap
    // both layers.
    const Attribute& got = **attribute;
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.prefix, want.prefix);
    EXPECT_EQ(got.local_name, want.local_name);
    EXPECT_EQ(got.raw_value, want.raw_value);
    // value() resolves references, turning &amp; into '&' and &#x33; into '3', while raw_value
    // keeps the bytes as written.
    EXPECT_EQ(got.value().value(), want.value);
    EXPECT_EQ(got.offset, want.offset);
    // value_offset names the first byte inside the quotes, 17 for x:b, so the raw value can be cut
    // back out of the input.
    EXPECT_EQ(input.substr(got.value_offset, got.raw_value.size()), got.raw_value);
  }
  // After the last attribute, next() succeeds with an empty optional rather than failing.
  EXPECT_FALSE(reader.next().value().has_value());
}

TEST(Attributes, NamespaceDeclarationsAreOrdinaryAttributesToo) {
  // Declarations come back like any other attribute: the first keeps the bare name, and the second
  // splits into prefix xmlns and local name p.
  AttributeReader reader = first_event("<a xmlns='u' xmlns:p=\"v\"/>").attributes();
  EXPECT_EQ((*reader.next())->name, "xmlns");
  EXPECT_EQ((*reader.next())->local_name, "p");
  EXPECT_FALSE(reader.next().value().has_value());
}

TEST(Attributes, RepeatedNamesFailOnlyWhenChecked) {
  // The tokenizer itself leaves repeated names to the callers that care.
  const Event event = first_event("<a n='1' m='2' n='3'>");

  // With the check on, the third attribute is refused at byte 15, where the repeated n starts,
  // since "<a n='1' m='2' " is 15 bytes.
  AttributeReader checked = event.attributes(DuplicateCheck::On);
  EXPECT_EQ((*checked.next())->raw_value, "1");
  EXPECT_EQ((*checked.next())->raw_value, "2");
  const auto duplicate = checked.next();
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), (Error{15, "duplicate attribute n at byte 15"}));
  // Once it has failed, the reader keeps failing rather than moving on to later attributes.
  EXPECT_FALSE(checked.next().has_value()) << "the error stays";

  std::vector<std::string_view> values;
  // The same event read again without the check yields all three values in order, repeats
  // included.
  AttributeReader unchecked = event.attributes(DuplicateCheck::Off);
  // value() unwraps the success, and the loop stops at the empty optional that marks the end.
  while (auto attribute = unchecked.next().value()) {
    values.push_back(attribute->raw_value);
  }
  EXPECT_EQ(values, (std::vector<std::string_view>{"1", "2", "3"}));
}

// A root may declare thousands of prefixes: the duplicate check must not compare every
// attribute with every earlier one, and must still find a repeat wherever it stands.
TEST(Attributes, DuplicateCheckWorkGrowsWithTheAttributeCountNotItsSquare) {
  struct Case {
    std::size_t attributes;
    std::size_t repeated; // the index repeated after the last attribute
  };
  // The repeat names the first attribute ({2,0}, {9,0}, {5000,0}), the last ({8,7}, {5000,4999})
  // or one in the middle ({100,57}).
  const Case cases[] = {{2, 0}, {8, 7}, {9, 0}, {100, 57}, {5000, 0}, {5000, 4999}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.attributes) + " " + std::to_string(test.repeated));
    std::string tag = "<a";
    for (std::size_t i = 0; i < test.attributes; ++i) {
      tag += " n" + std::to_string(i) + "='v'";
    }
    // The repeated name starts one byte past the current end, after the space appended next. For 2
    // attributes, "<a n0='v' n1='v'" is 16 bytes, so it starts at 17.
    const std::size_t repeated_offset = tag.size() + 1;
    const std::string repeated = "n" + std::to_string(test.repeated);
    tag += " " + repeated + "='w'/>";

    // For 5000 attributes the bound checked below is 8 + 4 * 5000 = 20008 comparisons, against
    // about 12.5 million for comparing each with all earlier ones.
    AttributeReader reader = first_event(tag).attributes(DuplicateCheck::On);
    for (std::size_t i = 0; i < test.attributes; ++i) {
      ASSERT_TRUE(reader.next().value().has_value());
    }
    const auto duplicate = reader.next();
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error(),
              (Error{repeated_offset, "duplicate attribute " + repeated + " at byte " +
                                          std::to_string(repeated_offset)}));
    // A handful of comparisons per attribute; all earlier ones each time would be n * n / 2.
    EXPECT_LE(reader.name_comparisons(), 8 + 4 * test.attributes);
  }
}

TEST(Attributes, PrefixedNamesAreComparedWhole) {
  // p:n and q:n share a local name, and n shares it too, yet all three pass: names are compared as
  // written, prefix included.
  AttributeReader reader = first_event("<a p:n='1' q:n='2' n='3'/>").attributes(DuplicateCheck::On);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.next().value().has_value());
  }
  EXPECT_FALSE(reader.next().value().has_value());
}

TEST(Attributes, ValuesWithReferencesTheResolverRefusesFailOnRead) {
  struct Case {
    std::string_view input;
    std::string_view description;
  };
  // Offsets name the '&' of the refused reference: byte 6 right after "<a v='", and byte 9 after
  // "ok ".
  const Case cases[] = {
      {"<a v='&nbsp;'/>", "unknown entity: nbsp at byte 6"},
      {"<a v='ok &#xD800;'/>", "character reference &#xD800; names the surrogate U+D800 at byte 9"},
      {"<a v=\"&#;\"/>", "character reference &#; has no digits at byte 6"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input);
    auto attribute = first_event(test.input).attributes().next();
    // next() itself succeeds because reading an attribute does not resolve its value, so the
    // refusal only shows when value() is called.
    ASSERT_TRUE(attribute.has_value() && attribute->has_value());
    auto value = (*attribute)->value();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().description, test.description);
  }
}

TEST(Attributes, TagsWithoutAttributesAndOtherEventsHaveNone) {
  // "text" is a text event, not a tag, and it too yields no attributes rather than an error.
  for (std::string_view input : {"<a>", "<a/>", "<a  >", "<a \n/>", "text"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(first_event(input).attributes().next().value().has_value());
  }
}

} // namespace
} // namespace quillmark::xml
