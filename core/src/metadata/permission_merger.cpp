// The permission merge: the target read once into an event document, single permission elements
// rendered into it, and the events written back without any formatting of their own.
#include "metadata/permission_merger.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "metadata/byte_order_marks.h"
#include "metadata/document_conventions.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/event_writer.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::metadata {

namespace {

using domain::PermissionContainerKind;
using domain::PermissionGrant;
using domain::PermissionSubject;

PermissionMergeError failure(std::string message) {
  return {std::move(message)};
}

// Collects the text of the first few named children of one top-level element: trimmed, with
// character references decoded and other references and CDATA left out. A text written as one
// plain run stays a view of the target; only texts put together from several pieces are copied.
class ChildCapture {
 public:
  // At most three names; the slots keep the order given.
  void start(std::initializer_list<std::string_view> names) {
    count_ = 0;
    for (const std::string_view name : names) {
      slots_[count_++] = Slot{name, false, {}, {}};
    }
    capturing_ = nullptr;
    depth_ = 1;
  }

  // Events strictly inside the element.
  void add(const xml::Event& event) {
    switch (event.kind) {
    case xml::EventKind::StartTag:
      if (depth_ == 1 && capturing_ == nullptr && is_metadata_namespace(event)) {
        if (Slot* slot = open_slot(event.local_name)) {
          capturing_ = slot;
          pieces_ = 0;
          first_ = {};
          copied_ = false;
          buffer_.clear();
        }
      }
      ++depth_;
      break;
    case xml::EventKind::EmptyTag:
      if (depth_ == 1 && capturing_ == nullptr && is_metadata_namespace(event)) {
        if (Slot* slot = open_slot(event.local_name)) {
          slot->filled = true;
        }
      }
      break;
    case xml::EventKind::EndTag:
      --depth_;
      if (capturing_ != nullptr && depth_ == 1) {
        capturing_->filled = true;
        if (copied_) {
          capturing_->owned = std::string(text::trim_white_space(buffer_));
        } else {
          capturing_->view = text::trim_white_space(first_);
        }
        capturing_ = nullptr;
      }
      break;
    case xml::EventKind::Text:
      if (capturing_ != nullptr && text::validate_utf8(event.raw)) {
        if (!copied_ && pieces_ == 0) {
          first_ = event.raw;
        } else {
          copy();
          buffer_ += event.raw;
        }
        ++pieces_;
      }
      break;
    case xml::EventKind::Reference:
      if (capturing_ != nullptr && event.name.starts_with('#')) {
        copy();
        // A character reference that names no character is left out.
        static_cast<void>(xml::resolve_reference(event.name, buffer_));
      }
      break;
    default:
      break;
    }
  }

  // The slot's text, kept in the document when it had to be put together.
  std::optional<std::string_view> take(std::size_t slot, PermissionEventDocument& document) {
    Slot& taken = slots_[slot];
    if (!taken.filled) {
      return std::nullopt;
    }
    if (taken.owned) {
      return document.own(std::move(*taken.owned));
    }
    return taken.view;
  }

 private:
  struct Slot {
    std::string_view name;
    bool filled = false;
    std::string_view view;
    std::optional<std::string> owned;
  };

  // The slot of that name that has not been filled yet: the first such child counts.
  Slot* open_slot(std::string_view name) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (slots_[i].name == name && !slots_[i].filled) {
        return &slots_[i];
      }
    }
    return nullptr;
  }

  // From here on the text is gathered in the buffer.
  void copy() {
    if (!copied_) {
      buffer_.assign(first_);
      copied_ = true;
    }
  }

  std::array<Slot, 3> slots_;
  std::size_t count_ = 0;
  Slot* capturing_ = nullptr;
  std::size_t depth_ = 0;
  // The text of the child being read: its first plain run, or every piece in the buffer.
  std::size_t pieces_ = 0;
  std::string_view first_;
  bool copied_ = false;
  std::string buffer_;
};

// The text of a run of events as written back: the bytes as read, except end tags, which are
// written in their plain form. Only a run holding an end tag written otherwise is copied.
class WrittenText {
 public:
  WrittenText(std::string_view body, std::size_t begin)
      : body_(body), begin_(begin), copied_(begin) {}

  void add(const xml::Event& event) {
    // "</" name ">" is the plain form; anything longer has white space before the '>'.
    if (event.kind != xml::EventKind::EndTag || event.raw.size() == event.name.size() + 3) {
      return;
    }
    if (!copy_) {
      copy_.emplace();
    }
    copy_->append(body_.substr(copied_, event.begin - copied_));
    xml::append_end_tag(*copy_, event.name);
    copied_ = event.end;
  }

  // The run's text up to `end`, kept in the document when it had to be copied.
  std::string_view finish(std::size_t end, PermissionEventDocument& document) {
    if (!copy_) {
      return body_.substr(begin_, end - begin_);
    }
    copy_->append(body_.substr(copied_, end - copied_));
    return document.own(std::move(*copy_));
  }

 private:
  std::string_view body_;
  std::size_t begin_;
  std::size_t copied_;
  std::optional<std::string> copy_;
};

std::string document_indentation(const PermissionSegments& segments) {
  using Id = PermissionSegments::Id;
  for (Id before = segments.first(); before != PermissionSegments::kNone;
       before = segments.next(before)) {
    const Id id = segments.next(before);
    if (id == PermissionSegments::kNone) {
      break;
    }
    if (!segments[id].is_element || segments[before].is_element ||
        segments[before].kind != xml::EventKind::Text) {
      continue;
    }
    const std::string_view text = segments[before].text;
    const std::size_t feed = text.rfind('\n');
    if (feed != std::string_view::npos && text::trim_white_space(text).empty()) {
      return std::string(text.substr(feed + 1));
    }
  }
  return "    ";
}

// One pass of the tokenizer over the target. Segments are views of its text; only end tags
// written with inner white space make a copy of the element that holds them.
std::expected<PermissionEventDocument, PermissionMergeError>
read_event_document(const PermissionDocument& target) {
  const std::string_view body = skip_byte_order_marks(target.text);
  const std::string_view kind = permission_kind_name(target.key.kind);
  xml::PullReader reader(body);
  PermissionEventDocument document;
  document.kind = target.key.kind;
  enum class Place { BeforeRoot, InRoot, AfterRoot } place = Place::BeforeRoot;
  bool root_in_metadata_namespace = false;
  std::size_t depth = 0;
  // The top-level element being read, and the text it will be written back as.
  std::optional<WrittenText> element;
  ChildCapture capture;
  std::optional<WrittenText> tail;
  auto& segments = document.segments;
  // A permission element with the line break before it takes well over 64 bytes: a large
  // profile is read without growing the list again and again.
  segments.reserve(body.size() / 64 + 16);
  xml::Event event;
  while (reader.next_into(event)) {
    if (event.kind == xml::EventKind::Doctype) {
      return std::unexpected(
          failure(fmt::format("doctype is not allowed in {} '{}'", kind, target.key.full_name)));
    }
    if (place == Place::BeforeRoot) {
      if (event.kind == xml::EventKind::StartTag) {
        place = Place::InRoot;
        depth = 1;
        document.root_local_name = event.local_name;
        root_in_metadata_namespace = is_metadata_namespace(event);
        // Nothing before the root can be an end tag: the head is written as read.
        document.head = body.substr(0, event.end);
      }
      continue;
    }
    if (place == Place::AfterRoot) {
      tail->add(event);
      continue;
    }
    if (depth == 1) {
      if (event.kind == xml::EventKind::EndTag) {
        place = Place::AfterRoot;
        depth = 0;
        tail.emplace(body, event.begin);
        tail->add(event);
        continue;
      }
      PermissionSegment& segment = segments.append();
      segment.kind = event.kind;
      segment.text = event.raw;
      segment.is_element = event.is_element_start();
      if (!segment.is_element) {
        continue;
      }
      segment.local_name = event.local_name;
      segment.in_metadata_namespace = is_metadata_namespace(event);
      if (segment.in_metadata_namespace) {
        segment.section = permission_section_by_element(segment.local_name);
      }
      if (event.kind == xml::EventKind::StartTag) {
        depth = 2;
        element.emplace(body, event.begin);
        if (segment.section == nullptr) {
          // Nothing is read from unmodelled elements.
        } else if (segment.section->subject == PermissionSubjectKind::RECORD_TYPE) {
          capture.start({segment.section->key_child, "default", "personAccountDefault"});
        } else {
          capture.start({segment.section->key_child});
        }
      }
      continue;
    }
    PermissionSegment& segment = segments[segments.last()];
    element->add(event);
    if (segment.section != nullptr) {
      capture.add(event);
    }
    if (event.kind == xml::EventKind::StartTag) {
      ++depth;
    } else if (event.kind == xml::EventKind::EndTag && --depth == 1) {
      segment.text = element->finish(event.end, document);
      element.reset();
      if (segment.section != nullptr) {
        segment.key = capture.take(0, document);
        if (segment.section->subject == PermissionSubjectKind::RECORD_TYPE) {
          segment.default_flag = capture.take(1, document);
          segment.person_account_default = capture.take(2, document);
        }
      }
    }
  }
  if (const auto& error = reader.failure()) {
    return std::unexpected(
        failure(fmt::format("could not parse permission metadata: {}", error->description)));
  }
  if (place == Place::BeforeRoot) {
    return std::unexpected(failure("permission metadata has no root element"));
  }
  if (place == Place::InRoot) {
    return std::unexpected(failure("permission metadata root is not closed"));
  }
  document.tail = tail->finish(body.size(), document);
  if (!root_in_metadata_namespace || document.root_local_name != kind) {
    return std::unexpected(
        failure(fmt::format("Expected {} metadata for {} '{}'", kind, kind, target.key.full_name)));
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
  std::size_t size = document.head.size() + document.tail.size();
  const PermissionSegments& segments = document.segments;
  for (auto id = segments.first(); id != PermissionSegments::kNone; id = segments.next(id)) {
    size += segments[id].text.size();
  }
  std::string out;
  out.reserve(size);
  out.append(document.head);
  for (auto id = segments.first(); id != PermissionSegments::kNone; id = segments.next(id)) {
    out.append(segments[id].text);
  }
  out.append(document.tail);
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
