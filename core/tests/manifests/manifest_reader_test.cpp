// The package.xml reader: accepted shapes, the parse texts, the size limit and file failures.
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../domain/temp_dir.h"
#include "manifests/manifest_reader.h"

namespace quillmark::manifests {
namespace {

using domain::testing_support::TempDir;
using Sections = std::vector<ManifestSection>;

// Resolves a fixture under the source tree named by QM_SOURCE_DIR. When that variable is unset it
// falls back to the current directory, so the fixture tests then depend on where they are run
// from.
std::filesystem::path fixture(std::string_view name) {
  const char* root = std::getenv("QM_SOURCE_DIR");
  return std::filesystem::path(root == nullptr ? "." : root) / "core/tests/manifests/fixtures" /
         name;
}

// Writes the bytes unchanged in binary mode. The unnamed stream is destroyed at the end of the
// statement, so the file is flushed and closed before any reader opens it.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each case pairs a document with the sections it must yield, showing what the reader ignores: the
// root's namespace, types elements that are not direct children of the root, members nested under
// another child, and references between elements. Text inside a name's child elements joins the
// name, so "A<i>B</i>C" reads as "ABC". Inside members, numeric and predefined references decode,
// so "&#65;&amp;&#x41;" gives "A&A".
TEST(ParsePackageXml, ReadsSectionsAsTheyStand) {
  struct Case {
    std::string_view label;
    std::string_view text;
    Sections sections;
  };
  const Case cases[] = {
      {"namespace plays no part",
       "<Package xmlns=\"urn:other\"><types><members>A</members><name>ApexClass</name></types>"
       "</Package>",
       {{"ApexClass", {"A"}}}},
      {"no namespace at all, duplicates and document order kept",
       "<Package><types><name>Flow</name><members>B</members><members>A</members>"
       "<members>B</members></types><types><name>Layout</name></types></Package>",
       {{"Flow", {"B", "A", "B"}}, {"Layout", {}}}},
      {"an empty root is a manifest without sections, white space and comments may follow",
       "<?xml version=\"1.0\"?>\n<Package/>\n<!-- end -->\n",
       {}},
      {"elements outside types and nested elements are not read",
       "<Package><version>65.0</version><extra><types><name>Z</name></types></extra>"
       "<types><name>A<i>B</i>C</name><other><members>skipped</members></other></types>"
       "</Package>",
       {{"ABC", {}}}},
      {"references outside name and members are ignored",
       "<Package><types>&nbsp;<name>A</name><members>&#65;&amp;&#x41;</members></types>"
       "</Package>",
       {{"A", {"A&A"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto parsed = parse_package_xml(c.text);
    // A failed ASSERT returns from the whole test, so the cases after a refused one are not run;
    // the trace names the case that stopped it.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.sections);
  }
}

TEST(ParsePackageXml, FixtureWithPrefixesReferencesAndBlanks) {
  std::ifstream file(fixture("manifest_exported.xml"), std::ios::binary);
  // Reads the fixture byte for byte. A fixture that fails to open leaves the text empty, which the
  // parser refuses as an unexpected end of document, so a missing fixture fails the assertion
  // below instead of passing.
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  const auto parsed = parse_package_xml(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Section and member order follow the file, the repeated field member stays, and references in
  // members come back decoded, as in "Billing & Invoices" and "Quote<Helper>".
  EXPECT_EQ(*parsed, (Sections{
                         {"ApexClass", {"Billing & Invoices", "Quote<Helper>", "Account_Util"}},
                         {"CustomField", {"Account.Name", "Account.Name"}},
                     }));
}

TEST(ParsePackageXml, RefusesWithTheManifestTexts) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Messages must match exactly. Anything after the root but white space and comments reports the
  // root message, even when the first root is a whole manifest; that covers text, a reference,
  // CDATA and a second root. A name that is missing, empty or only white space is refused, and so
  // is an empty second name after a valid one. Tab, &#1; and &#x7F; inside a member give the
  // member message, while a raw NUL or escape byte anywhere gives the byte-offset message.
  const Case cases[] = {
      {"<Manifest><types><name>A</name></types></Manifest>", "root element must be Package"},
      {"<Manifest/>", "root element must be Package"},
      {"<Package></Package><Other/>", "root element must be Package"},
      {"<Package><types/></Package>", "a types section has no name"},
      {"<Package><types><members>A</members></types></Package>", "a types section has no name"},
      {"<Package><types><name></name></types></Package>", "a types section has no name"},
      {"<Package><types><name> \n\t</name><name/></types></Package>",
       "a types section has no name"},
      {"<Package><types><name>A</name><name/></types></Package>", "a types section has no name"},
      {"<!DOCTYPE Package><Package/>", "doctype is not allowed"},
      {"<Package><types><name>A</name></types><!DOCTYPE x></Package>", "doctype is not allowed"},
      {"<Package><types><name>A</name>", "unexpected end of document"},
      {"", "unexpected end of document"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "unexpected end of document"},
      {"<!-- a package.xml -->", "unexpected end of document"},
      {"<Package/><types><members>B</members><name>ApexClass", "root element must be Package"},
      {"<Package/><Package/>", "root element must be Package"},
      {"<Package><types><name>A</name></types></Package><Package><types><name>B</name></types>"
       "</Package>",
       "root element must be Package"},
      {"x<Package/>", "root element must be Package"},
      {"<Package/>x", "root element must be Package"},
      {"<Package/>&amp;", "root element must be Package"},
      {"<Package/><![CDATA[ ]]>", "root element must be Package"},
      {"<Package><types><members>A\tB</members><name>A</name></types></Package>",
       "a member holds a control character"},
      {"<Package><types><members>A&#1;</members><name>A</name></types></Package>",
       "a member holds a control character"},
      {"<Package><types><members>&#x7F;B</members><name>A</name></types></Package>",
       "a member holds a control character"},
      {std::string_view("<Package><types><members>A\0</members>", 37),
       "control character U+0000 is not allowed at byte 26"},
      {"<Package><!-- \x1B --></Package>", "control character U+001B is not allowed at byte 14"},
      {"<Package><types><members>&nbsp;</members><name>A</name></types></Package>",
       "unknown entity: nbsp"},
      {"<Package><types><name>&#xD800;</name></types></Package>",
       "character reference &#xD800; names the surrogate U+D800"},
      {"<Package><types><name>A</nam></types></Package>",
       "mismatched end tag: expected </name> but found </nam> at byte 23"},
      {"<Package><types><name>\xC3(</name></types></Package>",
       "invalid utf-8 sequence of 1 bytes from index 22"},
      {"<Package><types><name><![CDATA[\xFF]]></name></types></Package>",
       "invalid utf-8 sequence of 1 bytes from index 31"},
  };
  // Offsets count bytes from zero. "<Package><types><members>" is 25 bytes, so after "A" the NUL
  // is at byte 26, and the explicit length 37 keeps that NUL in the view. "<Package><types><name>"
  // is 22 bytes, so a bad byte right after it is at index 22, or at 31 behind the 9-byte CDATA
  // opener.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_package_xml(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.message);
  }
}

// White space at a member's ends is layout, as hand-written files and formatters lay members
// out; a control character left inside the trimmed name refuses the file.
TEST(ParsePackageXml, TrimsMembersAndRefusesAControlCharacterLeftInside) {
  // Each case places one member text in an ApexClass section and states what must come back.
  struct Case {
    std::string_view label;
    std::string_view member;
    // The members read, or nothing when the file is refused.
    std::optional<std::vector<std::string>> read;
  };
  // An empty optional marks a refused file. It differs from an engaged empty vector, which is a
  // file read with no members, as for white space alone.
  const std::optional<std::vector<std::string>> refused;
  const Case cases[] = {
      {"blanks at both ends", " Notify_Owner ", {{"Notify_Owner"}}},
      {"on a line of its own", "\n            Account\n        ", {{"Account"}}},
      {"tabs, carriage returns and references to blanks", "\t\r\n&#x20;Lead&#9;\r\n", {{"Lead"}}},
      {"Unicode white space at the ends", "\u00A0&#x85;Lead\u3000", {{"Lead"}}},
      {"blanks inside are kept", "  Account-Account Layout  ", {{"Account-Account Layout"}}},
      {"white space alone names nothing", "\n  &#x20;\t", std::vector<std::string>{}},
      {"a line feed inside", "\n  Account\n  Contact\n", refused},
      {"a tab inside", " A\tB ", refused},
      {"a control character reference before trailing blanks", "A&#1;  ", refused},
      {"a C1 control inside", "A&#x85;B", refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The member text is spliced in raw, so the parser decodes its references before trimming.
    // "&#x20;", "&#9;" and "&#x85;" at the ends are trimmed like literal white space, while
    // "&#x85;" between letters is refused as a control character.
    const std::string text = "<Package><types><name>ApexClass</name><members>" +
                             std::string(c.member) + "</members></types></Package>";
    const auto parsed = parse_package_xml(text);
    if (c.read) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, (Sections{{"ApexClass", *c.read}}));
    } else {
      // The streamed text is built only when the assertion fails, that is when the parse
      // succeeded, so dereferencing parsed there shows the sections read.
      ASSERT_FALSE(parsed.has_value()) << ::testing::PrintToString(*parsed);
      EXPECT_EQ(parsed.error(), "a member holds a control character");
    }
  }
}

// Whatever a manifest is cut short at, the part read is no manifest: none of it may be imported
// as a smaller selection.
TEST(ParsePackageXml, RefusesEveryProperPrefixOfAManifest) {
  std::ifstream file(fixture("manifest_exported.xml"), std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), {}};
  // The line break after the root's end tag is not needed for a whole document.
  text.erase(text.find_last_not_of('\n') + 1);
  // Confirms the trimmed text is still a valid manifest, so every refusal below comes from
  // truncation alone.
  ASSERT_TRUE(parse_package_xml(text).has_value());
  // Sizes run from 0 to one less than the full length, so both the empty prefix and the one
  // lacking only the last '>' are tried.
  for (std::size_t size = 0; size < text.size(); ++size) {
    const auto parsed = parse_package_xml(std::string_view(text).substr(0, size));
    EXPECT_FALSE(parsed.has_value()) << "prefix of " << size << " bytes was read";
  }
}

// A manifest of exactly `size` bytes: the root padded with blanks.
std::string manifest_of_size(std::size_t size) {
  // The head is 46 bytes and the tail 10, so size must be at least 56; a size of 100 puts 44
  // blanks between them. Those blanks sit inside the root outside any section, and the reader
  // accepts them as layout.
  const std::string head = "<Package><types><name>ApexClass</name></types>";
  const std::string tail = "</Package>";
  return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

// A file of exactly kManifestSizeLimit bytes is read; one byte more is refused.
TEST(ReadPackageXmlFile, SizeLimitIsInclusive) {
  const TempDir dir;
  write_file(dir / "at_limit.xml", manifest_of_size(kManifestSizeLimit));
  write_file(dir / "over_limit.xml", manifest_of_size(kManifestSizeLimit + 1));

  const auto at_limit = read_package_xml_file(dir / "at_limit.xml");
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message;
  EXPECT_EQ(*at_limit, (Sections{{"ApexClass", {}}}));

  // The TooLarge error carries an empty message and is compared as a whole.
  EXPECT_EQ(read_package_xml_file(dir / "over_limit.xml").error(),
            (ManifestReadError{ManifestReadErrorKind::TooLarge, {}}));
}

// Size and content both come from the link's target: the link to the oversized file is refused as
// TooLarge, and the link to the small file reads its section.
TEST(ReadPackageXmlFile, FollowsSymbolicLinksForSizeAndContent) {
  const TempDir dir;
  write_file(dir / "big.xml", manifest_of_size(kManifestSizeLimit + 1));
  write_file(dir / "small.xml", manifest_of_size(100));
  // create_symlink takes the target first and the new link path second.
  std::filesystem::create_symlink(dir / "big.xml", dir / "big_link.xml");
  std::filesystem::create_symlink(dir / "small.xml", dir / "small_link.xml");

  EXPECT_EQ(read_package_xml_file(dir / "big_link.xml").error().kind,
            ManifestReadErrorKind::TooLarge);
  EXPECT_EQ(read_package_xml_file(dir / "small_link.xml").value(), (Sections{{"ApexClass", {}}}));
}

// The import reads on the background worker: a named pipe without a writer would hold it, and
// every later operation, for good, and the zero device never ends. Neither is a manifest.
TEST(ReadPackageXmlFile, RefusesNamedPipesAndDevicesWithoutWaiting) {
  const TempDir dir;
  const std::filesystem::path pipe = dir / "pipe.xml";
  // Creates the FIFO readable and writable by its owner only. No writer is ever opened on it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The pipe and the device must give the same Read kind and text.
  for (const std::filesystem::path& path : {pipe, std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    const auto read = read_package_xml_file(path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), (ManifestReadError{ManifestReadErrorKind::Read, "Not a regular file"}));
  }
}

// File failures and undecodable bytes come back as the Read kind with the system or decoder text.
// A well-decoded file whose structure is refused comes back as Parse.
TEST(ReadPackageXmlFile, ReportsReadAndParseFailures) {
  const TempDir dir;
  // The single 0xE9 byte after "Caf" is not valid UTF-8; the 25 bytes before it give index 25.
  write_file(dir / "latin1.xml", "<Package><types><name>Caf\xE9</name></types></Package>");
  write_file(dir / "no_name.xml", "<Package><types/></Package>");
  // A directory named like a manifest exists, so opening it fails with the directory error rather
  // than the missing-file one.
  std::filesystem::create_directory(dir / "folder.xml");

  struct Case {
    std::string name;
    ManifestReadError error;
  };
  const Case cases[] = {
      {"missing.xml", {ManifestReadErrorKind::Read, "No such file or directory (os error 2)"}},
      {"folder.xml", {ManifestReadErrorKind::Read, "Is a directory (os error 21)"}},
      {"latin1.xml",
       {ManifestReadErrorKind::Read, "invalid utf-8 sequence of 1 bytes from index 25"}},
      {"no_name.xml", {ManifestReadErrorKind::Parse, "a types section has no name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_package_xml_file(dir / c.name);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.error);
  }
}

} // namespace
} // namespace quillmark::manifests
