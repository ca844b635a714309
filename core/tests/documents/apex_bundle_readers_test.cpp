// Apex sources with their companions and Lightning bundles read from a source tree: what is
// kept, the snapshot's shape, the refusals, and that links and climbing names lead nowhere.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/apex_reader.h"
#include "documents/bundle_reader.h"
#include "metadata_types/type_catalogue.h"
#include "source_tree.h"

namespace quillmark::documents {
namespace {

using domain::AttributeValue;
using domain::MissingAttribute;
using domain::TextAttribute;
using metadata_types::MetadataType;
using testing_support::metadata_document;
using testing_support::names_of;
using testing_support::SourceTree;

// Copies the keys in the map's own order, which for std::string keys is byte-wise, so a test can
// check the order the reader's file map holds as well as what it holds.
std::vector<std::string> keys_of(const std::map<std::string, std::string>& files) {
  std::vector<std::string> keys;
  for (const auto& [key, text] : files) {
    keys.push_back(key);
  }
  return keys;
}

TEST(ListLocalApexSources, OnlySourcesWithTheirCompanion) {
  // The outside tree holds the file that a link inside the tree points at; listing it would mean
  // reading beyond the root.
  SourceTree outside;
  const auto secret = outside.write("Secret.cls", "secret");
  SourceTree tree;
  const std::string companion =
      metadata_document("ApexClass", "<apiVersion>61.0</apiVersion><status>Active</status>");
  tree.write("classes/Invoice.cls", "public class Invoice {}");
  const auto invoice_meta = tree.write("classes/Invoice.cls-meta.xml", companion);
  // Report has a source but no companion, so it is not listed.
  tree.write("classes/Report.cls", "public class Report {}");
  // A namespaced name is left out even with its companion beside it.
  tree.write("classes/ns__Util.cls", "x");
  tree.write("classes/ns__Util.cls-meta.xml", companion);
  // A source and companion with nothing before the suffix are left out.
  tree.write("classes/.cls", "x");
  tree.write("classes/.cls-meta.xml", companion);
  // Here the source is a link to the outside file, so the pair is left out though its companion is
  // a plain file.
  tree.link("classes/Linked.cls", secret);
  tree.write("classes/Linked.cls-meta.xml", companion);
  tree.write("classes/LinkedMeta.cls", "x");
  // Here the companion is the link, and it points at a file inside the tree; the pair is refused
  // all the same.
  tree.link("classes/LinkedMeta.cls-meta.xml", invoice_meta);

  auto classes = list_local_apex_sources(MetadataType::ApexClass, tree.root());
  ASSERT_TRUE(classes.has_value()) << invalid_custom_field_error(classes.error());
  ASSERT_EQ(names_of(*classes), (std::vector<std::string>{"Invoice"}));
  const domain::ComponentSnapshot& invoice = classes->front();
  // The snapshot's path is the companion's full path; the source is reached through body instead.
  EXPECT_EQ(invoice.path, invoice_meta);
  EXPECT_EQ(invoice.metadata, companion);
  // The values are the companion's field texts in the type's field order: apiVersion, then status.
  EXPECT_EQ(invoice.values,
            (std::vector<AttributeValue>{TextAttribute{"61.0"}, TextAttribute{"Active"}}));
  // The body holds the source's path relative to the root, not the full path, and its text
  // unchanged.
  EXPECT_EQ(invoice.body, (domain::SourceBody{"classes/Invoice.cls", "public class Invoice {}"}));
  // An Apex source leaves bundle_files empty; only bundles fill it.
  EXPECT_TRUE(invoice.bundle_files.empty());
}

TEST(ListLocalApexSources, TriggersAndPagesTakeTheirOwnFoldersAndFields) {
  SourceTree tree;
  tree.write("triggers/Audit.trigger", "trigger Audit on Account (before insert) {}");
  tree.write("triggers/Audit.trigger-meta.xml",
             metadata_document("ApexTrigger", "<status>Active</status>"));
  tree.write("pages/Home.page", "<apex:page/>");
  tree.write("pages/Home.page-meta.xml",
             metadata_document("ApexPage", "<label>Home</label><apiVersion>60.0</apiVersion>"));

  auto triggers = list_local_apex_sources(MetadataType::ApexTrigger, tree.root());
  ASSERT_TRUE(triggers.has_value());
  ASSERT_EQ(triggers->size(), 1u);
  // Triggers come from the triggers folder and keep their .trigger source as body.
  EXPECT_EQ(triggers->front().body->relative_path, "triggers/Audit.trigger");
  // The trigger's companion has no element for the first field, so that slot holds
  // MissingAttribute rather than the vector being shorter; status still fills the second.
  EXPECT_EQ(triggers->front().values,
            (std::vector<AttributeValue>{MissingAttribute{}, TextAttribute{"Active"}}));

  auto pages = list_local_apex_sources(MetadataType::ApexPage, tree.root());
  ASSERT_TRUE(pages.has_value());
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ(pages->front().body->relative_path, "pages/Home.page");
  // The page's companion gives label before apiVersion, yet apiVersion comes first: values follow
  // the type's field order, not the document's.
  EXPECT_EQ(pages->front().values,
            (std::vector<AttributeValue>{TextAttribute{"60.0"}, TextAttribute{"Home"}}));
}

TEST(ListLocalApexSources, BadSourceOrCompanionFailsTheListing) {
  struct Case {
    std::string name;
    std::string source;
    std::string companion;
    std::string bad_file;
    std::string detail;
  };
  const std::string good_companion = metadata_document("ApexClass", "");
  const std::vector<Case> cases = {
      {"source not UTF-8", "class A { \xFF }", good_companion, "classes/A.cls",
       "metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 10"},
      {"companion with another root", "class A {}", metadata_document("ApexTrigger", ""),
       "classes/A.cls-meta.xml", "root element must be ApexClass"},
  };
  // Each case holds a single pair, so the error must come from whichever of the two files is bad.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceTree tree;
    tree.write("classes/A.cls", c.source);
    tree.write("classes/A.cls-meta.xml", c.companion);
    auto classes = list_local_apex_sources(MetadataType::ApexClass, tree.root());
    ASSERT_FALSE(classes.has_value());
    // The error carries the full path of the failing file: the source when its bytes are not
    // UTF-8, the companion when its root is another type. Index 10 is the byte right after the ten
    // bytes of "class A { ".
    EXPECT_EQ(classes.error(), MetadataDocumentError::invalid(tree / c.bad_file, c.detail));
  }
}

TEST(LocalReaders, TypesOfAnotherFormGiveAnEmptyListWithoutTouchingTheDisk) {
  // The tree holds both kinds of component, so a reader that looked at the wrong folder would
  // list something.
  SourceTree tree;
  tree.write("lwc/card/card.js", "x");
  tree.write("classes/A.cls", "x");
  tree.write("classes/A.cls-meta.xml", metadata_document("ApexClass", ""));
  // None of these is an Apex source type, so the reader returns success with an empty list rather
  // than an error, though A.cls and its companion sit under classes.
  for (MetadataType type :
       {MetadataType::LightningComponentBundle, MetadataType::Flow, MetadataType::CustomObject}) {
    auto apex = list_local_apex_sources(type, tree.root());
    ASSERT_TRUE(apex.has_value());
    EXPECT_TRUE(apex->empty());
  }
  // Likewise the bundle reader lists nothing for an Apex type or Layout while lwc/card exists.
  for (MetadataType type : {MetadataType::ApexClass, MetadataType::Layout}) {
    auto bundles = list_local_bundles(type, tree.root());
    ASSERT_TRUE(bundles.has_value());
    EXPECT_TRUE(bundles->empty());
  }
}

TEST(ListLocalBundles, OnlyRealFoldersWithAPlainNameAndSomeFile) {
  SourceTree outside;
  outside.write("stolen/secret.js", "secret");
  SourceTree tree;
  tree.write("lwc/myCard/myCard.js", "export default class {}");
  // Left out: the name starts with a digit, which bundle_name_regex refuses.
  tree.write("lwc/2fast/a.js", "x");
  // Left out: a hyphen is not allowed in a bundle name.
  tree.write("lwc/my-card/a.js", "x");
  // Left out as well, though every character in it is a letter or an underscore.
  tree.write("lwc/ns__widget/a.js", "x");
  // A link that names a folder outside the tree is not taken as a bundle folder.
  tree.link("lwc/linked", outside / "stolen");
  // A folder whose only content is another folder has no file, so it is not a bundle.
  tree.folder("lwc/empty/inner");
  tree.folder("lwc/onlyLinks");
  // A folder whose only file is a link counts as having no file.
  tree.link("lwc/onlyLinks/a.js", outside / "stolen/secret.js");
  // A file lying straight under lwc is not a bundle.
  tree.write("lwc/loose.js", "x");

  auto bundles = list_local_bundles(MetadataType::LightningComponentBundle, tree.root());
  ASSERT_TRUE(bundles.has_value()) << invalid_custom_field_error(bundles.error());
  ASSERT_EQ(names_of(*bundles), (std::vector<std::string>{"myCard"}));
  const domain::ComponentSnapshot& card = bundles->front();
  EXPECT_EQ(card.key.type, MetadataType::LightningComponentBundle);
  // A bundle's path is its folder, the whole of which is the component.
  EXPECT_EQ(card.path, tree / "lwc/myCard");
  // Bundles carry no companion text, no field values and no body; their content lives only in
  // bundle_files.
  EXPECT_TRUE(card.metadata.empty());
  EXPECT_TRUE(card.values.empty());
  EXPECT_FALSE(card.body.has_value());
}

TEST(ListLocalBundles, FilesByRelativePathInByteOrder) {
  SourceTree outside;
  outside.write("secret.txt", "secret");
  SourceTree tree;
  tree.write("aura/myCard/myCard.js", "js");
  tree.write("aura/myCard/myCard.html", "html");
  tree.write("aura/myCard/myCard.js-meta.xml", "meta");
  // Files in subfolders are kept under their path relative to the bundle folder, with forward
  // slashes.
  tree.write("aura/myCard/__tests__/myCard.test.js", "test");
  // A name holding a backslash is left out.
  tree.write("aura/myCard/a\\b.js", "backslash");
  // Names holding a control byte are left out, and so is everything under a folder whose name
  // holds one.
  tree.write("aura/myCard/bad\x01name.js", "control");
  tree.write("aura/myCard/bad\x01"
             "folder/inner.js",
             "under an unsafe folder");
  // Links to a file or a folder outside the tree are not followed, so neither linked.txt nor
  // anything under up appears.
  tree.link("aura/myCard/linked.txt", outside / "secret.txt");
  tree.link("aura/myCard/up", outside.root());

  auto bundles = list_local_bundles(MetadataType::AuraDefinitionBundle, tree.root());
  ASSERT_TRUE(bundles.has_value()) << invalid_custom_field_error(bundles.error());
  ASSERT_EQ(bundles->size(), 1u);
  const auto& files = bundles->front().bundle_files;
  // Byte order puts "__tests__" first, since '_' sorts before 'm', and "myCard.js" before
  // "myCard.js-meta.xml", since a prefix sorts before its longer forms.
  EXPECT_EQ(keys_of(files), (std::vector<std::string>{"__tests__/myCard.test.js", "myCard.html",
                                                      "myCard.js", "myCard.js-meta.xml"}));
  // The values are the file texts, looked up by relative path.
  EXPECT_EQ(files.at("__tests__/myCard.test.js"), "test");
}

TEST(ListLocalBundles, AFileThatIsNotUtf8FailsTheWholeListing) {
  SourceTree tree;
  tree.write("lwc/aCard/aCard.js", "fine");
  // The image lies in a subfolder of a second bundle, and its very first byte is not valid UTF-8,
  // hence index 0 below.
  const auto image = tree.write("lwc/bCard/img/logo.png", "\x89PNG\r\n");
  auto bundles = list_local_bundles(MetadataType::LightningComponentBundle, tree.root());
  // One such file fails the whole listing, so aCard, which reads fine, is not returned either.
  ASSERT_FALSE(bundles.has_value());
  EXPECT_EQ(bundles.error(),
            MetadataDocumentError::invalid(
                image, "metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes from "
                       "index 0"));
}

TEST(BundleNameRegex, PlainIdentifiersOnly) {
  for (std::string_view name : {"myCard", "a", "A_1"}) {
    // A plain name starts with a letter and goes on with letters, digits or underscores; one
    // letter is enough.
    EXPECT_TRUE(RE2::FullMatch(name, bundle_name_regex())) << name;
  }
  // FullMatch anchors both ends, so the trailing newline in "card\n" fails just as the space and
  // the hyphen do; the empty name and a leading underscore fail too.
  for (std::string_view name : {"", "2fast", "my-card", "_card", "card\n", "..", "ca rd"}) {
    EXPECT_FALSE(RE2::FullMatch(name, bundle_name_regex())) << name;
  }
}

} // namespace
} // namespace quillmark::documents
