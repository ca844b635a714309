// The package.xml writer.
#include "manifests/manifest_writer.h"

#include <map>
#include <set>

#include "documents/metadata_namespace.h"
#include "metadata_types/type_catalogue.h"
#include "xml/escape.h"
#include "xml/event_writer.h"

namespace quillmark::manifests {
namespace {

// The declaration is written first, followed by a line break and then the root element.
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// std::string_view orders by unsigned bytes, so upper case precedes lower case.
using ManifestSections = std::map<std::string_view, std::set<std::string_view>>;

// A custom field is retrieved through its object, so it joins its parent type's section.
std::string_view manifest_type_name(metadata_types::MetadataType type) {
  // A type with a parent type is written under the parent's name (the CustomField case); any other
  // type uses its own package.xml name.
  const metadata_types::TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  return descriptor.parent_type ? std::string_view{*descriptor.parent_type}
                                : std::string_view{descriptor.package_xml_name};
}

} // namespace

// Types that map to one manifest name merge into a single section here, and the member set drops a
// name that several of those types list.
std::string write_package_xml(const domain::SelectionMap& selection, std::string_view api_version) {
  ManifestSections sections;
  for (const auto& [type, names] : selection) {
    sections[manifest_type_name(type)].insert(names.begin(), names.end());
  }

  std::string out;
  out.append(kDeclaration);
  out += '\n';
  out += "<Package xmlns=\"";
  out.append(documents::MetadataNamespace);
  out += "\">\n";
  // Inside each types element the members come first, one per line, followed by the section's
  // name.
  for (const auto& [name, members] : sections) {
    out += "    <types>\n";
    for (const std::string_view member : members) {
      append_manifest_line(out, "        ", "members", member);
    }
    append_manifest_line(out, "        ", "name", name);
    out += "    </types>\n";
  }
  // The version follows all the sections, at the same indent as the types elements.
  append_manifest_line(out, "    ", "version", api_version);
  out += "</Package>\n";
  return out;
}

// The tag name is appended as given; only the value passes through XML escaping.
void append_manifest_line(std::string& out, std::string_view indent, std::string_view name,
                          std::string_view value) {
  out.append(indent);
  xml::append_start_tag(out, name);
  xml::append_escaped_xml_text(out, value);
  xml::append_end_tag(out, name);
  out += '\n';
}

} // namespace quillmark::manifests
