// Tests of the external-ID field package: documents byte for byte, files and the deployment.
#include <gtest/gtest.h>

#include "org_preparation/field_deployment.h"
#include "preparation_test_support.h"

namespace quillmark::org_preparation {
namespace {

using cli::testing::FlagProbe;
using testing::read_file;
using testing::TemporaryFolder;

// Records what it was asked to deploy and the package files present at that moment.
class RecordingDeployGateway final : public packaging::DeployGateway {
 public:
  // When set, every deploy records its inputs and then returns this error.
  std::optional<packaging::DeployError> failure;
  std::vector<packaging::DeployRequest> requests;
  std::vector<std::filesystem::path> source_folders;
  // Relative paths of the regular files under the project folder at the moment of the last deploy,
  // sorted. The list is cleared on each call, so it reflects only the latest deploy.
  std::vector<std::string> files;

  // Records the request and the source folder, snapshots the project folder's files while the
  // package is in place, then returns the configured failure or a fixed successful reply.
  std::expected<packaging::DeployReply, packaging::DeployError>
  deploy_with_cli(const std::filesystem::path& source_folder,
                  const std::filesystem::path& project_folder, std::string_view,
                  const packaging::DeployRequest& request,
                  const concurrency::CancellationProbe&) override {
    requests.push_back(request);
    source_folders.push_back(source_folder);
    files.clear();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project_folder)) {
      if (entry.is_regular_file()) {
        files.push_back(std::filesystem::relative(entry.path(), project_folder).string());
      }
    }
    // Sorting makes the comparison independent of the directory iteration order, which the
    // filesystem does not fix.
    std::ranges::sort(files);
    if (failure) {
      return std::unexpected(*failure);
    }
    return packaging::DeployReply{"0Af000000000001AAA", false};
  }
  // The remaining gateway queries report nothing, since these tests do not read test counts,
  // failure text or component counts.
  std::optional<packaging::DeployTestCounts> deploy_test_counts() const override {
    return std::nullopt;
  }
  std::optional<std::string> deploy_test_failure_text() const override { return std::nullopt; }
  std::optional<std::uint64_t> deployed_component_count() const override { return std::nullopt; }
};

TEST(ExternalIdDocuments, AreWrittenByteForByte) {
  EXPECT_EQ(external_id_field_document(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<CustomField xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <fullName>TideloomExternalId__c</fullName>\n"
            "    <caseSensitive>false</caseSensitive>\n"
            "    <externalId>true</externalId>\n"
            "    <label>Tideloom External ID</label>\n"
            "    <length>18</length>\n"
            "    <required>false</required>\n"
            "    <trackTrending>false</trackTrending>\n"
            "    <type>Text</type>\n"
            "    <unique>true</unique>\n"
            "</CustomField>\n");
  // The profile lists objects sorted and without duplicates. Product2, CostBook, Product2 becomes
  // CostBook then Product2, each granting read and edit on the field.
  EXPECT_EQ(external_id_access_profile({"Product2", "CostBook", "Product2"}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Profile xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
            "    <fieldPermissions>\n"
            "        <editable>true</editable>\n"
            "        <field>CostBook.TideloomExternalId__c</field>\n"
            "        <readable>true</readable>\n"
            "    </fieldPermissions>\n"
            "    <fieldPermissions>\n"
            "        <editable>true</editable>\n"
            "        <field>Product2.TideloomExternalId__c</field>\n"
            "        <readable>true</readable>\n"
            "    </fieldPermissions>\n"
            "</Profile>\n");
  // escape_xml_text replaces all five XML special characters with their entities, the ampersand
  // included, and leaves other characters as they are.
  EXPECT_EQ(escape_xml_text("a&<>\"'b"), "a&amp;&lt;&gt;&quot;&apos;b");
}

// The deployment writes one field file per object, a profile file named after the profile and an
// sfdx-project.json under the root. It then deploys with force-app as the source folder.
TEST(DeployExternalIdField, WritesTheFieldsAndTheProfileAndDeploysThem) {
  TemporaryFolder folder;
  RecordingDeployGateway gateway;
  FlagProbe probe;
  // A package left by an earlier deployment into the same root is replaced.
  testing::write_file(folder.path() / "force-app/objects/Old/fields/Stale.field-meta.xml", "x");
  // The root is passed as "sub/.." but the assertions expect paths directly under the temporary
  // folder, so the root must be resolved before it is used.
  ASSERT_TRUE(deploy_external_id_field(gateway, folder.path() / "sub/..", "dev",
                                       {"Product2", "CostBook"}, std::string("Admin"), "65.0",
                                       probe));
  EXPECT_EQ(gateway.source_folders.at(0), folder.path() / "force-app");
  // The stale field file written above is missing from the snapshot taken at deploy time.
  EXPECT_EQ(gateway.files, (std::vector<std::string>{"force-app/objects/CostBook/fields/"
                                                     "TideloomExternalId__c.field-meta.xml",
                                                     "force-app/objects/Product2/fields/"
                                                     "TideloomExternalId__c.field-meta.xml",
                                                     "force-app/profiles/Admin.profile-meta.xml",
                                                     "sfdx-project.json"}));
  // The request lists each field as Object.Field, sorted by object, followed by the profile
  // component.
  EXPECT_EQ(gateway.requests.at(0),
            (packaging::DeployRequest{{"CustomField", "CostBook.TideloomExternalId__c"},
                                      {"CustomField", "Product2.TideloomExternalId__c"},
                                      {"Profile", "Admin"}}));
  // The profile on disk equals the document built from the unsorted object list, because the
  // document builder does its own sorting.
  EXPECT_EQ(read_file(folder.path() / "force-app/profiles/Admin.profile-meta.xml"),
            external_id_access_profile({"Product2", "CostBook"}));
}

// Each refusal returns an error text and never sends a deploy request. The cases are: no profile,
// a profile name whose path would leave the package folder, and a probe that is already cancelled.
TEST(DeployExternalIdField, RefusesBeforeDeploying) {
  struct Case {
    std::string name;
    std::optional<std::string> profile;
    bool cancelled;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no profile", std::nullopt, false,
       "Could not resolve the profile of the signed-in user, so the external ID field would "
       "have been created without access to it. Nothing was changed in this org."},
      {"climbing profile", std::string("../../evil"), false,
       "Preparation package destination path is not a safe relative path. Offending path: "
       "profiles/../../evil.profile-meta.xml"},
      {"cancelled", std::string("Admin"), true, "Salesforce metadata deployment was cancelled."},
  };
  // The climbing case's message quotes the relative path the name produces,
  // profiles/<name>.profile-meta.xml.
  for (const Case& c : cases) {
    TemporaryFolder folder;
    RecordingDeployGateway gateway;
    FlagProbe probe;
    probe.cancelled = c.cancelled;
    const auto result = deploy_external_id_field(gateway, folder.path(), "dev", {"Product2"},
                                                 c.profile, "65.0", probe);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    EXPECT_TRUE(gateway.requests.empty()) << c.name;
  }
}

// Each deploy error becomes one sentence. A component rejection appends the component's own
// problem instead of the overall message. A plain failure appends its message. A blank target
// rejection adds nothing once trimmed.
TEST(DeployExternalIdField, NamesWhatTheOrgRejected) {
  using packaging::DeployError;
  struct Case {
    DeployError error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{DeployError::ComponentsRejected{
           {{"CustomField", "Product2.TideloomExternalId__c", "Field limit reached."}},
           "Deploy failed.",
           false}},
       "The external ID field could not be created in this org. Field limit reached."},
      {{DeployError::TargetRejected{"   ", {}}},
       "The external ID field could not be created in this org."},
      {{DeployError::Failed{"Salesforce CLI deploy timed out."}},
       "The external ID field could not be created in this org. Salesforce CLI deploy timed out."},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    RecordingDeployGateway gateway;
    // Every deploy in this loop records the request and then returns the case's error.
    gateway.failure = c.error;
    FlagProbe probe;
    const auto result = deploy_external_id_field(gateway, folder.path(), "dev", {"Product2"},
                                                 std::string("Admin"), "65.0", probe);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

} // namespace
} // namespace quillmark::org_preparation
