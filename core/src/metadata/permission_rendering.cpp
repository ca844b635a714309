// Renders one subject's permission element into a permission set or profile event document.
#include "metadata/permission_rendering.h"

#include <algorithm>
#include <array>
#include <span>
#include <variant>

#include "text/white_space.h"
#include "xml/escape.h"
#include "xml/event_writer.h"

namespace quillmark::metadata {

namespace {

// The order of a permission set's top-level elements. insertion_index places a new element before
// the first existing one listed later here.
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

// The same order for profiles.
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

std::string_view bool_text(bool value) {
  return value ? "true" : "false";
}

using Child = std::pair<std::string_view, std::string>;

// True when the access equals a value-initialised access of its own type, such as a FieldAccess
// with neither flag set.
bool gives_no_access(const domain::PermissionGrant& grant) {
  return std::visit([](const auto& access) { return access == std::decay_t<decltype(access)>{}; },
                    grant);
}

// Children come in a fixed order for each access type. Record types put the kept default flags
// ahead of recordType and visible.
std::vector<Child> rendered_children(const PermissionEventDocument& document,
                                     const domain::PermissionGrant& merged, std::string key,
                                     const PermissionSection& section,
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
    children = {{section.key_child, key}, {"enabled", std::string(bool_text(enabled->enabled))}};
  } else if (const auto* tab = std::get_if<TabAccess>(&merged)) {
    children = {{"tab", key},
                {"visibility", std::string(tab_visibility_word(document.kind, tab->visibility))}};
  } else {
    // This last branch takes the grant to be a RecordTypeAccess; std::get throws
    // bad_variant_access for any other alternative.
    children = std::move(record_type_defaults);
    children.emplace_back("recordType", key);
    children.emplace_back("visible",
                          std::string(bool_text(std::get<RecordTypeAccess>(merged).visible)));
  }
  return children;
}

// The element with one child a line, indented one step deeper than the document's elements.
std::string element_text(const PermissionEventDocument& document, std::string_view name,
                         const std::vector<Child>& children) {
  // The start tag gets no indentation of its own, because the line-break segment placed before it
  // supplies that. With an indentation of four spaces, children sit at eight.
  std::string text;
  xml::append_start_tag(text, name);
  for (const auto& [child, value] : children) {
    text += '\n';
    text += document.indentation;
    text += "    ";
    xml::append_start_tag(text, child);
    xml::append_escaped_xml_text(text, value);
    xml::append_end_tag(text, child);
  }
  text += '\n';
  text += document.indentation;
  xml::append_end_tag(text, name);
  return text;
}

PermissionSegment line_break_segment(PermissionEventDocument& document) {
  PermissionSegment segment;
  // The text is passed through document.own, and the segment keeps the view it returns.
  segment.text = document.own("\n" + document.indentation);
  return segment;
}

// Matches text segments holding only white space, such as the indentation before an element.
bool is_blank_text(const PermissionSegment& segment) {
  return !segment.is_element && segment.kind == xml::EventKind::Text &&
         text::trim_white_space(segment.text).empty();
}

std::span<const std::string_view> element_order(const PermissionEventDocument& document) {
  // Any other root yields an empty order, so a new element goes after the last existing element.
  if (document.root_local_name == "PermissionSet") {
    return kPermissionSetElementOrder;
  }
  if (document.root_local_name == "Profile") {
    return kProfileElementOrder;
  }
  return {};
}

std::size_t insertion_index(const PermissionEventDocument& document, std::string_view name,
                            const PermissionSection& section, bool& line_break_first) {
  const auto& segments = document.segments;
  // First rule: place the element after the last element of the same section, keeping like entries
  // together. The break goes first, separating the new element from the one before it.
  for (std::size_t i = segments.size(); i-- > 0;) {
    if (segments[i].is_element && segments[i].section == &section) {
      line_break_first = true;
      return i + 1;
    }
  }
  const auto order = element_order(document);
  const auto own = std::ranges::find(order, name);
  if (own != order.end()) {
    // Second rule: place the element before the first namespaced element that the order puts
    // later, such as a new classAccesses ahead of an existing fieldPermissions. The element goes
    // first and the break after it, so the white space already in front of that later element now
    // indents the new one.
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
  // Third rule: place the element after the last element of any kind, or at 0 when the document
  // has none.
  line_break_first = true;
  for (std::size_t i = segments.size(); i-- > 0;) {
    if (segments[i].is_element) {
      return i + 1;
    }
  }
  return 0;
}

} // namespace

RenderOutcome render_permission_element(PermissionEventDocument& document,
                                        const domain::PermissionSubject& subject,
                                        const domain::PermissionGrant& merged) {
  const PermissionSection& section = permission_section_of(permission_subject_kind(subject));
  const std::string_view name = section.element_for(document.kind);
  const std::string key = format_permission_subject(subject);
  const bool is_record_type = section.subject == PermissionSubjectKind::RECORD_TYPE;

  auto& segments = document.segments;
  // More than one element for the subject counts as none: which one to rewrite is unknowable.
  std::size_t found = 0;
  std::size_t matches = 0;
  // Remembers the last match and counts all of them.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].is_element && segments[i].section == &section && segments[i].key == key) {
      found = i;
      ++matches;
    }
  }
  const bool exists = matches == 1;

  std::vector<Child> defaults;
  // Existing default and personAccountDefault flags are carried into the rewritten element.
  if (is_record_type && exists) {
    if (segments[found].default_flag) {
      defaults.emplace_back("default", std::string(*segments[found].default_flag));
    }
    if (segments[found].person_account_default) {
      defaults.emplace_back("personAccountDefault",
                            std::string(*segments[found].person_account_default));
    }
    const bool hides = !std::get<domain::RecordTypeAccess>(merged).visible;
    // Any flag text other than "false" marks the record type as a default. Hiding such a record
    // type, for example default "true" with visible false, is refused.
    const bool is_default =
        std::ranges::any_of(defaults, [](const Child& child) { return child.second != "false"; });
    if (hides && is_default) {
      return RenderOutcome::Refused;
    }
  }

  if (gives_no_access(merged)) {
    // Record types and tabs with no access are still written, as visible false or a not-available
    // visibility. Other subjects lose their element instead.
    const bool rewritten = is_record_type || section.subject == PermissionSubjectKind::TAB;
    if (!rewritten) {
      if (exists) {
        // The blank text before the element is removed with it, so no empty line is left behind.
        const std::size_t first =
            found > 0 && is_blank_text(segments[found - 1]) ? found - 1 : found;
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(first),
                       segments.begin() + static_cast<std::ptrdiff_t>(found) + 1);
      }
      return RenderOutcome::Done;
    }
    // A record type or tab that has no element and gains no access gets none.
    if (!exists) {
      return RenderOutcome::Done;
    }
  }

  const std::string_view text = document.own(element_text(
      document, name, rendered_children(document, merged, key, section, std::move(defaults))));
  // A single existing element is rewritten in place, keeping its position and the white space
  // around it.
  if (exists) {
    segments[found].text = text;
    segments[found].local_name = name;
    return RenderOutcome::Done;
  }
  // Otherwise a new element is inserted, including when several elements match.
  bool line_break_first = true;
  const std::size_t at = insertion_index(document, name, section, line_break_first);
  PermissionSegment element;
  element.is_element = true;
  element.kind = xml::EventKind::StartTag;
  element.text = text;
  element.local_name = name;
  element.in_metadata_namespace = true;
  element.section = &section;
  element.key = document.own(key);
  std::array<PermissionSegment, 2> inserted{line_break_segment(document), std::move(element)};
  if (!line_break_first) {
    std::swap(inserted[0], inserted[1]);
  }
  segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(at),
                  std::make_move_iterator(inserted.begin()),
                  std::make_move_iterator(inserted.end()));
  return RenderOutcome::Done;
}

} // namespace quillmark::metadata
