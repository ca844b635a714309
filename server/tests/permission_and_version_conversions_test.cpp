// The ExpressionSetVersion listing reader and the permission component conversions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/ports/permission_and_version_conversions.h"

namespace quillmark::server::ports {
namespace {

using domain::PermissionContainerKind;

// Tests two groups of conversions. read_expression_set_versions turns parsed listing records into
// version records, and one bad record fails the whole listing with an Operation error naming the
// missing field. The permission conversions turn containers into component keys and documents into
// components, refuse any blank name with kBlankPermissionNameText, and keep names untrimmed. The
// listing helper parses a JSON array text into the record vector the reader takes.
std::vector<json::Json> listing(std::string_view text) {
  std::vector<json::Json> records;
  for (const json::Json& record : json::Json::parse(text)) {
    records.push_back(record);
  }
  return records;
}

TEST(ExpressionSetVersionListing, ReadsEveryRecordOrFailsWhole) {
  struct Case {
    std::string_view records;
    std::string_view failure;
  };
  // An IsActive given as the string "true" counts as missing, and an Id of spaces counts as
  // missing. In the third case the first and last records are valid, yet the middle record without
  // ApiName fails the whole listing rather than being skipped.
  const Case cases[] = {
      {R"([{"Id":"a","ApiName":"V1","IsActive":"true"}])",
       "The ExpressionSetVersion listing carries a record without IsActive."},
      {R"([{"Id":"   ","ApiName":"V1","IsActive":true}])",
       "The ExpressionSetVersion listing carries a record without Id."},
      {R"([{"Id":"a","ApiName":"V1","IsActive":true},{"Id":"b","IsActive":false},)"
       R"({"Id":"c","ApiName":"V3","IsActive":true}])",
       "The ExpressionSetVersion listing carries a record without ApiName."},
  };
  for (const Case& c : cases) {
    const auto versions = read_expression_set_versions(listing(c.records));
    ASSERT_FALSE(versions.has_value()) << c.records;
    EXPECT_EQ(versions.error().kind, app_ports::WorkflowErrorKind::Operation);
    EXPECT_EQ(versions.error().messages, (std::vector<std::string>{std::string(c.failure)}));
  }
  // A valid record keeps its Id untrimmed, accepts false for IsActive and ignores unknown fields
  // such as "Extra".
  const auto versions = read_expression_set_versions(
      listing(R"([{"Id":" a ","ApiName":"V1","IsActive":false,"Extra":1}])"));
  ASSERT_TRUE(versions.has_value());
  EXPECT_EQ(*versions, (std::vector<app_ports::ExpressionSetVersionRecord>{{" a ", "V1", false}}));
  // An empty listing is an empty result, not an error.
  EXPECT_TRUE(read_expression_set_versions({})->empty());
}

// A repository file named " .permissionset-meta.xml" or a CLI listing can carry such names.
TEST(PermissionComponentConversions, BlankNamesAreOperationErrors) {
  // The blanks include a tab and a no-break space (U+00A0), so whitespace beyond plain spaces also
  // counts as blank.
  for (const std::string blank : {"", " ", " \t\u00a0"}) {
    // The blank name sits in the second container, so a valid first container does not hide it.
    const std::vector<domain::PermissionContainer> containers{
        {"0PS1", "Sales", "Sales", {}, {}, PermissionContainerKind::PermissionSet, true},
        {"0PS2", blank, "Blank", {}, {}, PermissionContainerKind::Profile, true}};
    const auto keys = permission_component_keys_of_containers(containers);
    ASSERT_FALSE(keys.has_value()) << '"' << blank << '"';
    EXPECT_EQ(keys.error().kind, app_ports::WorkflowErrorKind::Operation);
    EXPECT_EQ(keys.error().messages,
              (std::vector<std::string>{std::string(kBlankPermissionNameText)}));

    std::map<documents::PermissionComponentKey, std::string> documents;
    documents[{PermissionContainerKind::Profile, blank}] = "<Profile/>";
    documents[{PermissionContainerKind::PermissionSet, "Sales"}] = "<PermissionSet/>";
    const auto components = permission_components_of_documents(documents);
    ASSERT_FALSE(components.has_value()) << '"' << blank << '"';
    EXPECT_EQ(components.error().messages,
              (std::vector<std::string>{std::string(kBlankPermissionNameText)}));
  }
}

// Keys keep the containers' order and their names untrimmed, so " Sales " stays as given.
TEST(PermissionComponentConversions, KeysKeepOrderAndNames) {
  const auto keys = permission_component_keys_of_containers(
      {{"1", " Sales ", "", {}, {}, PermissionContainerKind::PermissionSet, true},
       {"2", "Admin", "", {}, {}, PermissionContainerKind::Profile, true}});
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(*keys, (std::vector<documents::PermissionComponentKey>{
                       {PermissionContainerKind::PermissionSet, " Sales "},
                       {PermissionContainerKind::Profile, "Admin"}}));
  // Components come out in the map's key order; the test expects the PermissionSet "Zeta" before
  // the Profile "Admin" even though it was listed second.
  const auto components =
      permission_components_of_documents({{{PermissionContainerKind::Profile, "Admin"}, "p"},
                                          {{PermissionContainerKind::PermissionSet, "Zeta"}, "z"}});
  ASSERT_TRUE(components.has_value());
  ASSERT_EQ(components->size(), 2u);
  EXPECT_EQ((*components)[0].first.full_name, "Zeta");
  EXPECT_EQ((*components)[1].second, "p");
}

} // namespace
} // namespace quillmark::server::ports
