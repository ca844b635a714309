// Permission retrieve manifest: subject blocks before container blocks, byte order, escaping,
// and writing into a project whose manifest folder does not exist yet.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "retrieval/permission_manifest.h"
#include "workspace_test_files.h"

namespace quillmark::retrieval {
namespace {

using domain::PermissionContainerKind;

// Every rendered manifest starts with this XML prologue and Package opening and ends with kTail,
// which carries the version passed to the renderer.
constexpr std::string_view kPermissionManifestHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Package xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n";
constexpr std::string_view kTail = "    <version>65.0</version>\n</Package>\n";

TEST(PermissionManifest, RendersSubjectsThenContainers) {
  struct Case {
    std::string_view what;
    std::vector<documents::PermissionComponentKey> keys;
    PermissionSubjects subjects;
    std::string body;
  };
  // The third case shows the whole order. Subject blocks come first, in the type-name order
  // ApexClass, ApexPage, CustomField, CustomObject, CustomTab, RecordType, with members in byte
  // order (Account.Industry before Account.Name). PermissionSet and Profile blocks follow. The
  // repeated R&D set appears once, and & and " are escaped.
  const Case cases[] = {
      {"nothing", {}, {}, ""},
      {"one profile",
       {{PermissionContainerKind::Profile, "Admin"}},
       {},
       "    <types>\n        <members>Admin</members>\n        <name>Profile</name>\n"
       "    </types>\n"},
      {"subjects grouped and ordered by bytes, containers last",
       {{PermissionContainerKind::Profile, "R&D"},
        {PermissionContainerKind::PermissionSet, "R&D"},
        {PermissionContainerKind::PermissionSet, "Say \"hi\""},
        {PermissionContainerKind::PermissionSet, "R&D"}},
       {domain::FieldSubject{"Account", "Name"}, domain::FieldSubject{"Account", "Industry"},
        domain::ObjectSubject{"Account"}, domain::ApexPageSubject{"Pdf"},
        domain::ApexClassSubject{"Svc"}, domain::TabSubject{"standard-Account"},
        domain::RecordTypeSubject{"Account", "Partner"}},
       "    <types>\n        <members>Svc</members>\n        <name>ApexClass</name>\n"
       "    </types>\n"
       "    <types>\n        <members>Pdf</members>\n        <name>ApexPage</name>\n"
       "    </types>\n"
       "    <types>\n        <members>Account.Industry</members>\n"
       "        <members>Account.Name</members>\n        <name>CustomField</name>\n"
       "    </types>\n"
       "    <types>\n        <members>Account</members>\n        <name>CustomObject</name>\n"
       "    </types>\n"
       "    <types>\n        <members>standard-Account</members>\n"
       "        <name>CustomTab</name>\n    </types>\n"
       "    <types>\n        <members>Account.Partner</members>\n"
       "        <name>RecordType</name>\n    </types>\n"
       "    <types>\n        <members>R&amp;D</members>\n"
       "        <members>Say &quot;hi&quot;</members>\n        <name>PermissionSet</name>\n"
       "    </types>\n"
       "    <types>\n        <members>R&amp;D</members>\n        <name>Profile</name>\n"
       "    </types>\n"},
  };
  for (const Case& c : cases) {
    // Every case is compared as head plus body plus tail, so "nothing" renders only the frame with
    // no types block.
    EXPECT_EQ(render_permission_manifest("65.0", c.keys, c.subjects),
              std::string(kPermissionManifestHead) + c.body + std::string(kTail))
        << c.what;
  }
}

TEST(PermissionManifest, WritesIntoAMissingManifestFolder) {
  // The process id in the folder name keeps separate test processes apart, and remove_all starts
  // from a project that does not exist.
  const auto project = std::filesystem::temp_directory_path() /
                       ("qm-permission-manifest-" + std::to_string(::getpid()));
  std::filesystem::remove_all(project);
  const auto path = project / "manifest" / "package.xml";
  // Neither the project nor its manifest folder exists yet, so a successful write shows the parent
  // folders are created and the written path is returned.
  auto written = write_permission_manifest("65.0", path, {}, {});
  const std::string text = testing_support::read_text(path);
  // A file where the folder must go cannot be created over.
  testing_support::write_text(project / "blocked", "x");
  // A regular file already sits where the manifest's parent folder would go, so creating that
  // folder fails and the write reports it.
  auto blocked = write_permission_manifest("65.0", project / "blocked" / "package.xml", {}, {});
  // The tree is removed before any assertion, because a failing ASSERT returns from the test and
  // would otherwise leave the folder behind.
  std::filesystem::remove_all(project);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, path);
  EXPECT_EQ(text, std::string(kPermissionManifestHead) + std::string(kTail));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, "Could not create permission manifest parent directory");
}

} // namespace
} // namespace quillmark::retrieval
