// A local source folder read after it was listed: an entry swapped for a link in between is
// refused by the handle, never followed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "documents/local_directory.h"
#include "source_tree.h"

namespace quillmark::documents {
namespace {

using testing_support::SourceTree;

// A file read by name through the open folder handle is refused once it has been replaced by a
// link, even though the listing saw a regular file.
TEST(LocalDirectoryRead, AFileSwappedForALinkAfterListingIsRefused) {
  const SourceTree tree;
  const SourceTree outside;
  tree.write("classes/A.cls", "public class A {}");
  const std::filesystem::path secret = outside.write("secret.txt", "not for the listing");
  auto opened = LocalDirectory::open(tree / "classes", "Could not list the classes");
  // Both layers of the returned value must hold a value before the folder is used.
  ASSERT_TRUE(opened);
  ASSERT_TRUE(*opened);
  const LocalDirectory& folder = **opened;
  // Listing takes one message for the folder and one for a single entry.
  const auto listed = folder.entries({"Could not list the classes", "Could not read an entry"});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().kind, EntryKind::RegularFile);

  // Before the swap the read returns the file's text.
  ASSERT_EQ(folder.read_file("A.cls", "Could not read A.cls").value_or(""), "public class A {}");
  std::filesystem::remove(tree / "classes/A.cls");
  std::filesystem::create_symlink(secret, tree / "classes/A.cls");
  // The read goes through the handle opened before the swap and must fail instead of reaching the
  // outside file.
  const auto read = folder.read_file("A.cls", "Could not read A.cls");
  ASSERT_FALSE(read);
  const auto* io = std::get_if<MetadataDocumentError::Io>(&read.error().error);
  ASSERT_NE(io, nullptr);
  // The Io error carries the message the caller passed to read_file.
  EXPECT_EQ(io->message, "Could not read A.cls");
  // Reading by full path also refuses the link.
  EXPECT_FALSE(read_regular_file(tree / "classes/A.cls"));
}

} // namespace
} // namespace quillmark::documents
