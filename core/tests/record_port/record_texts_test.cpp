// Reading record members: trimmed non-blank texts, related records, comparable scalars.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "record_port/record_texts.h"

namespace quillmark::record_port {
namespace {

// Parses a JSON literal into the record type the readers take.
json::Json record_of(std::string_view text) {
  return json::Json::parse(text);
}

TEST(RecordTexts, OnlyNonBlankStringsAreTexts) {
  const json::Json record =
      record_of(R"({"Kit":"  Kit  ","Blank":"   ","Number":7,"Null":null,"Flag":true,"List":["a"],)"
                R"("Nbsp":"\u00a0Wheel\u2003","Object":{"Name":"x"}})");
  // Texts are trimmed, including the Unicode no-break and em spaces around "Wheel".
  EXPECT_EQ(record_text(record, "Kit"), "Kit");
  EXPECT_EQ(record_text(record, "Nbsp"), "Wheel");
  // Blank strings, non-strings, absent members and a key that differs only in case all give
  // nullopt.
  for (const std::string_view absent :
       {"Blank", "Number", "Null", "Flag", "List", "Object", "Missing", "kit"}) {
    EXPECT_EQ(record_text(record, absent), std::nullopt) << absent;
  }
}

TEST(RecordTexts, RelatedFieldsNeedAnObject) {
  struct Case {
    std::string_view record;
    std::optional<std::string> text;
  };
  // The outer member must be an object whose named member is a non-blank string; a top-level Name
  // is not consulted.
  const Case cases[] = {
      {R"({"ParentProduct":{"Name":" Bike"}})", "Bike"},
      {R"({"ParentProduct":null})", std::nullopt},
      {R"({"ParentProduct":"Bike"})", std::nullopt},
      {R"({"ParentProduct":7})", std::nullopt},
      {R"({"ParentProduct":{"Name":"  "}})", std::nullopt},
      {R"({"ParentProduct":{"Name":3}})", std::nullopt},
      {R"({"Name":"Bike"})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text_field(record_of(c.record), "ParentProduct", "Name"), c.text) << c.record;
  }
}

TEST(RecordTexts, ScalarsAsComparableText) {
  const json::Json record =
      record_of(R"({"On":true,"Off":false,"Text":" x ","Int":12,"Real":1.5,"Null":null,)"
                R"("List":[1],"Object":{}})");
  // Booleans and numbers become their JSON text, strings are kept untrimmed, and null, arrays,
  // objects and absent members give nullopt.
  EXPECT_EQ(json_scalar_field(record, "On"), "true");
  EXPECT_EQ(json_scalar_field(record, "Off"), "false");
  EXPECT_EQ(json_scalar_field(record, "Text"), " x ");
  EXPECT_EQ(json_scalar_field(record, "Int"), "12");
  EXPECT_EQ(json_scalar_field(record, "Real"), "1.5");
  for (const std::string_view none : {"Null", "List", "Object", "Missing"}) {
    EXPECT_EQ(json_scalar_field(record, none), std::nullopt) << none;
  }
}

} // namespace
} // namespace quillmark::record_port
