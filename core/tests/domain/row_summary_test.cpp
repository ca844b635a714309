// The summary text of a comparison row.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "domain/row_summary.h"

namespace quillmark::domain {
namespace {

using metadata_types::MetadataType;

ComparisonRow row_with(ChangeKind change) {
  return ComparisonRow{.snapshot = {.key = {MetadataType::ApexClass, "Invoice"}},
                       .deployable = true,
                       .change = change};
}

TEST(RowSummary, BaseTextAndRequirement) {
  struct Case {
    const char* name;
    ChangeKind change;
    std::optional<std::string> block_reason;
    std::optional<std::string> required_by;
    std::string expected;
  };
  const Case cases[] = {
      {"add", ChangeKind::ADD, {}, {}, "Missing in target"},
      {"no change", ChangeKind::NO_CHANGE, {}, {}, "No metadata changes"},
      {"update without parts", ChangeKind::UPDATE, {}, {}, ""},
      {"blocked add", ChangeKind::ADD, "Target object is missing", {}, "Target object is missing"},
      {"blocked no change", ChangeKind::NO_CHANGE, "Blocked.", {}, "Blocked."},
      {"required add", ChangeKind::ADD, {}, "Flow Invoice", "Required by Flow Invoice"},
      {"required blocked add", ChangeKind::ADD, "Target object is missing", "Flow Invoice",
       "Target object is missing (required by Flow Invoice)"},
      {"required no change",
       ChangeKind::NO_CHANGE,
       {},
       "Flow Invoice",
       "No metadata changes (required by Flow Invoice)"},
      {"required empty update", ChangeKind::UPDATE, {}, "X", " (required by X)"},
  };
  for (const Case& c : cases) {
    ComparisonRow row = row_with(c.change);
    row.block_reason = c.block_reason;
    row.deployable = !c.block_reason;
    row.required_by = c.required_by;
    EXPECT_EQ(row_status_with_requirement(row), c.expected) << c.name;
  }
}

TEST(RowSummary, UpdatePartsInOrder) {
  ComparisonRow row = row_with(ChangeKind::UPDATE);
  row.attribute_differences = {{"Length", std::nullopt, "255"}, {"Label", "Total", "total"}};
  row.body_changed = true;
  row.definition_changed = true;
  row.bundle_file_changes = BundleFileChanges{.added = 2, .removed = 0, .changed = 1};
  EXPECT_EQ(row_change_summary(row), "Length: null -> 255; Label: Total -> total; Body; "
                                     "Definition changed; 2 file(s) added, 1 changed");
  row.attribute_differences.clear();
  row.body_changed = false;
  row.definition_changed = false;
  row.bundle_file_changes = BundleFileChanges{.added = 0, .removed = 3, .changed = 0};
  EXPECT_EQ(row_change_summary(row), "3 removed");
  // All counts zero says nothing.
  row.bundle_file_changes = BundleFileChanges{};
  EXPECT_EQ(row_change_summary(row), "");
}

TEST(RowSummary, DifferenceShowsValuesOnlyWhenShortAndPlain) {
  struct Case {
    const char* name;
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::string expected;
  };
  const std::string twenty_four(24, 'x');
  const Case cases[] = {
      {"absent source", std::nullopt, "255", "Length: null -> 255"},
      {"absent target", "255", std::nullopt, "Length: 255 -> null"},
      {"both absent", std::nullopt, std::nullopt, "Length: null -> null"},
      {"empty", "", "1", "Length:  -> 1"},
      {"24 characters", twenty_four, "1", "Length: " + twenty_four + " -> 1"},
      {"25 characters", twenty_four + "y", "1", "Length"},
      {"25 characters in the target", "1", twenty_four + "y", "Length"},
      // 24 characters in 25 bytes are still short.
      {"counted as characters", "\xc3\xa9" + std::string(23, 'a'), "1",
       "Length: \xc3\xa9" + std::string(23, 'a') + " -> 1"},
      {"line feed", "a\nb", "1", "Length"},
      {"delete", "a\x7f", "1", "Length"},
      {"C1 control", "a\xc2\x85", "1", "Length"},
      {"no-break space is plain", "a\xc2\xa0", "1", "Length: a\xc2\xa0 -> 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attribute_difference_text({"Length", c.source, c.target}), c.expected) << c.name;
  }
}

} // namespace
} // namespace quillmark::domain
