// The permission subject of a row and its repository path, which decide whether access can be
// synchronised for it and whether its body can be edited.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "domain/row_permission_subject.h"
#include "domain/row_repository_path.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::domain {
namespace {

using metadata_types::MetadataType;

MetadataType generic(const char* name) {
  return *metadata_types::metadata_type_from_name(name);
}

ComparisonRow deployable_row(MetadataType type, std::string name,
                             ChangeKind change = ChangeKind::UPDATE,
                             DeployScope scope = DeployScope::FULL) {
  return ComparisonRow{.snapshot = {.key = {type, std::move(name)}},
                       .deployable = true,
                       .change = change,
                       .scope = scope};
}

TEST(RowPermissionSubject, ByTypeAndName) {
  struct Case {
    MetadataType type;
    const char* name;
    std::optional<PermissionSubject> expected;
  };
  const Case cases[] = {
      {MetadataType::CustomField, "Invoice__c.Total__c", FieldSubject{"Invoice__c", "Total__c"}},
      {MetadataType::CustomField, "Invoice__c.Total.x", FieldSubject{"Invoice__c", "Total.x"}},
      {MetadataType::CustomField, "Total__c", std::nullopt},
      {MetadataType::CustomObject, "Invoice__c", ObjectSubject{"Invoice__c"}},
      {MetadataType::PlatformEvent, "Alert__e", ObjectSubject{"Alert__e"}},
      {MetadataType::CustomMetadataType, "Setting__mdt", std::nullopt},
      {MetadataType::ApexClass, "Invoice", ApexClassSubject{"Invoice"}},
      {MetadataType::ApexTrigger, "Invoice", std::nullopt},
      {MetadataType::ApexPage, "Invoice", ApexPageSubject{"Invoice"}},
      {generic("CustomTab"), "Invoice__c", TabSubject{"Invoice__c"}},
      {generic("RecordType"), "Account.Business", RecordTypeSubject{"Account", "Business"}},
      {generic("RecordType"), "Business", std::nullopt},
      {generic("Profile"), "Admin", std::nullopt},
      {MetadataType::data_record(0), "Bundle", std::nullopt},
  };
  for (const Case& c : cases) {
    const ComparisonRow row = deployable_row(c.type, c.name, ChangeKind::NO_CHANGE);
    EXPECT_EQ(permission_subject_of_row(row), c.expected) << c.name;
    EXPECT_EQ(row_has_permission_subject(row), c.expected.has_value()) << c.name;
  }
}

TEST(RowPermissionSubject, NoneForARowThatIsNotDeployable) {
  ComparisonRow row = deployable_row(MetadataType::CustomObject, "Invoice__c");
  row.deployable = false;
  row.block_reason = "Blocked.";
  EXPECT_FALSE(row_has_permission_subject(row));
}

TEST(RowRepositoryPath, PathsAndRefusals) {
  using Refusal = RepositoryPathRefusal;
  struct Case {
    ComparisonRow row;
    std::expected<std::string, Refusal> expected;
  };
  ComparisonRow blocked = deployable_row(MetadataType::ApexClass, "Invoice");
  blocked.deployable = false;
  const Case cases[] = {
      {deployable_row(MetadataType::ApexClass, "Invoice"), "classes/Invoice.cls"},
      {deployable_row(MetadataType::ApexPage, "Invoice", ChangeKind::ADD), "pages/Invoice.page"},
      {deployable_row(MetadataType::CustomField, "Invoice__c.Total__c"),
       "objects/Invoice__c/fields/Total__c.field-meta.xml"},
      {deployable_row(MetadataType::Layout, "Account-Account Layout"),
       "layouts/Account-Account Layout.layout-meta.xml"},
      {deployable_row(generic("CustomTab"), "Invoice__c"), "tabs/Invoice__c.tab-meta.xml"},
      {deployable_row(MetadataType::Layout, "Account-Account Layout::field:Name"),
       std::unexpected(Refusal::NotSingleDocument)},
      {deployable_row(MetadataType::LightningComponentBundle, "invoiceCard"),
       std::unexpected(Refusal::NotSingleDocument)},
      {deployable_row(generic("CustomLabel"), "Greeting"),
       std::unexpected(Refusal::NotSingleDocument)},
      {deployable_row(MetadataType::data_record(0), "Bundle"),
       std::unexpected(Refusal::NotSingleDocument)},
      {blocked, std::unexpected(Refusal::NotDeployable)},
      {deployable_row(MetadataType::CustomField, "Account.Industry", ChangeKind::ADD,
                      DeployScope::TRACKING_ONLY),
       std::unexpected(Refusal::NotDeployable)},
      {deployable_row(MetadataType::ApexClass, "Invoice", ChangeKind::NO_CHANGE),
       std::unexpected(Refusal::NotDeployable)},
      {deployable_row(MetadataType::ApexClass, ""), std::unexpected(Refusal::UnsafePath)},
      {deployable_row(MetadataType::ApexClass, "../Invoice"), std::unexpected(Refusal::UnsafePath)},
      {deployable_row(MetadataType::CustomField, "Total__c"), std::unexpected(Refusal::UnsafePath)},
      {deployable_row(MetadataType::CustomObject, "a/../../b"),
       std::unexpected(Refusal::UnsafePath)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_repository_path(c.row), c.expected) << c.row.name();
    EXPECT_EQ(row_has_repository_path(c.row), c.expected.has_value()) << c.row.name();
  }
}

TEST(RowRepositoryPath, RefusalMessages) {
  EXPECT_EQ(repository_path_refusal_message(RepositoryPathRefusal::NotSingleDocument),
            "Only a metadata document that belongs entirely to this row can be edited.");
  EXPECT_EQ(repository_path_refusal_message(RepositoryPathRefusal::NotDeployable),
            "This row is not deployable, so its document cannot be edited.");
  EXPECT_EQ(repository_path_refusal_message(RepositoryPathRefusal::UnsafePath),
            "The component name does not render a safe file path.");
}

} // namespace
} // namespace quillmark::domain
