// Custom metadata records: which fields a record leads to, and the texts of refused records.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_error_detail.h"
#include "documents/custom_metadata_record.h"
#include "fixture_text.h"

namespace quillmark::documents {
namespace {

using testing::detail_of;
using testing::fixture_text;
using testing::path_of;

std::string record(std::string_view body) {
  return R"(<CustomMetadata xmlns="http://soap.sforce.com/2006/04/metadata">)" + std::string(body) +
         "</CustomMetadata>";
}

TEST(CustomMetadataRecord, ListsTheLocalCustomFieldsItSets) {
  auto fields = read_custom_metadata_record_fields("Rate.Standard.Extra",
                                                   fixture_text("custom_metadata_rate_record.xml"));
  ASSERT_TRUE(fields.has_value()) << detail_of(fields.error());
  EXPECT_EQ(fields->type_name, "Rate__mdt");
  // Trimmed and listed once; standard, managed, foreign, nested, interrupted and top-level
  // fields are not followed. A comment does not interrupt a name.
  EXPECT_THAT(fields->fields, ::testing::ElementsAre("Rate__mdt.Amount__c", "Rate__mdt.CutShort__c",
                                                     "Rate__mdt.R&D__c"));
}

TEST(CustomMetadataRecord, AcceptsEmptyAndPrefixedRecords) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t fields;
  };
  const Case cases[] = {
      {"no values", record("<label>x</label>"), 0},
      {"empty-element root", R"(<CustomMetadata xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       0},
      {"prefixed",
       R"(<m:CustomMetadata xmlns:m="http://soap.sforce.com/2006/04/metadata">)"
       "<m:values><m:field>A__c</m:field></m:values></m:CustomMetadata>",
       1},
      {"byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF" + record("<values><field>A__c</field></values>"), 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto fields = read_custom_metadata_record_fields("T.R", test.text);
    ASSERT_TRUE(fields.has_value()) << detail_of(fields.error());
    EXPECT_EQ(fields->fields.size(), test.fields);
  }
}

TEST(CustomMetadataRecord, RefusesBadNamesAndDocuments) {
  struct Case {
    std::string_view record_name;
    std::string text;
    std::string_view detail;
  };
  constexpr std::string_view kBadName = "a custom metadata record name must be Type.Record";
  const Case cases[] = {
      {"Rate", record(""), kBadName},
      {".Standard", record(""), kBadName},
      {"Rate.", record(""), kBadName},
      // The name is judged before the text is read.
      {"Rate", "<!DOCTYPE x>", kBadName},
      {"T.R", "<CustomMetadata/>", "root element must be CustomMetadata"},
      {"T.R", R"(<CustomObject xmlns="http://soap.sforce.com/2006/04/metadata"/>)",
       "root element must be CustomMetadata"},
      {"T.R", record("") + "<Other/>", "root element must be CustomMetadata"},
      {"T.R", "<!DOCTYPE CustomMetadata>" + record(""), "doctype is not allowed"},
      {"T.R", "<?xml version=\"1.0\"?><!-- none -->", "document has no root element"},
      {"T.R", "", "document has no root element"},
      {"T.R", R"(<CustomMetadata xmlns="http://soap.sforce.com/2006/04/metadata"><values>)",
       "document is not properly closed"},
      // An end tag with nothing open: the elements do not pair up.
      {"T.R", record("") + "</values>", "document is not properly closed"},
      {"T.R", record("<values><field>A&nbsp;__c</field></values>"), "unknown entity: nbsp"},
      {"T.R", record("<values><field>A</values>"),
       "mismatched end tag: expected </field> but found </values> at byte 80"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.record_name) + " " + test.text);
    auto fields = read_custom_metadata_record_fields(test.record_name, test.text);
    ASSERT_FALSE(fields.has_value());
    EXPECT_EQ(detail_of(fields.error()), test.detail);
    EXPECT_EQ(path_of(fields.error()), test.record_name);
  }
  // A reference outside a field name is not resolved and cannot fail.
  EXPECT_TRUE(read_custom_metadata_record_fields("T.R", record("<label>&nbsp;</label>")));
}

} // namespace
} // namespace quillmark::documents
