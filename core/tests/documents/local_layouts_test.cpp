// Local layouts: which files are listed and in what order, links and managed layouts left out,
// the first invalid layout failing the listing, and the managed-name test.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document_error_detail.h"
#include "documents/local_layouts.h"
#include "source_tree.h"

namespace quillmark::documents {
namespace {

using testing::detail_of;
using testing_support::metadata_document;
using testing_support::SourceTree;

const std::string kLocalLayoutsLayout = metadata_document("Layout", "<layoutSections/>");

std::vector<std::string>
local_layouts_names_of(const std::vector<domain::ComponentSnapshot>& snapshots) {
  std::vector<std::string> names;
  for (const domain::ComponentSnapshot& snapshot : snapshots) {
    names.push_back(snapshot.key.name);
  }
  return names;
}

// The expected order is by bytes, so upper case sorts before lower case: "Account-A" precedes
// "Account-a" because 'A' (0x41) is below 'a' (0x61), and "Widget" precedes "account" for the same
// reason. Left out are the 15-character managed prefix, the managed pkg__ layout, the nameless
// file, the wrong suffixes, the folder and both links.
TEST(LocalLayouts, ListsValidLayoutsInByteOrderAndLeavesTheRestOut) {
  SourceTree outside;
  // This file lies outside the scanned tree, so the first link below leads out of it.
  outside.write("Secret-Layout.layout-meta.xml", kLocalLayoutsLayout);
  SourceTree tree;
  tree.write("layouts/account-Small.layout-meta.xml", kLocalLayoutsLayout);
  const std::filesystem::path upper = tree.write("layouts/Account-Account Layout.layout-meta.xml",
                                                 "\xEF\xBB\xBF" + kLocalLayoutsLayout);
  tree.write("layouts/Widget__c-Widget Layout.layout-meta.xml", kLocalLayoutsLayout);
  tree.write("layouts/ns__Widget__c-pkg__Widget Layout.layout-meta.xml", kLocalLayoutsLayout);
  // A 15-character prefix before "__" counts as managed, so this layout is dropped; the
  // 16-character one on the next line is listed.
  tree.write("layouts/Account-abcdefghijklmno__Long.layout-meta.xml", kLocalLayoutsLayout);
  tree.write("layouts/Account-abcdefghijklmnop__Longer.layout-meta.xml", kLocalLayoutsLayout);
  // Only the suffix and no name before it, so no layout is listed for it.
  tree.write("layouts/.layout-meta.xml", kLocalLayoutsLayout);
  tree.write("layouts/Account-Other.layout-meta.xml.bak", kLocalLayoutsLayout);
  tree.write("layouts/Account-Other.xml", kLocalLayoutsLayout);
  // A directory whose name carries the layout suffix is not a file and is skipped.
  tree.folder("layouts/Folder-Layout.layout-meta.xml");
  // Links are skipped whether they lead outside the tree or to a layout that is itself listed.
  tree.link("layouts/Linked-Out.layout-meta.xml", outside / "Secret-Layout.layout-meta.xml");
  tree.link("layouts/Linked-In.layout-meta.xml", upper);

  auto layouts = list_local_layouts(tree.root());
  // On failure, the error's text is streamed so the reason shows in the output.
  ASSERT_TRUE(layouts.has_value()) << invalid_custom_field_error(layouts.error());
  EXPECT_THAT(local_layouts_names_of(*layouts),
              ::testing::ElementsAre("Account-Account Layout", "Account-abcdefghijklmnop__Longer",
                                     "Widget__c-Widget Layout", "account-Small"));
  // Index 0 is the upper-case Account file, first in byte order.
  const domain::ComponentSnapshot& first = (*layouts)[0];
  EXPECT_EQ(first.key.type, metadata_types::MetadataType::Layout);
  EXPECT_EQ(first.path, upper);
  // The text exactly as read, its byte-order mark included.
  EXPECT_EQ(first.metadata, "\xEF\xBB\xBF" + kLocalLayoutsLayout);
  // A layout snapshot carries only its raw metadata: no parsed values, no body, and it is not
  // required.
  EXPECT_TRUE(first.values.empty());
  EXPECT_FALSE(first.body.has_value());
  EXPECT_FALSE(first.required);
}

// Covers a tree with no layouts entry, one whose layouts entry is a symlink to a real folder, and
// one where it is a plain file. Each must give a successful empty listing, not an error.
TEST(LocalLayouts, MissingOrLinkedFolderGivesNothing) {
  SourceTree elsewhere;
  elsewhere.write("layouts/A-B.layout-meta.xml", kLocalLayoutsLayout);
  SourceTree without;
  SourceTree linked;
  linked.link("layouts", elsewhere / "layouts");
  SourceTree file;
  file.write("layouts", "not a folder");
  for (const SourceTree* tree : {&without, &linked, &file}) {
    auto layouts = list_local_layouts(tree->root());
    ASSERT_TRUE(layouts.has_value()) << invalid_custom_field_error(layouts.error());
    EXPECT_TRUE(layouts->empty());
  }
}

// A valid A-Good sits before the bad B-Bad in each tree, yet the listing fails with B-Bad's detail
// and path, so one bad file fails the whole result instead of being skipped.
TEST(LocalLayouts, OneInvalidLayoutFailsTheListingWithItsPath) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view detail;
  };
  // In the UTF-8 case, index 8 is the position of the 0xFF byte right after the 8 bytes of
  // "<Layout>".
  const Case cases[] = {
      {"doctype", "<!DOCTYPE Layout>" + kLocalLayoutsLayout, "doctype is not allowed"},
      {"not UTF-8", "<Layout>\xFF",
       "metadata is not valid UTF-8: invalid utf-8 sequence of 1 bytes "
       "from index 8"},
      {"not a layout", metadata_document("Flow", ""), "root element must be Layout"},
      {"declaration only", "<?xml version=\"1.0\"?>", "layout has no root element"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SourceTree tree;
    tree.write("layouts/A-Good.layout-meta.xml", kLocalLayoutsLayout);
    const std::filesystem::path bad = tree.write("layouts/B-Bad.layout-meta.xml", test.text);
    auto layouts = list_local_layouts(tree.root());
    ASSERT_FALSE(layouts.has_value());
    EXPECT_EQ(detail_of(layouts.error()), test.detail);
    EXPECT_EQ(testing::path_of(layouts.error()), bad.string());
  }
}

TEST(LocalLayouts, UnreadableLayoutIsAnIoFailure) {
  // Root ignores permission bits, so the unreadable-file check would not fail there.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not stop root";
  }
  SourceTree tree;
  const std::filesystem::path layout =
      tree.write("layouts/A-B.layout-meta.xml", kLocalLayoutsLayout);
  // No permission bits leaves the file listed but unreadable, which gives the read failure, not a
  // listing failure.
  std::filesystem::permissions(layout, std::filesystem::perms::none);
  auto layouts = list_local_layouts(tree.root());
  ASSERT_FALSE(layouts.has_value());
  EXPECT_EQ(invalid_custom_field_error(layouts.error()), "Could not read layout metadata");

  // With only the write bit, the folder's entries cannot be read, so the listing fails before any
  // file is opened.
  std::filesystem::permissions(tree / "layouts", std::filesystem::perms::owner_write);
  auto listing = list_local_layouts(tree.root());
  // Permissions are restored before the assertion, so an early return from ASSERT_FALSE cannot
  // leave the folder locked.
  std::filesystem::permissions(tree / "layouts", std::filesystem::perms::owner_all);
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(invalid_custom_field_error(listing.error()), "Could not list layout directory");
}

// For a layout name, only the part after the first '-' is checked: a prefix of 1 to 15 characters
// that does not start with a digit, then "__". Names without '-' count only with a prefix and a
// __c, __mdt or __e ending.
TEST(ManagedNames, TellManagedComponentsByTheirNames) {
  struct Case {
    std::string_view name;
    bool managed;
  };
  const Case cases[] = {
      {"Account-pkg__Layout", true},
      {"Account-a__Layout", true},
      {"Account-abcdefghijklmno__Layout", true},   // a 15-character prefix
      {"Account-abcdefghijklmnop__Layout", false}, // 16 characters
      {"ns__Widget__c-Widget Layout", false},      // only the layout's own name counts
      {"Account-1pkg__Layout", false},
      {"Account-Layout-pkg__x", false}, // after the first '-' only
      {"Account-Account Layout", false},
      {"ns__Invoice__c", true},
      {"ns__Setting__mdt", true},
      {"ns__Alert__e", true},
      {"Invoice__c", false},
      {"ns__Invoice", false},
      {"Account", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(is_namespaced_component_name(test.name), test.managed) << test.name;
  }
}

} // namespace
} // namespace quillmark::documents
