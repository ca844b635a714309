// The package.xml writer.
#include "manifests/manifest_writer.h"

#include <map>
#include <set>

#include "documents/metadata_namespace.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"
#include "xml/escape.h"
#include "xml/event_writer.h"

namespace quillmark::manifests {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// std::string_view orders by unsigned bytes, so upper case precedes lower case.
using ManifestSections = std::map<std::string_view, std::set<std::string_view>>;

// An object named alone in this section is read back as the selection of its fields.
constexpr std::string_view kCustomFieldSection = "CustomField";

// A custom field is retrieved through its object, so it joins its parent type's section.
std::string_view manifest_type_name(metadata_types::MetadataType type) {
  const metadata_types::TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  return descriptor.parent_type ? std::string_view{*descriptor.parent_type}
                                : std::string_view{descriptor.package_xml_name};
}

ManifestSections group_by_manifest_name(const domain::SelectionMap& selection) {
  ManifestSections sections;
  for (const auto& [type, names] : selection) {
    sections[manifest_type_name(type)].insert(names.begin(), names.end());
  }
  return sections;
}

std::string render_package_xml(const ManifestSections& sections, std::string_view api_version) {
  std::string out;
  out.append(kDeclaration);
  out += '\n';
  out += "<Package xmlns=\"";
  out.append(documents::MetadataNamespace);
  out += "\">\n";
  for (const auto& [name, members] : sections) {
    out += "    <types>\n";
    for (const std::string_view member : members) {
      append_manifest_line(out, "        ", "members", member);
    }
    append_manifest_line(out, "        ", "name", name);
    out += "    </types>\n";
  }
  append_manifest_line(out, "    ", "version", api_version);
  out += "</Package>\n";
  return out;
}

// Whether the fields of `object` are selected without the custom metadata type or platform event
// itself: read from a CustomObject section, the object would come back selected as its kind too.
bool is_lone_field_selection(const domain::SelectionMap& selection, const std::string& object) {
  const auto kind = metadata_types::object_kind_from_api_name(object);
  if (kind != metadata_types::MetadataType::CustomMetadataType &&
      kind != metadata_types::MetadataType::PlatformEvent) {
    return false;
  }
  const auto own = selection.find(*kind);
  return own == selection.end() || !own->second.contains(object);
}

} // namespace

std::string write_package_xml(const domain::SelectionMap& selection, std::string_view api_version) {
  return render_package_xml(group_by_manifest_name(selection), api_version);
}

std::string write_exported_package_xml(const domain::SelectionMap& selection,
                                       std::string_view api_version) {
  domain::SelectionMap grouped = selection;
  std::set<std::string_view> lone_fields;
  if (const auto fields = selection.find(metadata_types::MetadataType::CustomField);
      fields != selection.end()) {
    for (const std::string& object : fields->second) {
      if (is_lone_field_selection(selection, object)) {
        lone_fields.insert(object);
        grouped[metadata_types::MetadataType::CustomField].erase(object);
      }
    }
    if (grouped[metadata_types::MetadataType::CustomField].empty()) {
      grouped.erase(metadata_types::MetadataType::CustomField);
    }
  }
  ManifestSections sections = group_by_manifest_name(grouped);
  if (!lone_fields.empty()) {
    sections[kCustomFieldSection] = std::move(lone_fields);
  }
  return render_package_xml(sections, api_version);
}

void append_manifest_line(std::string& out, std::string_view indent, std::string_view name,
                          std::string_view value) {
  out.append(indent);
  xml::append_start_tag(out, name);
  xml::append_escaped_xml_text(out, value);
  xml::append_end_tag(out, name);
  out += '\n';
}

} // namespace quillmark::manifests
