// Field keys of dotted names, key-list membership and endpoint labels.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "domain/component_key_list.h"
#include "domain/endpoint_label.h"
#include "domain/field_key.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {
namespace {

using metadata_types::ComponentKey;
using metadata_types::MetadataType;

TEST(FieldKeyFromName, SplitsAtTheFirstDot) {
  EXPECT_EQ(field_key_from_name("Invoice__c.Total__c"), (FieldKey{"Invoice__c", "Total__c"}));
  EXPECT_EQ(field_key_from_name("A.B.C"), (FieldKey{"A", "B.C"}));
  EXPECT_EQ(field_key_from_name(".B"), (FieldKey{"", "B"}));
  EXPECT_EQ(field_key_from_name("Total__c"), (FieldKey{"", ""}));
  EXPECT_EQ(field_key_from_name(""), (FieldKey{"", ""}));
}

TEST(ComponentKeysContain, SameTypeIndexAndNameBytes) {
  const MetadataType profile = *metadata_types::metadata_type_from_name("Profile");
  const MetadataType tab = *metadata_types::metadata_type_from_name("CustomTab");
  const std::vector<ComponentKey> keys = {{MetadataType::ApexClass, "Invoice"}, {profile, "Admin"}};
  EXPECT_TRUE(component_keys_contain(keys, {MetadataType::ApexClass, "Invoice"}));
  EXPECT_TRUE(component_keys_contain(keys, {profile, "Admin"}));
  EXPECT_FALSE(component_keys_contain(keys, {MetadataType::ApexClass, "invoice"}));
  EXPECT_FALSE(component_keys_contain(keys, {MetadataType::ApexTrigger, "Invoice"}));
  EXPECT_FALSE(component_keys_contain(keys, {tab, "Admin"}));
  EXPECT_FALSE(component_keys_contain({}, {MetadataType::ApexClass, "Invoice"}));
}

Endpoint org_endpoint(std::string alias) {
  AuthorizedOrg org;
  org.alias = std::move(alias);
  org.username = "someone@example.com";
  return org;
}

Endpoint git_endpoint(std::string path, std::string branch) {
  GitEndpoint git;
  git.path = std::move(path);
  git.branch.name = std::move(branch);
  return git;
}

TEST(EndpointLabel, AliasOrFolderAtBranch) {
  EXPECT_EQ(endpoint_label(org_endpoint("Dev Sandbox")), "Dev Sandbox");
  EXPECT_EQ(endpoint_label(git_endpoint("/home/me/repos/crm", "main")), "crm@main");
  EXPECT_EQ(endpoint_label(git_endpoint("/home/me/repos/\xff"
                                        "crm",
                                        "feature/x")),
            "\xef\xbf\xbd"
            "crm@feature/x");
  EXPECT_EQ(endpoint_label(git_endpoint("/", "main")), "@main");
}

} // namespace
} // namespace quillmark::domain
