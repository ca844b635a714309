// Renders one subject's permission element into a permission set or profile event document.
#include "metadata/permission_rendering.h"

#include <algorithm>
#include <array>
#include <span>
#include <variant>

#include "domain/fls_selection.h"
#include "metadata/permission_models.h"
#include "metadata/simple_xml_events.h"
#include "text/white_space.h"
#include "xml/escape.h"
#include "xml/event_writer.h"

namespace quillmark::metadata {

namespace {

struct SectionRow {
  PermissionSectionKind section;
  std::string_view permission_set_element;
  std::string_view profile_element;
  std::string_view key_child;
};

constexpr std::array<SectionRow, 6> kRenderedSections = {{
    {PermissionSectionKind::Field, "fieldPermissions", "fieldPermissions", "field"},
    {PermissionSectionKind::Object, "objectPermissions", "objectPermissions", "object"},
    {PermissionSectionKind::ApexClass, "classAccesses", "classAccesses", "apexClass"},
    {PermissionSectionKind::ApexPage, "pageAccesses", "pageAccesses", "apexPage"},
    {PermissionSectionKind::Tab, "tabSettings", "tabVisibilities", "tab"},
    {PermissionSectionKind::RecordType, "recordTypeVisibilities", "recordTypeVisibilities",
     "recordType"},
}};

constexpr std::array<std::string_view, 17> kPermissionSetElementOrder = {
    "applicationVisibilities",
    "classAccesses",
    "customMetadataTypeAccesses",
    "customPermissions",
    "customSettingAccesses",
    "description",
    "externalDataSourceAccesses",
    "fieldPermissions",
    "flowAccesses",
    "hasActivationRequired",
    "label",
    "license",
    "objectPermissions",
    "pageAccesses",
    "recordTypeVisibilities",
    "tabSettings",
    "userPermissions"};

constexpr std::array<std::string_view, 23> kProfileElementOrder = {"applicationVisibilities",
                                                                   "categoryGroupVisibilities",
                                                                   "classAccesses",
                                                                   "custom",
                                                                   "customMetadataTypeAccesses",
                                                                   "customPermissions",
                                                                   "customSettingAccesses",
                                                                   "description",
                                                                   "externalDataSourceAccesses",
                                                                   "fieldLevelSecurities",
                                                                   "fieldPermissions",
                                                                   "flowAccesses",
                                                                   "layoutAssignments",
                                                                   "loginFlows",
                                                                   "loginHours",
                                                                   "loginIpRanges",
                                                                   "objectPermissions",
                                                                   "pageAccesses",
                                                                   "profileActionOverrides",
                                                                   "recordTypeVisibilities",
                                                                   "tabVisibilities",
                                                                   "userLicense",
                                                                   "userPermissions"};

constexpr std::array<std::string_view, 3> kPermissionSetTabWords = {"None", "Available", "Visible"};
constexpr std::array<std::string_view, 3> kProfileTabWords = {"Hidden", "DefaultOff", "DefaultOn"};

const SectionRow& row_of(PermissionSectionKind section) {
  return kRenderedSections[static_cast<std::size_t>(section)];
}

std::string_view bool_text(bool value) {
  return value ? "true" : "false";
}

using Child = std::pair<std::string_view, std::string>;

bool gives_no_access(const domain::PermissionGrant& grant) {
  return std::visit([](const auto& access) { return access == std::decay_t<decltype(access)>{}; },
                    grant);
}

std::vector<Child> rendered_children(const PermissionEventDocument& document,
                                     const domain::PermissionGrant& merged, std::string key,
                                     PermissionSectionKind section,
                                     std::vector<Child> record_type_defaults) {
  using namespace domain;
  std::vector<Child> children;
  if (const auto* field = std::get_if<FieldAccess>(&merged)) {
    children = {{"editable", std::string(bool_text(field->editable))},
                {"field", key},
                {"readable", std::string(bool_text(field->readable))}};
  } else if (const auto* object = std::get_if<ObjectAccess>(&merged)) {
    children = {{"allowCreate", std::string(bool_text(object->allow_create))},
                {"allowDelete", std::string(bool_text(object->allow_delete))},
                {"allowEdit", std::string(bool_text(object->allow_edit))},
                {"allowRead", std::string(bool_text(object->allow_read))},
                {"modifyAllRecords", std::string(bool_text(object->modify_all_records))},
                {"object", key},
                {"viewAllFields", std::string(bool_text(object->view_all_fields))},
                {"viewAllRecords", std::string(bool_text(object->view_all_records))}};
  } else if (const auto* enabled = std::get_if<EnabledAccess>(&merged)) {
    children = {{row_of(section).key_child, key},
                {"enabled", std::string(bool_text(enabled->enabled))}};
  } else if (const auto* tab = std::get_if<TabAccess>(&merged)) {
    const auto& words = document.kind == PermissionContainerKind::Profile ? kProfileTabWords
                                                                          : kPermissionSetTabWords;
    children = {{"tab", key},
                {"visibility", std::string(words[static_cast<std::size_t>(tab->visibility)])}};
  } else {
    children = std::move(record_type_defaults);
    children.emplace_back("recordType", key);
    children.emplace_back("visible",
                          std::string(bool_text(std::get<RecordTypeAccess>(merged).visible)));
  }
  return children;
}

PermissionEvent text_event(std::string text) {
  return {xml::EventKind::Text, std::move(text), {}, false};
}

PermissionEvent start_event(std::string_view name) {
  std::string text;
  xml::append_start_tag(text, name);
  return {xml::EventKind::StartTag, std::move(text), std::string(name), true};
}

PermissionEvent end_event(std::string_view name) {
  std::string text;
  xml::append_end_tag(text, name);
  return {xml::EventKind::EndTag, std::move(text), std::string(name), false};
}

std::vector<PermissionEvent> element_events(const PermissionEventDocument& document,
                                            std::string_view name,
                                            const std::vector<Child>& children) {
  std::vector<PermissionEvent> events;
  events.push_back(start_event(name));
  for (const auto& [child, value] : children) {
    events.push_back(text_event("\n" + document.indentation + "    "));
    events.push_back(start_event(child));
    events.push_back(text_event(xml::escape_xml_text(value)));
    events.push_back(end_event(child));
  }
  events.push_back(text_event("\n" + document.indentation));
  events.push_back(end_event(name));
  return events;
}

PermissionSegment element_segment(std::string_view name, std::vector<PermissionEvent> events,
                                  PermissionSectionKind section, std::string key) {
  return {true, std::string(name), std::move(events), true, section, std::move(key)};
}

PermissionSegment line_break_segment(const PermissionEventDocument& document) {
  return {false, {}, {text_event("\n" + document.indentation)}, false, std::nullopt, std::nullopt};
}

bool is_blank_text(const PermissionSegment& segment) {
  return !segment.is_element && segment.events.size() == 1 &&
         segment.events.front().kind == xml::EventKind::Text &&
         text::trim_white_space(segment.events.front().text).empty();
}

std::span<const std::string_view> element_order(const PermissionEventDocument& document) {
  if (document.root_local_name == "PermissionSet") {
    return kPermissionSetElementOrder;
  }
  if (document.root_local_name == "Profile") {
    return kProfileElementOrder;
  }
  return {};
}

std::size_t insertion_index(const PermissionEventDocument& document, std::string_view name,
                            PermissionSectionKind section, bool& line_break_first) {
  const auto& segments = document.segments;
  for (std::size_t i = segments.size(); i-- > 0;) {
    if (segments[i].is_element && segments[i].section == section) {
      line_break_first = true;
      return i + 1;
    }
  }
  const auto order = element_order(document);
  const auto own = std::ranges::find(order, name);
  if (own != order.end()) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const PermissionSegment& segment = segments[i];
      if (!segment.is_element || !segment.in_metadata_namespace) {
        continue;
      }
      const auto other = std::ranges::find(order, segment.local_name);
      if (other != order.end() && other > own) {
        line_break_first = false;
        return i;
      }
    }
  }
  line_break_first = true;
  for (std::size_t i = segments.size(); i-- > 0;) {
    if (segments[i].is_element) {
      return i + 1;
    }
  }
  return 0;
}

} // namespace

std::optional<PermissionSectionKind> permission_section_by_element(std::string_view name) {
  if (name == "tabVisibilities") {
    return PermissionSectionKind::Tab;
  }
  const auto row = std::ranges::find(kRenderedSections, name, &SectionRow::permission_set_element);
  return row == kRenderedSections.end() ? std::nullopt : std::optional(row->section);
}

std::string_view permission_key_child(PermissionSectionKind section) {
  return row_of(section).key_child;
}

std::optional<std::string> permission_child_text(const std::vector<PermissionEvent>& element,
                                                 std::string_view child) {
  std::size_t depth = 0;
  bool capturing = false;
  std::string captured;
  for (const PermissionEvent& event : element) {
    switch (event.kind) {
    case xml::EventKind::StartTag:
      if (depth == 1 && event.in_metadata_namespace && event.name == child) {
        capturing = true;
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      if (depth == 1 && event.in_metadata_namespace && event.name == child) {
        return std::string();
      }
      break;
    case xml::EventKind::EndTag:
      --depth;
      if (capturing && depth == 1) {
        return std::string(text::trim_white_space(captured));
      }
      break;
    case xml::EventKind::Text:
      if (capturing) {
        captured += xml_text_to_string(event.text);
      }
      break;
    case xml::EventKind::Reference:
      if (capturing && event.name.starts_with('#')) {
        if (auto decoded = resolve_general_reference(event.name)) {
          captured += *decoded;
        }
      }
      break;
    default:
      break;
    }
  }
  return std::nullopt;
}

RenderOutcome render_permission_element(PermissionEventDocument& document,
                                        const domain::PermissionSubject& subject,
                                        const domain::PermissionGrant& merged) {
  const auto section = static_cast<PermissionSectionKind>(subject.index());
  const SectionRow& row = row_of(section);
  const std::string_view name = document.kind == domain::PermissionContainerKind::Profile
                                    ? row.profile_element
                                    : row.permission_set_element;
  const std::string key = format_permission_subject(subject);

  auto& segments = document.segments;
  // More than one element for the subject counts as none: which one to rewrite is unknowable.
  std::size_t found = 0;
  std::size_t matches = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].is_element && segments[i].section == section && segments[i].key == key) {
      found = i;
      ++matches;
    }
  }
  const bool exists = matches == 1;

  std::vector<Child> defaults;
  if (section == PermissionSectionKind::RecordType && exists) {
    for (const std::string_view child : {"default", "personAccountDefault"}) {
      if (auto value = permission_child_text(segments[found].events, child)) {
        defaults.emplace_back(child, std::move(*value));
      }
    }
    const bool hides = !std::get<domain::RecordTypeAccess>(merged).visible;
    const bool is_default =
        std::ranges::any_of(defaults, [](const Child& child) { return child.second != "false"; });
    if (hides && is_default) {
      return RenderOutcome::Refused;
    }
  }

  if (gives_no_access(merged)) {
    const bool rewritten =
        section == PermissionSectionKind::Tab || section == PermissionSectionKind::RecordType;
    if (!rewritten) {
      if (exists) {
        const std::size_t first =
            found > 0 && is_blank_text(segments[found - 1]) ? found - 1 : found;
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(first),
                       segments.begin() + static_cast<std::ptrdiff_t>(found) + 1);
      }
      return RenderOutcome::Done;
    }
    if (!exists) {
      return RenderOutcome::Done;
    }
  }

  std::vector<PermissionEvent> events = element_events(
      document, name, rendered_children(document, merged, key, section, std::move(defaults)));
  if (exists) {
    segments[found].events = std::move(events);
    segments[found].local_name = std::string(name);
    return RenderOutcome::Done;
  }
  bool line_break_first = true;
  const std::size_t at = insertion_index(document, name, section, line_break_first);
  std::vector<PermissionSegment> inserted;
  PermissionSegment element = element_segment(name, std::move(events), section, key);
  if (line_break_first) {
    inserted.push_back(line_break_segment(document));
    inserted.push_back(std::move(element));
  } else {
    inserted.push_back(std::move(element));
    inserted.push_back(line_break_segment(document));
  }
  segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(at),
                  std::make_move_iterator(inserted.begin()),
                  std::make_move_iterator(inserted.end()));
  return RenderOutcome::Done;
}

} // namespace quillmark::metadata
