// A permission set or profile as a list of top-level segments over its text, and the rendering
// of one subject's permission element into it: replaced, inserted, removed or rewritten to no
// access.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"
#include "metadata/permission_models.h"
#include "xml/event.h"

namespace quillmark::metadata {

// A top-level element of the root, or one event that stands directly inside the root.
struct PermissionSegment {
  bool is_element = false;
  // The kind of a single event; an element's first event.
  xml::EventKind kind = xml::EventKind::Text;
  // The segment as it is written out: a view of the target text, or of text the document owns.
  std::string_view text;
  // Elements: the local name as written.
  std::string_view local_name;
  bool in_metadata_namespace = false;
  const PermissionSection* section = nullptr;
  // The trimmed text of the element's key child.
  std::optional<std::string_view> key;
  // Record type elements: the trimmed text of their `default` and `personAccountDefault`
  // children, which a rewrite keeps.
  std::optional<std::string_view> default_flag;
  std::optional<std::string_view> person_account_default;
};

// The target read once: views into its text, so that nothing but the rewritten elements is
// copied before the result is written.
struct PermissionEventDocument {
  PermissionEventDocument() = default;
  // The views point into `owned`, which a copy would not carry along.
  PermissionEventDocument(const PermissionEventDocument&) = delete;
  PermissionEventDocument& operator=(const PermissionEventDocument&) = delete;
  PermissionEventDocument(PermissionEventDocument&&) = default;
  PermissionEventDocument& operator=(PermissionEventDocument&&) = default;

  // Through the root start tag.
  std::string_view head;
  std::vector<PermissionSegment> segments;
  // From the root end tag on.
  std::string_view tail;
  std::string indentation;
  std::string_view root_local_name;
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  // Text that the views hold besides the target's: rendered elements and end tags written in
  // their plain form. A deque never moves what it holds.
  std::deque<std::string> owned;

  std::string_view own(std::string text) { return owned.emplace_back(std::move(text)); }
};

enum class RenderOutcome { Done, Refused };

// Brings the subject's element in line with the merged grant. Refused (nothing changed) only for
// a default record type that the grant would hide.
RenderOutcome render_permission_element(PermissionEventDocument& document,
                                        const domain::PermissionSubject& subject,
                                        const domain::PermissionGrant& merged);

} // namespace quillmark::metadata
