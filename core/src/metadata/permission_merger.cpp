// The permission merge: the target read once into an event document, single permission elements
// rendered into it, and the events written back without any formatting of their own.
#include "metadata/permission_merger.h"

#include <algorithm>

#include <fmt/format.h>

#include "metadata/byte_order_marks.h"
#include "metadata/document_conventions.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/event_writer.h"
#include "xml/pull_reader.h"

namespace quillmark::metadata {

namespace {

using domain::PermissionContainerKind;
using domain::PermissionGrant;
using domain::PermissionSubject;

std::string_view kind_text(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? "Profile" : "PermissionSet";
}

PermissionMergeError failure(std::string message) {
  return {std::move(message)};
}

PermissionEvent owned_event(const xml::Event& event) {
  PermissionEvent owned;
  owned.kind = event.kind;
  xml::append_event_text(owned.text, event);
  switch (event.kind) {
  case xml::EventKind::StartTag:
  case xml::EventKind::EmptyTag:
    owned.in_metadata_namespace = is_metadata_namespace(event);
    owned.name = text::decode_utf8_lossy(event.local_name);
    break;
  case xml::EventKind::EndTag:
    owned.name = text::decode_utf8_lossy(event.local_name);
    break;
  case xml::EventKind::Reference:
    owned.name = std::string(event.name);
    break;
  default:
    break;
  }
  return owned;
}

void finish_element(PermissionSegment& segment) {
  segment.local_name = segment.events.front().name;
  segment.in_metadata_namespace = segment.events.front().in_metadata_namespace;
  if (!segment.in_metadata_namespace) {
    return;
  }
  segment.section = permission_section_by_element(segment.local_name);
  if (segment.section) {
    segment.key = permission_child_text(segment.events, permission_key_child(*segment.section));
  }
}

std::string document_indentation(const std::vector<PermissionSegment>& segments) {
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const PermissionSegment& before = segments[i - 1];
    if (!segments[i].is_element || before.is_element || before.events.size() != 1 ||
        before.events.front().kind != xml::EventKind::Text) {
      continue;
    }
    const std::string& text = before.events.front().text;
    const std::size_t feed = text.rfind('\n');
    if (feed != std::string::npos && text::trim_white_space(text).empty()) {
      return text.substr(feed + 1);
    }
  }
  return "    ";
}

std::expected<PermissionEventDocument, PermissionMergeError>
read_event_document(const PermissionDocument& target) {
  const std::string_view body = skip_byte_order_marks(target.text);
  xml::PullReader reader(body);
  PermissionEventDocument document;
  document.kind = target.key.kind;
  enum class Place { BeforeRoot, InRoot, AfterRoot } place = Place::BeforeRoot;
  bool root_in_metadata_namespace = false;
  std::size_t depth = 0;
  while (true) {
    auto next = reader.next();
    if (!next) {
      return std::unexpected(failure(
          fmt::format("could not parse permission metadata: {}", next.error().description)));
    }
    if (!next->has_value()) {
      break;
    }
    const xml::Event& event = **next;
    if (event.kind == xml::EventKind::Doctype) {
      return std::unexpected(failure(fmt::format(
          "doctype is not allowed in {} '{}'", kind_text(target.key.kind), target.key.full_name)));
    }
    PermissionEvent owned = owned_event(event);
    if (place == Place::BeforeRoot) {
      if (event.kind == xml::EventKind::StartTag) {
        place = Place::InRoot;
        depth = 1;
        document.root_local_name = owned.name;
        root_in_metadata_namespace = owned.in_metadata_namespace;
      }
      document.head.push_back(std::move(owned));
      continue;
    }
    if (place == Place::AfterRoot) {
      document.tail.push_back(std::move(owned));
      continue;
    }
    auto& segments = document.segments;
    if (depth == 1) {
      if (event.kind == xml::EventKind::EndTag) {
        place = Place::AfterRoot;
        depth = 0;
        document.tail.push_back(std::move(owned));
        continue;
      }
      PermissionSegment segment;
      segment.is_element = event.is_element_start();
      segment.events.push_back(std::move(owned));
      segments.push_back(std::move(segment));
      if (event.kind == xml::EventKind::StartTag) {
        depth = 2;
      } else if (event.kind == xml::EventKind::EmptyTag) {
        finish_element(segments.back());
      }
      continue;
    }
    segments.back().events.push_back(std::move(owned));
    if (event.kind == xml::EventKind::StartTag) {
      ++depth;
    } else if (event.kind == xml::EventKind::EndTag && --depth == 1) {
      finish_element(segments.back());
    }
  }
  if (place == Place::BeforeRoot) {
    return std::unexpected(failure("permission metadata has no root element"));
  }
  if (place == Place::InRoot) {
    return std::unexpected(failure("permission metadata root is not closed"));
  }
  const std::string_view expected_root = kind_text(target.key.kind);
  if (!root_in_metadata_namespace || document.root_local_name != expected_root) {
    return std::unexpected(failure(fmt::format("Expected {} metadata for {} '{}'", expected_root,
                                               kind_text(target.key.kind), target.key.full_name)));
  }
  document.indentation = document_indentation(document.segments);
  return document;
}

template <typename Map>
PermissionGrant grant_or(const Map& grants, const PermissionSubject& subject,
                         PermissionGrant empty) {
  const auto found = grants.find(subject);
  return found == grants.end() ? empty : found->second;
}

PermissionGrant empty_grant(const PermissionSubject& subject) {
  switch (subject.index()) {
  case 0:
    return domain::FieldAccess{};
  case 1:
    return domain::ObjectAccess{};
  case 2:
  case 3:
    return domain::EnabledAccess{};
  case 4:
    return domain::TabAccess{};
  default:
    return domain::RecordTypeAccess{};
  }
}

} // namespace

std::expected<std::string, std::string>
serialize_permission_document(const PermissionEventDocument& document) {
  std::string out;
  const auto write = [&out](const std::vector<PermissionEvent>& events) {
    for (const PermissionEvent& event : events) {
      out += event.text;
    }
  };
  write(document.head);
  for (const PermissionSegment& segment : document.segments) {
    write(segment.events);
  }
  write(document.tail);
  if (auto valid = text::validate_utf8(out); !valid) {
    return std::unexpected(fmt::format("serialized permission metadata is not UTF-8: {}",
                                       text::describe_utf8_error(valid.error())));
  }
  return out;
}

std::expected<PermissionMergeOutcome, PermissionMergeError>
merge_permission_document(const PermissionDocument& source, const PermissionDocument& target,
                          const domain::FlsSelection& selection, domain::FlsMode mode) {
  if (mode == domain::FlsMode::NONE) {
    return std::unexpected(failure(std::string(kFlsModeTransfersNothing)));
  }
  if (source.key.kind != target.key.kind || source.key.full_name != target.key.full_name) {
    return std::unexpected(failure(std::string(kPermissionIdentityMismatch)));
  }
  auto document = read_event_document(target);
  if (!document) {
    return std::unexpected(std::move(document.error()));
  }
  PermissionMergeOutcome outcome;
  for (const auto& [key, definition] : selection.fields) {
    const PermissionSubject subject = domain::FieldSubject{key.object_api_name, key.field_api_name};
    if (definition.required) {
      outcome.required_field_subjects.insert(subject);
      continue;
    }
    domain::FieldAccess source_access;
    if (const auto found = source.grants.find(subject); found != source.grants.end()) {
      source_access = std::get<domain::FieldAccess>(found->second);
      // A formula field is computed: it can be read but never edited.
      source_access.editable = source_access.editable && !definition.formula;
      source_access.readable = source_access.readable || source_access.editable;
    }
    const PermissionGrant target_grant = grant_or(target.grants, subject, domain::FieldAccess{});
    const PermissionGrant merged = domain::merge_fls_grants(mode, source_access, target_grant);
    outcome.desired_grants.insert_or_assign(subject, merged);
    if (merged == target_grant) {
      outcome.no_change_subjects.insert(subject);
    } else {
      render_permission_element(*document, subject, merged);
    }
  }
  for (const PermissionSubject& subject : selection.other_subjects) {
    if (const auto found = source.unrecognised.find(subject); found != source.unrecognised.end()) {
      outcome.unrecognised_values.insert_or_assign(subject, found->second);
      continue;
    }
    if (const auto found = target.unrecognised.find(subject); found != target.unrecognised.end()) {
      outcome.unrecognised_values.insert_or_assign(subject, found->second);
      continue;
    }
    const PermissionGrant source_grant = grant_or(source.grants, subject, empty_grant(subject));
    const PermissionGrant target_grant = grant_or(target.grants, subject, empty_grant(subject));
    const PermissionGrant merged = domain::merge_fls_grants(mode, source_grant, target_grant);
    if (merged == target_grant) {
      outcome.desired_grants.insert_or_assign(subject, merged);
      outcome.no_change_subjects.insert(subject);
    } else if (render_permission_element(*document, subject, merged) == RenderOutcome::Done) {
      outcome.desired_grants.insert_or_assign(subject, merged);
    } else {
      outcome.unrecognised_values.insert_or_assign(subject, std::nullopt);
    }
  }
  const bool all_unchanged = std::ranges::all_of(outcome.desired_grants, [&](const auto& entry) {
    return outcome.no_change_subjects.contains(entry.first);
  });
  if (all_unchanged) {
    return outcome;
  }
  auto text = serialize_permission_document(*document);
  if (!text) {
    return std::unexpected(failure(std::move(text.error())));
  }
  outcome.merged_document = MergedPermissionDocument{target.key.full_name, target.key.kind,
                                                     std::move(*text), outcome.desired_grants};
  return outcome;
}

} // namespace quillmark::metadata
