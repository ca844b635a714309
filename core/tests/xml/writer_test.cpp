// Writing: the five-character escape, events written back from a document, tags built from names.
#include <string>

#include <gtest/gtest.h>

#include "read_events.h"
#include "xml/escape.h"
#include "xml/event_writer.h"
#include "xml/references.h"

namespace quillmark::xml {
namespace {

// Only & < > ' and " are replaced. CR, LF, tab and UTF-8 bytes pass through, and an existing
// "&amp;" is escaped again. In "]]>" only the '>' changes. The appending form must give the same
// text after whatever the string already holds.
TEST(Escape, ReplacesTheFiveCharactersAndOnlyThese) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text\r\n\ttab", "plain text\r\n\ttab"},
      {"&<>'\"", "&amp;&lt;&gt;&apos;&quot;"},
      {"&amp;", "&amp;amp;"},
      {"a < b && c > 'd' \"e\"", "a &lt; b &amp;&amp; c &gt; &apos;d&apos; &quot;e&quot;"},
      {"caf\xC3\xA9 ]]>", "caf\xC3\xA9 ]]&gt;"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(escape_xml_text(test.text), test.escaped);
    std::string appended = "prefix:";
    append_escaped_xml_text(appended, test.text);
    EXPECT_EQ(appended, "prefix:" + std::string(test.escaped));
  }
}

// Text events are copied and each Reference event is resolved by its name. This only works if the
// reader splits escaped text into events that reassemble into the original.
TEST(Escape, EscapedTextReadsBackAsTheOriginal) {
  const std::string original = "Tom & Jerry <\"quoted\"> it's";
  const std::string document = "<a>" + escape_xml_text(original) + "</a>";
  const auto events = testing::read_events(document).value();
  std::string read_back;
  for (const Event& event : events) {
    if (event.kind == EventKind::Text) {
      read_back += event.content;
    } else if (event.kind == EventKind::Reference) {
      ASSERT_TRUE(resolve_reference(event.name, read_back).has_value());
    }
  }
  EXPECT_EQ(read_back, original);
}

// Each event must carry its raw text, since DOCTYPE, comment, attribute spacing and quotes, CDATA,
// the character reference and the processing instruction all come back byte for byte. "&nbsp;" is
// written back as is and not rejected.
TEST(EventWriter, WritesEventsAsReadAndEndTagsPlain) {
  const std::string_view document =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ENTITY e '>'>]><!-- c -- c -->"
      "<p:a  xmlns:p='u'\tb = \"&amp;\"><![CDATA[<x>]]>t&#65;&nbsp;<?pi d?><e/></p:a >\n";
  const auto events = testing::read_events(document).value();
  std::string written;
  for (const Event& event : events) {
    append_event_text(written, event);
  }
  // The byte-order mark is not an event; an end tag loses its inner white space.
  EXPECT_EQ(written,
            "<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [<!ENTITY e '>'>]><!-- c -- c -->"
            "<p:a  xmlns:p='u'\tb = \"&amp;\"><![CDATA[<x>]]>t&#65;&nbsp;<?pi d?><e/></p:a>\n");
}

// The tag helpers take a bare name with no attributes. Content between the tags has to be escaped
// separately.
TEST(EventWriter, BuildsTagsFromNames) {
  std::string out;
  append_start_tag(out, "fieldPermissions");
  append_escaped_xml_text(out, "a&b");
  append_end_tag(out, "fieldPermissions");
  EXPECT_EQ(out, "<fieldPermissions>a&amp;b</fieldPermissions>");
}

} // namespace
} // namespace quillmark::xml
