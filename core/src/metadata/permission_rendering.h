// A permission set or profile as an owned list of events, and the rendering of one subject's
// permission element into it: replaced, inserted, removed or rewritten to no access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"
#include "xml/event.h"

namespace quillmark::metadata {

// The six sections that hold one subject per element, in subject-kind order.
enum class PermissionSectionKind { Field, Object, ApexClass, ApexPage, Tab, RecordType };

// One event in its textual form, owned so that a rendered element can stand beside read ones.
struct PermissionEvent {
  xml::EventKind kind = xml::EventKind::Text;
  std::string text;
  // Start, empty and end tags: the local name; references: the name between '&' and ';'.
  std::string name;
  // Start and empty tags bound to the Metadata API namespace.
  bool in_metadata_namespace = false;
};

// A top-level element of the root, or one event that stands directly inside the root.
struct PermissionSegment {
  bool is_element = false;
  std::string local_name;
  std::vector<PermissionEvent> events;
  bool in_metadata_namespace = false;
  std::optional<PermissionSectionKind> section;
  // The trimmed text of the element's key child.
  std::optional<std::string> key;
};

struct PermissionEventDocument {
  // Through the root start tag.
  std::vector<PermissionEvent> head;
  std::vector<PermissionSegment> segments;
  // From the root end tag on.
  std::vector<PermissionEvent> tail;
  std::string indentation;
  std::string root_local_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
};

enum class RenderOutcome { Done, Refused };

// `fieldPermissions`, `objectPermissions`, `classAccesses`, `pageAccesses`,
// `recordTypeVisibilities`, and `tabSettings` and `tabVisibilities` both for tabs.
std::optional<PermissionSectionKind> permission_section_by_element(std::string_view name);

// The name of the child that holds a section element's subject.
std::string_view permission_key_child(PermissionSectionKind section);

// The trimmed text of the first child of that local name directly inside the element, bound to
// the Metadata API namespace: its text with character references decoded, other references and
// CDATA left out. None when there is no such child.
std::optional<std::string> permission_child_text(const std::vector<PermissionEvent>& element,
                                                 std::string_view child);

// Brings the subject's element in line with the merged grant. Refused (nothing changed) only for
// a default record type that the grant would hide.
RenderOutcome render_permission_element(PermissionEventDocument& document,
                                        const domain::PermissionSubject& subject,
                                        const domain::PermissionGrant& merged);

} // namespace quillmark::metadata
