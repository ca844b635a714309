// The tokenizer: events tile the input, each kind is cut where it should be, the inputs it must
// accept, and the exact texts of the inputs it refuses.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "read_events.h"
#include "xml/names.h"
#include "xml/pull_reader.h"

namespace quillmark::xml {
namespace {

using testing::read_events;

// A comment long enough that what stands before it is read far from the end of the input.
constexpr std::string_view kPullReaderLongTail =
    "<!--....................................................................................-->";

std::filesystem::path source_dir() {
  const char* root = std::getenv("QM_SOURCE_DIR");
  return root == nullptr ? "." : root;
}

std::filesystem::path fixtures_dir() {
  return source_dir() / "core/tests/xml/fixtures";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Concatenating the slices gives back the input (minus a leading byte-order mark), each event
// begins where the previous one ended, and `raw` is the slice its offsets name.
void expect_events_tile(std::string_view text, const std::vector<Event>& events) {
  const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::string joined;
  std::size_t expected_begin = start;
  for (const Event& event : events) {
    ASSERT_EQ(event.begin, expected_begin);
    ASSERT_LT(event.begin, event.end);
    ASSERT_EQ(event.raw, text.substr(event.begin, event.end - event.begin));
    joined += event.raw;
    expected_begin = event.end;
  }
  EXPECT_EQ(expected_begin, text.size());
  EXPECT_EQ(joined, text.substr(start));
}

TEST(PullReader, EventsTileEveryFixture) {
  std::size_t fixture_count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures_dir())) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = read_file(entry.path());
    auto events = read_events(text);
    ASSERT_TRUE(events.has_value()) << events.error().description;
    expect_events_tile(text, *events);
    ++fixture_count;
  }
  EXPECT_GE(fixture_count, 8u);
}

// One letter per event (S start, E end, e empty, T text, C CDATA, c comment, D declaration,
// P processing instruction, d DOCTYPE, R reference with its name), so a mis-cut shows even where
// the slices would still tile.
std::string kind_signature(const std::vector<Event>& events) {
  constexpr std::string_view kLetters = "SEeTCcDPdR";
  std::string signature;
  for (const Event& event : events) {
    signature += kLetters[static_cast<std::size_t>(event.kind)];
    if (event.kind == EventKind::Reference) {
      signature += "(" + std::string(event.name) + ")";
    }
  }
  return signature;
}

TEST(PullReader, CutsTheFixturesIntoTheirEvents) {
  struct Case {
    std::string_view file;
    std::string_view signature;
  };
  const Case cases[] = {
      {"bom_profile.xml", "DTSTSTETSTSTETSTETSTETETSTETET"},
      {"cdata_and_comments.xml", "DTcTSTcTSCETSTcTETSCETETcT"},
      {"crlf_permission_set.xml", "DTSTSTR(amp)TETSTR(lt)TR(gt)ETSTSTETSTETETET"},
      {"doctype_internal_subset.xml", "DTdTSSTEET"},
      {"outside_root_and_unclosed.xml", "TeTSTST"},
      {"prefixed_profile.xml", "DTSTSTSTETSTETSTETETeTSTETSeETET"},
      {"processing_instructions.xml", "DTPTSTPTSSTESTEETPTET"},
      {"references.xml", "STSTR(amp)TR(#65)R(#x1F600)TR(nbsp)TR(unknown.entity)ETSR(lt)TR(gt)"
                         "R(quot)TR(quot)R(apos)TR(lt)TR(gt)ETSR(#0)TR(#xD800)TR(#1114112)TR(#)"
                         "TR(#x)TR(#12a)ETET"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string text = read_file(fixtures_dir() / test.file);
    auto events = read_events(text);
    ASSERT_TRUE(events.has_value()) << events.error().description;
    EXPECT_EQ(kind_signature(*events), test.signature);
  }
}

TEST(PullReader, SkipsOneByteOrderMarkButCountsItInOffsets) {
  const std::string text = "\xEF\xBB\xBF\xEF\xBB\xBF<a/>";
  auto events = read_events(text).value();
  ASSERT_EQ(events.size(), 2u);
  // Only the first mark is skipped; a second one is text before the root.
  EXPECT_EQ(events[0].kind, EventKind::Text);
  EXPECT_EQ(events[0].begin, 3u);
  EXPECT_EQ(events[0].raw, "\xEF\xBB\xBF");
  EXPECT_EQ(events[1].kind, EventKind::EmptyTag);
  EXPECT_EQ(events[1].begin, 6u);
  EXPECT_EQ(events[1].end, 10u);
}

struct ExpectedEvent {
  EventKind kind;
  std::string_view raw;
  std::string_view name;
  std::string_view content;
};

struct SequenceCase {
  std::string_view label;
  std::string_view input;
  std::vector<ExpectedEvent> events;
};

TEST(PullReader, CutsEachKindOfEvent) {
  using enum EventKind;
  const SequenceCase cases[] = {
      {"text is split around references",
       "<a>a&amp;b</a>",
       {{StartTag, "<a>", "a", ""},
        {Text, "a", "", "a"},
        {Reference, "&amp;", "amp", ""},
        {Text, "b", "", "b"},
        {EndTag, "</a>", "a", ""}}},
      {"adjacent references and character references keep their names",
       "<a>&lt;&#65;&#x42;&nbsp;</a>",
       {{StartTag, "<a>", "a", ""},
        {Reference, "&lt;", "lt", ""},
        {Reference, "&#65;", "#65", ""},
        {Reference, "&#x42;", "#x42", ""},
        {Reference, "&nbsp;", "nbsp", ""},
        {EndTag, "</a>", "a", ""}}},
      {"text is raw: untrimmed, CR LF kept, '>' allowed",
       "<a>  x\r\n > y \r</a>",
       {{StartTag, "<a>", "a", ""},
        {Text, "  x\r\n > y \r", "", "  x\r\n > y \r"},
        {EndTag, "</a>", "a", ""}}},
      {"an empty-element tag is one event",
       "<r><e x=\"1\" /></r>",
       {{StartTag, "<r>", "r", ""},
        {EmptyTag, "<e x=\"1\" />", "e", ""},
        {EndTag, "</r>", "r", ""}}},
      {"declaration, processing instruction and white space around",
       "<?xml version=\"1.0\"?>\n<?pi  data here ?><?bare?>",
       {{Declaration, "<?xml version=\"1.0\"?>", "xml", "version=\"1.0\""},
        {Text, "\n", "", "\n"},
        {ProcessingInstruction, "<?pi  data here ?>", "pi", "data here "},
        {ProcessingInstruction, "<?bare?>", "bare", ""}}},
      {"CDATA keeps markup and references as content",
       "<a><![CDATA[<b>&amp;]]]]></a>",
       {{StartTag, "<a>", "a", ""},
        {CData, "<![CDATA[<b>&amp;]]]]>", "", "<b>&amp;]]"},
        {EndTag, "</a>", "a", ""}}},
      {"comments may hold double dashes and are never checked",
       "<!-- a -- b --><!---->",
       {{Comment, "<!-- a -- b -->", "", " a -- b "}, {Comment, "<!---->", "", ""}}},
      {"DOCTYPE internal subset is stepped over by quotes and brackets",
       "<!DOCTYPE r [<!ENTITY e \"x>y\"><!-- ']>' -->]><r/>",
       {{Doctype, "<!DOCTYPE r [<!ENTITY e \"x>y\"><!-- ']>' -->]>", "",
         " r [<!ENTITY e \"x>y\"><!-- ']>' -->]"},
        {EmptyTag, "<r/>", "r", ""}}},
      {"end tag may carry white space before '>'",
       "<a></a \n>",
       {{StartTag, "<a>", "a", ""}, {EndTag, "</a \n>", "a", ""}}},
      {"'>' inside a quoted attribute value does not end the tag",
       "<a b='>' c=\"/>\">x</a>",
       {{StartTag, "<a b='>' c=\"/>\">", "a", ""},
        {Text, "x", "", "x"},
        {EndTag, "</a>", "a", ""}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    auto events = read_events(test.input);
    ASSERT_TRUE(events.has_value()) << events.error().description;
    ASSERT_EQ(events->size(), test.events.size());
    for (std::size_t i = 0; i < test.events.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ((*events)[i].kind, test.events[i].kind);
      EXPECT_EQ((*events)[i].raw, test.events[i].raw);
      EXPECT_EQ((*events)[i].name, test.events[i].name);
      EXPECT_EQ((*events)[i].content, test.events[i].content);
    }
  }
}

TEST(PullReader, AcceptsWhatCallersDecideAbout) {
  struct Case {
    std::string_view label;
    std::string_view input;
    std::size_t depth_at_end;
  };
  const Case cases[] = {
      {"empty input", "", 0},
      {"only a byte-order mark", "\xEF\xBB\xBF", 0},
      {"only white space", " \n\t\r\n", 0},
      {"only a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0},
      {"elements still open at the end", "<a><b>text", 2},
      {"several top-level elements", "<a/><b></b><a>x</a>", 0},
      {"text outside the root", "before<a/>between<b/>after", 0},
      {"double dash inside a comment", "<!-- -- --><a/>", 0},
      {"unknown entity names", "<a>&nbsp;&copy;&unknown.entity;</a>", 0},
      {"character references the resolver refuses", "<a>&#0;&#xD800;&#;&#x;&#12a;</a>", 0},
      {"DOCTYPE with an internal subset", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 0},
      {"an end tag closing an element that another namespace scope opened",
       "<p:a xmlns:p=\"u\"></p:a>", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    PullReader reader(test.input);
    while (true) {
      auto event = reader.next();
      ASSERT_TRUE(event.has_value()) << event.error().description;
      if (!*event) {
        break;
      }
    }
    EXPECT_EQ(reader.depth(), test.depth_at_end);
    EXPECT_EQ(reader.position(), test.input.size());
  }
}

TEST(PullReader, RefusesMalformedMarkupWithExactTexts) {
  struct Case {
    std::string_view input;
    std::size_t offset;
    std::string_view description;
  };
  const Case cases[] = {
      {"<a><b></a>", 6, "mismatched end tag: expected </b> but found </a> at byte 6"},
      {"<a></ab>", 3, "mismatched end tag: expected </a> but found </ab> at byte 3"},
      {"<ab></a>", 4, "mismatched end tag: expected </ab> but found </a> at byte 4"},
      {"<a></a:b>", 3, "mismatched end tag: expected </a> but found </a:b> at byte 3"},
      {"<a></A>", 3, "mismatched end tag: expected </a> but found </A> at byte 3"},
      {"<p:a xmlns:p='u'></a>", 17,
       "mismatched end tag: expected </p:a> but found </a> at byte 17"},
      {"<a/></a>", 4, "unexpected end tag </a> with no open element at byte 4"},
      {"text</a>", 4, "unexpected end tag </a> with no open element at byte 4"},
      {"<a>fish & chips</a>", 8, "stray '&' that does not start a reference at byte 8"},
      {"<a>&amp</a>", 3, "stray '&' that does not start a reference at byte 3"},
      {"<a>&1x;</a>", 3, "stray '&' that does not start a reference at byte 3"},
      {"<a>&#x 1;</a>", 3, "stray '&' that does not start a reference at byte 3"},
      {"<a>x&", 4, "stray '&' that does not start a reference at byte 4"},
      {"<a>\xEF\xBB\xBF&;</a>", 6, "stray '&' that does not start a reference at byte 6"},
      {"<!-- never closed", 0, "unterminated comment starting at byte 0"},
      {"<a><!-- x --", 3, "unterminated comment starting at byte 3"},
      {"<a><![CDATA[x]]</a>", 3, "unterminated CDATA section starting at byte 3"},
      {"<?xml version='1.0'", 0, "unterminated processing instruction starting at byte 0"},
      {"<?pi", 0, "unterminated processing instruction starting at byte 0"},
      {"<!DOCTYPE a [<!ENTITY e 'x>'>", 0, "unterminated DOCTYPE starting at byte 0"},
      {"<!DOCTYPE a \"x>", 0, "unterminated DOCTYPE starting at byte 0"},
      {"<!-", 0, "unterminated markup starting at byte 0"},
      {"<a b='1'", 0, "unterminated start tag starting at byte 0"},
      {"<a", 0, "unterminated start tag starting at byte 0"},
      {"x<", 1, "unterminated start tag starting at byte 1"},
      {"<a/", 0, "unterminated start tag starting at byte 0"},
      {"<a></a", 3, "unterminated end tag starting at byte 3"},
      {"<a></", 3, "unterminated end tag starting at byte 3"},
      {"< a>", 1, "invalid element name at byte 1"},
      {"<1a>", 1, "invalid element name at byte 1"},
      {"<a></1>", 5, "invalid element name at byte 5"},
      {"<a></a b>", 7, "unexpected character in end tag </a at byte 7"},
      {"<a/ >", 3, "expected '>' after '/' at byte 3"},
      {"<!ELEMENT a ANY>", 0, "unrecognized markup declaration at byte 0"},
      {"<!doctype a>", 0, "unrecognized markup declaration at byte 0"},
      {"<? x?>", 2, "invalid processing instruction target at byte 2"},
      {"<?pi!?>", 2, "invalid processing instruction target at byte 2"},
      {"<a b>", 4, "expected '=' after attribute name b at byte 4"},
      {"<a b c='1'>", 5, "expected '=' after attribute name b at byte 5"},
      {"<a b=1>", 5, "expected a quoted value for attribute b at byte 5"},
      {"<a b = 'x' c=\"y\"d='z'>", 16, "missing white space before attribute at byte 16"},
      {"<a b=\"x\"'y'>", 8, "invalid attribute name at byte 8"},
      {"<a =\"x\">", 3, "invalid attribute name at byte 3"},
      {"<a b=\"x>", 5, "unterminated value of attribute b starting at byte 5"},
      {"<a b='<'>", 6, "'<' in value of attribute b at byte 6"},
      {"<a b='x & y'>", 8, "stray '&' that does not start a reference at byte 8"},
      {"<a b", 4, "unterminated start tag: input ends inside attribute b at byte 4"},
      {"<a b=", 5, "unterminated start tag: input ends inside attribute b at byte 5"},
      {"<a xmlns='&nope;'/>", 10, "unknown entity: nope at byte 10"},
      {"<a xmlns:p='&#0;'/>", 12,
       "character reference &#0; names U+0000, which is not allowed at byte 12"},
      {"\xEF\xBB\xBF<a></b>", 6, "mismatched end tag: expected </a> but found </b> at byte 6"},
      // A leading colon would leave an empty prefix: ":a" must not pass for the unprefixed "a".
      {"<:a xmlns='u'/>", 1, "invalid element name at byte 1"},
      {"<a></:a>", 5, "invalid element name at byte 5"},
      {"<a :b='1'/>", 3, "invalid attribute name at byte 3"},
      {"<a xmlns:p='u' :p='1'/>", 15, "invalid attribute name at byte 15"},
      {"<?:pi?>", 2, "invalid processing instruction target at byte 2"},
      {"<a>&:x;</a>", 3, "stray '&' that does not start a reference at byte 3"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input);
    auto events = read_events(test.input);
    ASSERT_FALSE(events.has_value());
    EXPECT_EQ(events.error().description, test.description);
    EXPECT_EQ(events.error().offset, test.offset);
  }
}

// Text is cut at the first '<' or '&' wherever it stands: in the first bytes, across the
// sixteen-byte steps of the search, or in the last bytes of the input.
TEST(PullReader, CutsTextAtTheFirstMarkupByteWhereverItStands) {
  for (std::size_t length = 0; length < 40; ++length) {
    for (const std::string_view markup : {"<b/>", "&amp;"}) {
      SCOPED_TRACE(std::to_string(length) + " " + std::string(markup));
      // A '<' or '&' never appears in the filler, so the first markup byte is the real one.
      const std::string text = ">" + std::string(length, 'x') + std::string(markup) + "y";
      auto events = read_events(text).value();
      ASSERT_EQ(events.size(), 3u);
      EXPECT_EQ(events[0].content, text.substr(0, length + 1));
      EXPECT_EQ(events[1].raw, markup);
      EXPECT_EQ(events[2].content, "y");
    }
    SCOPED_TRACE(length);
    const std::string plain = ">" + std::string(length, 'x');
    auto events = read_events(plain).value();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].content, plain);
  }
}

// Each event carries only the parts of its kind: nothing of the tag before it lingers.
TEST(PullReader, EventsCarryOnlyTheirOwnParts) {
  const std::string_view text =
      "<p:a xmlns:p='u' k='v'>t&amp;<!--c--><?pi d?><![CDATA[x]]></p:a><b/>";
  auto events = read_events(text).value();
  ASSERT_EQ(events.size(), 8u);
  for (std::size_t i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].prefix, "");
    EXPECT_EQ(events[i].local_name, "");
    EXPECT_EQ(events[i].namespace_uri, std::nullopt);
    EXPECT_EQ(events[i].attribute_text, "");
    EXPECT_EQ(events[i].attribute_offset, 0u);
  }
  EXPECT_EQ(events[2].content, "");
  const Event& end = events[6];
  EXPECT_EQ(end.attribute_text, "");
  EXPECT_EQ(end.content, "");
  // The end tag's parts are cut from its own bytes.
  EXPECT_EQ(end.local_name.data(), text.data() + end.begin + 4);
  EXPECT_EQ(end.prefix.data(), text.data() + end.begin + 2);
  EXPECT_EQ(events[7].namespace_uri, std::nullopt);
  EXPECT_EQ(events[7].prefix, "");
}

// Names are scanned many bytes at a time: wherever a byte stands, short or long name, it ends
// the name exactly when the byte table says it cannot stand in one, and the first colon splits it.
// The tails put the name near the end of the input and far from it, where the bytes after it are
// read without bounds checks.
TEST(PullReader, NamesEndWhereTheByteTableSays) {
  for (const std::string_view tail : {std::string_view(), kPullReaderLongTail}) {
    for (std::size_t length = 0; length < 40; ++length) {
      for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::string name = "a" + std::string(length, 'n');
        const std::string text = "<" + name + c + "/>" + std::string(tail);
        PullReader reader(text);
        auto event = reader.next();
        const std::string expected = is_name_byte(c) ? name + c : name;
        if (event.has_value()) {
          ASSERT_EQ((*event)->name, expected) << length << " " << byte << " " << tail.size();
        } else {
          ASSERT_FALSE(is_name_byte(c)) << length << " " << byte << " " << tail.size();
          ASSERT_GE(event.error().offset, 1 + expected.size()) << length << " " << byte;
        }
      }
      for (std::size_t local = 0; local < 20; ++local) {
        const std::string prefix = "p" + std::string(length, 'n');
        const std::string rest = std::string(local, 'l') + ":x";
        const std::string text = "<" + prefix + ":" + rest + "/>" + std::string(tail);
        auto events = read_events(text).value();
        ASSERT_EQ(events[0].prefix, prefix) << length << " " << local;
        ASSERT_EQ(events[0].local_name, rest) << length << " " << local;
      }
    }
  }
}

// End tags are compared with the open name in place, many bytes at a time: a difference at any
// byte, or a longer name, is a mismatch, however close the text's end is.
TEST(PullReader, EndTagsRepeatTheOpenNameByteForByte) {
  for (std::size_t length = 1; length < 40; ++length) {
    const std::string name(length, 'n');
    const std::string open = "<" + name + ">";
    for (const std::string_view tail :
         {std::string_view(), std::string_view("                                        "),
          kPullReaderLongTail}) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(tail.size()));
      EXPECT_TRUE(read_events(open + "</" + name + ">" + std::string(tail)).has_value());
      std::vector<std::string> others = {name + "n"};
      for (std::size_t at = 0; at < length; ++at) {
        others.push_back(name.substr(0, at) + "m" + name.substr(at + 1));
      }
      for (const std::string& other : others) {
        auto events = read_events(open + "</" + other + ">" + std::string(tail));
        ASSERT_FALSE(events.has_value()) << other;
        EXPECT_EQ(events.error(),
                  (Error{open.size(), "mismatched end tag: expected </" + name + "> but found </" +
                                          other + "> at byte " + std::to_string(open.size())}));
      }
    }
  }
}

void expect_same_event(const Event& got, const Event& want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.begin, want.begin);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.raw.data(), want.raw.data());
  EXPECT_EQ(got.raw.size(), want.raw.size());
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.prefix, want.prefix);
  EXPECT_EQ(got.local_name, want.local_name);
  EXPECT_EQ(got.namespace_uri, want.namespace_uri);
  EXPECT_EQ(got.content, want.content);
  EXPECT_EQ(got.attribute_text, want.attribute_text);
  EXPECT_EQ(got.attribute_offset, want.attribute_offset);
}

// One event object filled again and again holds exactly what `next` returns each time, nothing
// of the event before it; an error leaves it as it was and stays.
TEST(PullReader, NextIntoFillsTheEventsOfNext) {
  std::vector<std::string> texts = {
      "<p:a xmlns:p='u' k='v'>t&amp;<!--c--><?pi d?><![CDATA[x]]></p:a><b/>",
      "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY x 'y'>]><a xmlns='d'><b:c xmlns:b='e'/></a>",
      "<a><b>text</b></c>",
      // Each kind of event after each other, far from the end of the input.
      "<a xmlns='u'><b>t&amp;</b><c/>&lt;<p:d xmlns:p='v'/>x</a>" +
          std::string(kPullReaderLongTail),
  };
  for (const auto& entry : std::filesystem::directory_iterator(fixtures_dir())) {
    texts.push_back(read_file(entry.path()));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    PullReader by_value(text);
    PullReader in_place(text);
    Event event;
    while (true) {
      auto want = by_value.next();
      const bool read = in_place.next_into(event);
      if (!want) {
        const Event before = event;
        ASSERT_FALSE(read);
        EXPECT_EQ(in_place.failure(), want.error());
        EXPECT_FALSE(in_place.next_into(event));
        expect_same_event(event, before);
        break;
      }
      ASSERT_EQ(read, want->has_value());
      if (!read) {
        EXPECT_FALSE(in_place.failure().has_value());
        break;
      }
      expect_same_event(event, **want);
      EXPECT_EQ(in_place.position(), by_value.position());
      EXPECT_EQ(in_place.depth(), by_value.depth());
    }
  }
}

// The last bytes of an input are read with every bounds check, the bytes far from its end by a
// shorter road. A short document and the same document followed by a long comment must give the
// same events up to the comment, and the same error where there is one.
TEST(PullReader, CutsTheSameEventsNearTheEndAndFarFromIt) {
  const std::string long_name(31, 'n');
  const std::string longer_name(32, 'n');
  const std::vector<std::string> documents = {
      "<a>text</a>",
      "<a><b/><c>x</c></a>\n",
      "<a>x&amp;y&#65;&lt;&ab:cd;</a>",
      "<a>&b</a>",
      "<a>& </a>",
      "<a>&#;</a>",
      "<p:a xmlns:p='u'>x<p:b/></p:a>",
      "<a xmlns='u'><b/><c>t</c></a>",
      "<a xmlns:p='u'><p:b>t</p:b></a>",
      "<a>x</a >",
      "<a></b>",
      "</a>",
      "<a><b></a>",
      "<a/ >",
      "<a b='1'/><c\tb='1'>x</c>",
      "<1a>",
      "< a>",
      "<a:>x</a:>",
      "<\xC3\xA9>x</\xC3\xA9>",
      "<a.b-c_d>x</a.b-c_d>",
      "<a>x</a:b>",
      "<a:b></a>",
      "<?pi x?><!--c--><![CDATA[x]]><!DOCTYPE a>",
      "<" + long_name + ">x</" + long_name + ">",
      "<" + longer_name + ">x</" + longer_name + ">",
      "<" + long_name + "/>",
      "<" + longer_name + "/>",
      "<a>&" + long_name + ";&" + longer_name + ";</a>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    const auto near_end = read_events(document);
    const std::string followed = document + std::string(kPullReaderLongTail);
    const auto far_from_end = read_events(followed);
    if (!near_end) {
      ASSERT_FALSE(far_from_end.has_value());
      EXPECT_EQ(far_from_end.error(), near_end.error());
      continue;
    }
    ASSERT_TRUE(far_from_end.has_value()) << far_from_end.error().description;
    ASSERT_EQ(far_from_end->size(), near_end->size() + 1);
    for (std::size_t i = 0; i < near_end->size(); ++i) {
      SCOPED_TRACE(i);
      const Event& near = (*near_end)[i];
      const Event& far = (*far_from_end)[i];
      EXPECT_EQ(far.kind, near.kind);
      EXPECT_EQ(far.begin, near.begin);
      EXPECT_EQ(far.end, near.end);
      EXPECT_EQ(far.raw, near.raw);
      EXPECT_EQ(far.name, near.name);
      EXPECT_EQ(far.prefix, near.prefix);
      EXPECT_EQ(far.local_name, near.local_name);
      EXPECT_EQ(far.namespace_uri, near.namespace_uri);
      EXPECT_EQ(far.content, near.content);
      EXPECT_EQ(far.attribute_text, near.attribute_text);
      EXPECT_EQ(far.attribute_offset, near.attribute_offset);
    }
    EXPECT_EQ(far_from_end->back().kind, EventKind::Comment);
  }
}

// Where each view of an event stands in its document, so that two readings of the same bytes in
// different buffers compare view for view; a view that points nowhere stands at -1.
std::pair<std::ptrdiff_t, std::size_t> place(std::string_view part, std::string_view text) {
  return {part.data() == nullptr ? -1 : part.data() - text.data(), part.size()};
}

bool same_placed_event(const Event& got, std::string_view got_text, const Event& want,
                       std::string_view want_text) {
  const auto views = [](const Event& event) {
    return std::array{event.raw,        event.name,    event.prefix,
                      event.local_name, event.content, event.attribute_text};
  };
  const auto got_views = views(got);
  const auto want_views = views(want);
  for (std::size_t i = 0; i < got_views.size(); ++i) {
    if (place(got_views[i], got_text) != place(want_views[i], want_text)) {
      return false;
    }
  }
  return got.kind == want.kind && got.begin == want.begin && got.end == want.end &&
         got.namespace_uri == want.namespace_uri && got.attribute_offset == want.attribute_offset;
}

// Documents made of what the two roads of the reader tell apart: names of 15 to 17 and of 31 to
// 33 bytes (the edges of the 16-byte steps and of the 32 bytes read at once), prefixes, namespace
// declarations, references of each shape, end tags with white space before the '>', markup
// declarations, a byte-order mark, and now and then a piece that makes the document an error.
std::vector<std::string> generated_documents(std::size_t count) {
  const std::string n31(31, 'n');
  const std::string n32(32, 'n');
  const std::vector<std::string> names = {"a",
                                          "b",
                                          "p:a",
                                          "q:b",
                                          "\xC3\xA9",
                                          "a.b-c_d",
                                          "a:",
                                          std::string(15, 'n'),
                                          std::string(16, 'n'),
                                          std::string(17, 'n'),
                                          n31,
                                          n32,
                                          std::string(33, 'n'),
                                          "p:" + std::string(29, 'n'),
                                          "p:" + n31};
  const std::vector<std::string> open_tails = {
      ">",       ">",  ">", " xmlns='u'>", " xmlns:p='v'>", " xmlns=''>", " xmlns:p='&#65;\n'>",
      " k='1'>", "\n>"};
  const std::vector<std::string> close_tails = {">", ">", ">", " >", "\t>"};
  const std::vector<std::string> leaves = {"text",           "\n    ",         std::string(40, 'x'),
                                           "&amp;",          "&#65;",          "&#x1F600;",
                                           "&a:b;",          "&" + n31 + ";",  "&" + n32 + ";",
                                           "&\xC3\xA9;",     "<!--c-->",       "<![CDATA[<x>]]>",
                                           "<?pi x?>",       "<e/>",           "<p:e/>",
                                           "<" + n31 + "/>", "<" + n32 + "/>", "<e />",
                                           "<e xmlns='w'/>"};
  const std::vector<std::string> faults = {"&",    "& ",    "&;",   "&#;",   "<",    "</", "<1>",
                                           "< a>", "<a/ >", "</a>", "</zz>", "<!x>", "<?", "<!--"};
  // A fixed seed: the same documents on every run.
  std::mt19937 random(20240611);
  const auto pick = [&random](const std::vector<std::string>& items) -> const std::string& {
    return items[random() % items.size()];
  };
  std::vector<std::string> documents;
  for (std::size_t i = 0; i < count; ++i) {
    std::string document = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    std::vector<std::string> open;
    for (std::size_t steps = 1 + random() % 12; steps > 0; --steps) {
      const unsigned choice = random() % 30;
      if (choice < 9) {
        open.push_back(pick(names));
        document += "<" + open.back() + pick(open_tails);
      } else if (choice < 18 && !open.empty()) {
        document += "</" + open.back() + pick(close_tails);
        open.pop_back();
      } else if (choice < 29) {
        document += pick(leaves);
      } else {
        document += pick(faults);
      }
    }
    documents.push_back(std::move(document));
  }
  return documents;
}

// The common events far from the end of the input take the inline road, the rest the checked road.
// A document read as it is, and followed by comments of every length that moves the place where
// the inline road ends across it, must give the same events, the same positions and depths, and
// the same error where there is one (unless that was about the input ending, which it then is not).
TEST(PullReader, ReadsTheSameEventsOnBothRoads) {
  std::vector<std::string> documents = generated_documents(4000);
  for (const auto& folder : {fixtures_dir(), source_dir() / "tests/fuzz/corpus/xml_tokenizer"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      documents.push_back(read_file(entry.path()));
    }
  }
  ASSERT_GT(documents.size(), 4100u);
  struct Read {
    Event event;
    std::size_t position;
    std::size_t depth;
  };
  std::size_t events_compared = 0;
  for (const std::string& document_text : documents) {
    SCOPED_TRACE(document_text.substr(0, 200));
    // Every reading is of a buffer of exactly the input's size, so that a sanitizer build sees a
    // read past its end.
    const std::vector<char> document_bytes(document_text.begin(), document_text.end());
    const std::string_view document(document_bytes.data(), document_bytes.size());
    PullReader near_end(document);
    std::vector<Read> reads;
    for (Event event; near_end.next_into(event);) {
      reads.push_back({event, near_end.position(), near_end.depth()});
    }
    const std::optional<Error>& error = near_end.failure();
    // From the shortest comment to one past which every byte of the document is far from the end
    // (the reader looks 64 bytes ahead).
    for (std::size_t comment = 7; comment <= 80; ++comment) {
      const std::string padded_text =
          document_text + "<!--" + std::string(comment - 7, '.') + "-->";
      const std::vector<char> padded_bytes(padded_text.begin(), padded_text.end());
      const std::string_view padded(padded_bytes.data(), padded_bytes.size());
      PullReader far_from_end(padded);
      Event event;
      for (const Read& read : reads) {
        ASSERT_TRUE(far_from_end.next_into(event)) << comment << " " << read.event.raw;
        ASSERT_TRUE(same_placed_event(event, padded, read.event, document))
            << comment << " " << event.raw << " " << read.event.raw;
        ASSERT_EQ(far_from_end.position(), read.position) << comment;
        ASSERT_EQ(far_from_end.depth(), read.depth) << comment;
        ++events_compared;
      }
      if (error) {
        if (error->description.find("unterminated") == std::string::npos) {
          ASSERT_FALSE(far_from_end.next_into(event)) << comment;
          ASSERT_EQ(far_from_end.failure(), error) << comment;
        }
        continue;
      }
      ASSERT_TRUE(far_from_end.next_into(event)) << comment;
      EXPECT_EQ(event.kind, EventKind::Comment);
      EXPECT_EQ(event.begin, document.size());
      ASSERT_FALSE(far_from_end.next_into(event)) << comment;
      ASSERT_FALSE(far_from_end.failure().has_value()) << comment;
    }
  }
  // Most documents are read to their end, not stopped early by an error.
  EXPECT_GT(events_compared, 100'000u);
}

TEST(PullReader, KeepsReturningTheFirstError) {
  PullReader reader("<a></b><c/>");
  ASSERT_TRUE(reader.next().has_value());
  const auto first = reader.next();
  ASSERT_FALSE(first.has_value());
  const auto again = reader.next();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), first.error());
}

TEST(PullReader, TracksDepthAndPosition) {
  PullReader reader("<a><b/><c>x</c></a>");
  const std::size_t expected_depths[] = {1, 1, 2, 2, 1, 0};
  for (const std::size_t depth : expected_depths) {
    auto event = reader.next();
    ASSERT_TRUE(event.has_value() && event->has_value());
    EXPECT_EQ(reader.depth(), depth);
    EXPECT_EQ(reader.position(), (*event)->end);
  }
  EXPECT_FALSE(reader.next().value().has_value());
}

} // namespace
} // namespace quillmark::xml
