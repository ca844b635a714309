// Union, transfer merge by FLS mode and display labels of permission grants.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/permission_grant.h"

namespace quillmark::domain {
namespace {

constexpr FieldAccess kNoField{.readable = false, .editable = false};
constexpr FieldAccess kReadOnly{.readable = true, .editable = false};
constexpr FieldAccess kReadEdit{.readable = true, .editable = true};
// Not a valid grant on its own; the union must still come out readable.
constexpr FieldAccess kEditOnly{.readable = false, .editable = true};

constexpr ObjectAccess kReadModifyAll{.allow_read = true, .modify_all_records = true};
constexpr ObjectAccess kCreateDelete{.allow_create = true, .allow_delete = true};
constexpr ObjectAccess kAllObjectFlags{true, true, true, true, true, true, true};

struct UnionCase {
  const char* what;
  PermissionGrant first;
  PermissionGrant second;
  PermissionGrant expected;
};

TEST(MergePermissionGrants, UnionOfEachForm) {
  const std::vector<UnionCase> cases = {
      {"read-only with edit-only", kReadOnly, kEditOnly, kReadEdit},
      {"edit-only with nothing", kEditOnly, kNoField, kReadEdit},
      {"nothing with nothing", kNoField, kNoField, kNoField},
      {"read-only twice", kReadOnly, kReadOnly, kReadOnly},
      {"object flags add up", kReadModifyAll, kCreateDelete,
       ObjectAccess{.allow_create = true,
                    .allow_read = true,
                    .allow_delete = true,
                    .modify_all_records = true}},
      {"object flags never imply one another", ObjectAccess{.view_all_records = true},
       ObjectAccess{.view_all_fields = true},
       ObjectAccess{.view_all_records = true, .view_all_fields = true}},
      {"all object flags", kAllObjectFlags, ObjectAccess{}, kAllObjectFlags},
      {"enabled wins", EnabledAccess{false}, EnabledAccess{true}, EnabledAccess{true}},
      {"disabled twice", EnabledAccess{false}, EnabledAccess{false}, EnabledAccess{false}},
      {"tab levels 1 and 2", TabAccess{TabVisibility::Available}, TabAccess{TabVisibility::Visible},
       TabAccess{TabVisibility::Visible}},
      {"tab levels 2 and 0", TabAccess{TabVisibility::Visible},
       TabAccess{TabVisibility::NotAvailable}, TabAccess{TabVisibility::Visible}},
      {"tab levels 0 and 1", TabAccess{TabVisibility::NotAvailable},
       TabAccess{TabVisibility::Available}, TabAccess{TabVisibility::Available}},
      {"record type visible wins", RecordTypeAccess{true}, RecordTypeAccess{false},
       RecordTypeAccess{true}},
  };
  for (const UnionCase& c : cases) {
    EXPECT_EQ(merge_permission_grants(c.first, c.second), c.expected) << c.what;
    EXPECT_EQ(merge_permission_grants(c.second, c.first), c.expected) << c.what << " (swapped)";
  }
}

TEST(MergePermissionGrants, GrantsOfDifferentFormsAreABrokenInvariant) {
  const std::vector<std::pair<PermissionGrant, PermissionGrant>> mismatched = {
      {kReadOnly, ObjectAccess{}},
      {EnabledAccess{true}, RecordTypeAccess{true}},
      {TabAccess{}, kNoField},
  };
  for (const auto& [first, second] : mismatched) {
    try {
      (void)merge_permission_grants(first, second);
      ADD_FAILURE() << "grants of different forms were merged";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Permission grants of one subject must share their kind");
    }
  }
}

struct FlsCase {
  const char* what;
  FlsMode mode;
  PermissionGrant source;
  PermissionGrant target;
  PermissionGrant expected;
};

TEST(MergeFlsGrants, AdditiveUnitesAndAllTakesTheSource) {
  const std::vector<FlsCase> cases = {
      {"additive keeps the target's edit", FlsMode::ADDITIVE, kReadOnly, kReadEdit, kReadEdit},
      {"additive adds the source's edit", FlsMode::ADDITIVE, kReadEdit, kNoField, kReadEdit},
      {"additive on objects", FlsMode::ADDITIVE, kReadModifyAll, kCreateDelete,
       ObjectAccess{.allow_create = true,
                    .allow_read = true,
                    .allow_delete = true,
                    .modify_all_records = true}},
      {"additive on tabs", FlsMode::ADDITIVE, TabAccess{TabVisibility::Available},
       TabAccess{TabVisibility::Visible}, TabAccess{TabVisibility::Visible}},
      {"all narrows to the source", FlsMode::ALL, kReadOnly, kReadEdit, kReadOnly},
      {"all removes access the source lacks", FlsMode::ALL, kNoField, kReadEdit, kNoField},
      {"all on objects", FlsMode::ALL, kCreateDelete, kAllObjectFlags, kCreateDelete},
      {"all on tabs", FlsMode::ALL, TabAccess{TabVisibility::NotAvailable},
       TabAccess{TabVisibility::Visible}, TabAccess{TabVisibility::NotAvailable}},
      {"all on Apex access", FlsMode::ALL, EnabledAccess{false}, EnabledAccess{true},
       EnabledAccess{false}},
      {"all on record types", FlsMode::ALL, RecordTypeAccess{false}, RecordTypeAccess{true},
       RecordTypeAccess{false}},
  };
  for (const FlsCase& c : cases) {
    EXPECT_EQ(merge_fls_grants(c.mode, c.source, c.target), c.expected) << c.what;
  }
}

TEST(MergeFlsGrants, ModeNoneNeverReachesTheMerge) {
  try {
    (void)merge_fls_grants(FlsMode::NONE, kReadOnly, kReadEdit);
    ADD_FAILURE() << "mode NONE was merged";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "FLS mode None was rejected before merge");
  }
}

TEST(PermissionGrantLabels, EachFormIsShownInItsOwnWords) {
  const std::vector<std::pair<PermissionGrant, std::string>> cases = {
      {kReadEdit, "Read/Edit"},
      {kReadOnly, "Read"},
      {kNoField, "None"},
      {merge_permission_grants(kReadOnly, kEditOnly), "Read/Edit"},
      {kReadModifyAll, "Read/Modify All"},
      {ObjectAccess{}, "None"},
      {kAllObjectFlags, "Create/Read/Edit/Delete/View All/View All Fields/Modify All"},
      {ObjectAccess{.view_all_fields = true}, "View All Fields"},
      {EnabledAccess{true}, "Enabled"},
      {EnabledAccess{false}, "Disabled"},
      {TabAccess{TabVisibility::NotAvailable}, "Not available"},
      {TabAccess{TabVisibility::Available}, "Available"},
      {TabAccess{TabVisibility::Visible}, "Visible"},
      {RecordTypeAccess{true}, "Visible"},
      {RecordTypeAccess{false}, "Hidden"},
  };
  for (const auto& [grant, label] : cases) {
    EXPECT_EQ(permission_grant_labels(grant), label);
  }
}

} // namespace
} // namespace quillmark::domain
