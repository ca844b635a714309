// Both Revenue Cloud readers refuse the control characters no XML document holds, raw or through
// a reference, and read back the tabs and line breaks their writers write in any text.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "revenue_documents/constraint_model_document.h"
#include "revenue_documents/product_bundle_document.h"

namespace quillmark::revenue_documents::bundles {
namespace {

using ReadFault = std::optional<std::string> (*)(std::string_view);

// Turns a read into its error message, or std::nullopt when accepted, so one comparison checks
// both outcomes.
std::optional<std::string> constraint_model_fault(std::string_view text) {
  auto read = read_constraint_model_document(text);
  return read ? std::nullopt : std::optional(read.error().message);
}

std::optional<std::string> product_bundle_fault(std::string_view text) {
  auto read = read_product_bundle_document(text);
  return read ? std::nullopt : std::optional(read.error().message);
}

// Each builder produces the faulty text with the writer itself. at_byte must find the raw
// character in that text, so the writer has to pass it through unchanged for the case to match.
std::string model_with_definition(std::string definition) {
  ConstraintModelDocument model;
  model.definition = std::move(definition);
  return write_constraint_model_document(model);
}

std::string model_with_version_name(std::string name) {
  ConstraintModelDocument model;
  model.versions = {{.name = std::move(name), .status = "Active"}};
  return write_constraint_model_document(model);
}

std::string bundle_with_field(std::string value) {
  ProductBundleDocument bundle;
  bundle.product.fields = {{"Description", std::move(value)}};
  return write_product_bundle_document(bundle);
}

// Gives the offset of the first occurrence. If the character were absent, npos would turn into a
// huge number and the comparison would fail.
std::string at_byte(const std::string& text, char control) {
  return std::to_string(text.find(control));
}

TEST(RevenueDocumentReaders, RefuseControlCharactersNoXmlDocumentHolds) {
  // The length argument is needed because a C string literal would stop at the embedded NUL.
  const std::string nul_definition = model_with_definition(std::string("rule\0x", 6));
  const std::string escape_name = model_with_version_name("V\x1B");
  const std::string vertical_tab_field = bundle_with_field("a\vb");
  const std::string model_root =
      R"(<ConstraintModel xmlns="urn:tideloom:revenue-cloud:constraint-model">)";
  const std::string bundle_root =
      R"(<ProductBundle xmlns="urn:tideloom:revenue-cloud:product-bundle">)";
  struct Case {
    std::string_view label;
    ReadFault read;
    std::string text;
    std::string message;
  };
  // Raw characters report their byte offset; a raw 0x01 right after the root start tag reports
  // bundle_root.size(). Character references report where they were found, text or a named
  // attribute, without an offset.
  const Case cases[] = {
      {"NUL inside CDATA", constraint_model_fault, nul_definition,
       "control character U+0000 is not allowed at byte " + at_byte(nul_definition, '\0')},
      {"escape in an attribute", constraint_model_fault, escape_name,
       "control character U+001B is not allowed at byte " + at_byte(escape_name, '\x1B')},
      {"vertical tab in a field", product_bundle_fault, vertical_tab_field,
       "control character U+000B is not allowed at byte " + at_byte(vertical_tab_field, '\v')},
      {"between elements", product_bundle_fault, bundle_root + "\x01</ProductBundle>",
       "control character U+0001 is not allowed at byte " + std::to_string(bundle_root.size())},
      {"reference in a text", constraint_model_fault,
       model_root + "<definition>a&#8;</definition></ConstraintModel>",
       "text: character reference &#8; names U+0008, which is not allowed"},
      {"reference in a field", product_bundle_fault,
       bundle_root + "<product><Name>&#x1f;</Name></product></ProductBundle>",
       "text: character reference &#x1f; names U+001F, which is not allowed"},
      {"reference in a tag attribute", constraint_model_fault,
       model_root + R"(<tags><tag type="a" tag="b" key="x&#1;"/></tags></ConstraintModel>)",
       "attribute: the value of 'key' names U+0001, which is not allowed"},
      {"reference in a group name", product_bundle_fault,
       bundle_root + R"(<groups><group name="&#27;"/></groups></ProductBundle>)",
       "attribute: the value of 'name' names U+001B, which is not allowed"},
  };
  // Each case uses its own reader, so one table covers both document kinds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.read(c.text), c.message);
  }
}

TEST(RevenueDocumentReaders, TabsAndLineBreaksReadBackAsWritten) {
  // A tab, CRLF, a lone CR and LF together must survive in every text and attribute both writers
  // produce.
  const std::string breaks = "\tline 1\r\nline 2\rline 3\n";
  ConstraintModelDocument model;
  model.definition = breaks;
  model.versions = {
      {.name = "V" + breaks, .status = breaks, .shell = breaks, .constraint_model_text = breaks}};
  // This puts the breaks into the tag, a further attribute and the unresolved value, all written
  // as attributes.
  model.tags = {{"Product", breaks, {{"productName", breaks}}, breaks}};
  EXPECT_EQ(read_constraint_model_document(write_constraint_model_document(model)), model);

  ProductBundleDocument bundle;
  bundle.product.fields = {{"Description", breaks}};
  // The group name is an attribute, while its field and the tagged_by entry are element texts.
  bundle.groups = {{breaks, std::nullopt, {{"Name", breaks}}}};
  bundle.tagged_by = {breaks};
  EXPECT_EQ(read_product_bundle_document(write_product_bundle_document(bundle)), bundle);
}

} // namespace
} // namespace quillmark::revenue_documents::bundles
