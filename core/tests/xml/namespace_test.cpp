// Namespace resolution of element names: default and prefixed declarations, declarations on the
// element itself, undeclaring, unbound prefixes and scopes that close with their element.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "read_events.h"

namespace quillmark::xml {
namespace {

// URI written out in the first two cases' inputs; md below copies it into a std::string so
// expected lines can be built by concatenation.
constexpr std::string_view kMetadata = "http://soap.sforce.com/2006/04/metadata";

// One line per tag event: "<name" / "</name" / "<name/" then " -> " and the URI or "none".
// The reader stays alive while the URIs are read: a URI written with references lives in it.
std::vector<std::string> resolved_tags(std::string_view input) {
  std::vector<std::string> lines;
  PullReader reader(input);
  while (true) {
    // next() gives an error, an empty optional at the end of input, or an event.
    auto event = reader.next();
    if (!event) {
      // A read error fails the test but still returns the lines gathered so far, so the comparison
      // shows how far reading got.
      ADD_FAILURE() << event.error().description;
      return lines;
    }
    if (!*event) {
      return lines;
    }
    std::string line;
    switch ((*event)->kind) {
    case EventKind::StartTag:
      line = "<" + std::string((*event)->name);
      break;
    case EventKind::EmptyTag:
      line = "<" + std::string((*event)->name) + "/";
      break;
    case EventKind::EndTag:
      line = "</" + std::string((*event)->name);
      break;
    // Text, comments and other non-tag events produce no line. continue here resumes the while
    // loop, not the switch.
    default:
      continue;
    }
    // An element with no binding for its prefix, or an unprefixed name with no default in scope,
    // has no URI and prints "none".
    line += " -> " + std::string((*event)->namespace_uri.value_or("none"));
    lines.push_back(line);
  }
}

struct Case {
  std::string_view label;
  std::string_view input;
  std::vector<std::string> expected;
};

TEST(Namespaces, ResolvesElementNamesInScope) {
  const std::string md(kMetadata);
  // Each case lists one expected line per tag event. In the third case, b's own xmlns='u2' covers
  // b, its child c and its end tag, and d is back under u1 once b has closed.
  const Case cases[] = {
      {"default namespace reaches the children",
       "<Profile xmlns=\"http://soap.sforce.com/2006/04/metadata\"><custom/></Profile>",
       {"<Profile -> " + md, "<custom/ -> " + md, "</Profile -> " + md}},
      {"a prefix declared on the root binds prefixed names only",
       "<md:Profile xmlns:md='http://soap.sforce.com/2006/04/metadata'><md:a/><b/></md:Profile>",
       {"<md:Profile -> " + md, "<md:a/ -> " + md, "<b/ -> none", "</md:Profile -> " + md}},
      {"a redeclaration on the element itself applies to that element",
       "<a xmlns='u1'><b xmlns='u2'><c/></b><d/></a>",
       {"<a -> u1", "<b -> u2", "<c/ -> u2", "</b -> u2", "<d/ -> u1", "</a -> u1"}},
      {"a prefix redeclared on an empty element applies to it alone",
       "<p:a xmlns:p='u1'><p:b xmlns:p='u2'/><p:c/></p:a>",
       {"<p:a -> u1", "<p:b/ -> u2", "<p:c/ -> u1", "</p:a -> u1"}},
      {"xmlns=\"\" undeclares the default namespace",
       "<a xmlns='u1'><b xmlns=''><c/></b><d/></a>",
       {"<a -> u1", "<b -> none", "<c/ -> none", "</b -> none", "<d/ -> u1", "</a -> u1"}},
      {"an unbound prefix is no namespace, not an error",
       "<x:a><b/></x:a>",
       {"<x:a -> none", "<b/ -> none", "</x:a -> none"}},
      {"no declaration at all", "<a><b/></a>", {"<a -> none", "<b/ -> none", "</a -> none"}},
      {"the scope is popped after the end tag",
       "<r><a xmlns='u1' xmlns:p='u2'><p:x/></a><b/><p:y/></r>",
       {"<r -> none", "<a -> u1", "<p:x/ -> u2", "</a -> u1", "<b/ -> none", "<p:y/ -> none",
        "</r -> none"}},
      {"declarations after the name and in either quote style count",
       "<p:a x='1'\n  xmlns:p=\"u1\"/>",
       {"<p:a/ -> u1"}},
      {"a namespace URI written with references is resolved",
       "<a xmlns='urn:a&amp;b&#x2F;c'/>",
       {"<a/ -> urn:a&b/c"}},
      {"\"xmlns:\" without a prefix declares nothing", "<a xmlns:='u'/>", {"<a/ -> none"}},
      {"an attribute that only starts like xmlns declares nothing",
       "<a xmlnsx='u' xmlns.p='v'/>",
       {"<a/ -> none"}},
      {"the xml prefix is always bound",
       "<xml:a/>",
       {"<xml:a/ -> http://www.w3.org/XML/1998/namespace"}},
      {"a declaration shadows the xml prefix until its element closes",
       "<r><a xmlns:xml='o'><xml:b/></a><xml:c/></r>",
       {"<r -> none", "<a -> none", "<xml:b/ -> o", "</a -> none",
        "<xml:c/ -> http://www.w3.org/XML/1998/namespace", "</r -> none"}},
      {"top-level elements after the first start from an empty scope",
       "<a xmlns='u1'/><b/>",
       {"<a/ -> u1", "<b/ -> none"}},
      {"tabs and line ends written in a URI read as spaces, CR LF as one",
       "<p:a xmlns:p='urn:a\r\n\tb\rc\nd'/>",
       {"<p:a/ -> urn:a  b c d"}},
      {"blanks written as character references stay as they are",
       "<a xmlns='urn:&#9;x&#10;y&#13;\tz'/>",
       {"<a/ -> urn:\tx\ny\r z"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    EXPECT_EQ(resolved_tags(test.input), test.expected);
  }
}

// A root declaring thousands of prefixes, children using, redeclaring and undeclaring them:
// the bindings must come back exactly as they were once each element closes.
TEST(Namespaces, ResolvesUnderThousandsOfDeclarations) {
  // The root binds a default d and p0..p2999 to u0..u2999. Each child group then checks a use, a
  // redeclaration, an undeclaration and an unbound prefix under that crowded scope.
  constexpr int kPrefixes = 3000;
  std::string document = "<root xmlns='d'";
  for (int i = 0; i < kPrefixes; ++i) {
    document += fmt::format(" xmlns:p{0}='u{0}'", i);
  }
  document += ">";
  std::vector<std::string> expected{"<root -> d"};
  for (int i = 0; i < kPrefixes; ++i) {
    // Inside p{i}:b, p{i} is rebound to inner and the default is undeclared, so the unprefixed c
    // gets none. p{i}:d undeclares p{i} for itself only, so p{i}:e sees u{i} again. q{i} is never
    // bound, and g takes the root default d.
    document += fmt::format("<p{0}:a/><p{0}:b xmlns:p{0}='inner' xmlns=''><p{0}:c/><c/></p{0}:b>"
                            "<p{0}:d xmlns:p{0}=''/><p{0}:e/><q{0}:f/><g/>",
                            i);
    const std::string p = fmt::format("p{}:", i);
    const std::string u = fmt::format("u{}", i);
    // Nine lines per i match the nine tags written for it, so the expected list holds 1 + 9 * 3000
    // + 2 = 27003 lines.
    expected.insert(expected.end(),
                    {"<" + p + "a/ -> " + u, "<" + p + "b -> inner", "<" + p + "c/ -> inner",
                     "<c/ -> none", "</" + p + "b -> inner", "<" + p + "d/ -> none",
                     "<" + p + "e/ -> " + u, fmt::format("<q{}:f/ -> none", i), "<g/ -> d"});
  }
  // After the root closes, p0:after is a second top-level element and sees none of the root's
  // bindings.
  document += "</root><p0:after/>";
  expected.insert(expected.end(), {"</root -> d", "<p0:after/ -> none"});
  EXPECT_EQ(resolved_tags(document), expected);
}

// Look-ups must not walk the bindings in scope: with one scan per tag, a 4 MiB document under a
// root of many declarations took over a minute instead of a few hundredths of a second.
TEST(Namespaces, LookUpWorkDoesNotGrowWithTheBindingsInScope) {
  constexpr int kBindings = 20'000;
  std::vector<std::string> prefixes;
  std::vector<std::string> unbound;
  for (int i = 0; i < kBindings; ++i) {
    prefixes.push_back(fmt::format("p{}", i));
    unbound.push_back(fmt::format("q{}", i));
  }
  // Drives NamespaceScope directly: one outer element declares 20000 prefixes. Each is bound to a
  // URI equal to its own name, so resolve() can be checked against the prefix.
  NamespaceScope scope;
  scope.open_element();
  for (const std::string& prefix : prefixes) {
    scope.declare(prefix, prefix);
  }
  // The baseline leaves out the probes made while declaring, so only the look-ups below are
  // counted.
  const std::size_t probes_before = scope.probe_count();
  for (int i = 0; i < kBindings; ++i) {
    // Each look-up runs inside a fresh inner element with no declarations of its own, so the bound
    // prefix must be found among the outer element's bindings.
    scope.open_element();
    EXPECT_EQ(scope.resolve(prefixes[i]), std::string_view(prefixes[i]));
    // The q-prefixes are never declared, so a miss must also be cheap rather than a scan of the
    // 20000 bindings.
    EXPECT_EQ(scope.resolve(unbound[i]), std::nullopt);
    scope.close_element();
  }
  const std::size_t lookups = 2 * kBindings;
  // 2 * 20000 = 40000 look-ups may make at most 120000 probes, where scanning every binding would
  // need on the order of 20000 per look-up.
  EXPECT_LE(scope.probe_count() - probes_before, 3 * lookups);
}

TEST(Namespaces, SplitsQualifiedNamesAtTheFirstColon) {
  // The element a:b:c uses the prefix a, which nothing binds. It is still read, because an unbound
  // prefix gives no URI rather than an error.
  auto events =
      testing::read_events("<md:Profile xmlns:md='u'><plain/><a:b:c/></md:Profile>").value();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].prefix, "md");
  EXPECT_EQ(events[0].local_name, "Profile");
  EXPECT_EQ(events[1].prefix, "");
  EXPECT_EQ(events[1].local_name, "plain");
  EXPECT_EQ(events[2].prefix, "a");
  // Only the first colon splits the name; the rest, colon included, stays in the local name.
  EXPECT_EQ(events[2].local_name, "b:c");
  // The end tag is split the same way as its start tag.
  EXPECT_EQ(events[3].prefix, "md");
  EXPECT_EQ(events[3].local_name, "Profile");
}

TEST(Namespaces, ScopeStackOnItsOwn) {
  NamespaceScope scope;
  // Declarations belong to the innermost open element, and open_element() comes before each group
  // of declare() calls.
  scope.open_element();
  scope.declare("", "u1");
  scope.declare("p", "u2");
  scope.open_element();
  // An empty URI undeclares p in the inner element only, while the default u1 from outside still
  // shows through.
  scope.declare("p", "");
  EXPECT_EQ(scope.resolve(""), "u1");
  EXPECT_EQ(scope.resolve("p"), std::nullopt);
  scope.close_element();
  // Closing the inner element drops its undeclaration and brings back the outer u2.
  EXPECT_EQ(scope.resolve("p"), "u2");
  scope.close_element();
  // With every element closed, no binding is left.
  EXPECT_EQ(scope.resolve(""), std::nullopt);
  EXPECT_EQ(scope.resolve("p"), std::nullopt);
}

} // namespace
} // namespace quillmark::xml
