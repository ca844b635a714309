// Writing the empty permission set a transfer creates in the target.
#include "permission_sync/new_permission_set_document.h"

#include <optional>

#include "documents/metadata_namespace.h"
#include "documents/permission_reader.h"
#include "xml/escape.h"

namespace quillmark::permission_sync {
namespace {

// Writes one indented element with its value XML-escaped, so name "label" and value "A&B" give "
// <label>A&amp;B</label>" and a line feed; the element name itself is not escaped.
void append_element(std::string& out, std::string_view name, std::string_view value) {
  out += "    <";
  out += name;
  out += '>';
  xml::append_escaped_xml_text(out, value);
  out += "</";
  out += name;
  out += ">\n";
}

} // namespace

// A description that is read, even an empty one, is written. An absent or empty label falls back
// to the full name, so a source without a label and the full name "Sales_Ops" give
// <label>Sales_Ops</label>.
std::string write_new_permission_set(std::string_view source_text, std::string_view full_name) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PermissionSet xmlns=\"";
  out += documents::MetadataNamespace;
  out += "\">\n";
  if (const std::optional<std::string> description =
          documents::read_permission_document_value(source_text, "description")) {
    append_element(out, "description", *description);
  }
  const std::optional<std::string> label =
      documents::read_permission_document_value(source_text, "label");
  append_element(out, "label", label && !label->empty() ? std::string_view{*label} : full_name);
  if (const std::optional<std::string> license = documents::read_permission_license(source_text)) {
    append_element(out, "license", *license);
  }
  out += "</PermissionSet>\n";
  return out;
}

} // namespace quillmark::permission_sync
