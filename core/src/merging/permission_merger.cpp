// The permission merge: the target read once into an event document, single permission elements
// rendered into it, and the events written back without any formatting of their own.
#include "merging/permission_merger.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "merging/metadata_edits.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/event_writer.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::merging {

namespace {

using domain::PermissionContainerKind;
using domain::PermissionGrant;
using domain::PermissionSubject;

PermissionMergeError failure(std::string message) {
  return {std::move(message)};
}

// Eight bytes at a time: metadata is nearly always ASCII, for which the byte-by-byte UTF-8
// check is a slow way to the same answer.
bool is_ascii(std::string_view text) {
  const char* bytes = text.data();
  std::size_t left = text.size();
  std::uint64_t seen = 0;
  for (; left >= 8; bytes += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    seen |= word;
  }
  for (; left > 0; ++bytes, --left) {
    seen |= static_cast<unsigned char>(*bytes);
  }
  return (seen & 0x8080808080808080ULL) == 0;
}

bool is_utf8(std::string_view text) {
  return is_ascii(text) || text::validate_utf8(text).has_value();
}

} // namespace

// Parts of the event document reader's state: out of the anonymous namespace, since a member
// of a class with external linkage must not have a type that is local to this file.
namespace permission_merger_detail {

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
      if (depth_ == 1 && capturing_ == nullptr && documents::is_metadata_namespace(event)) {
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
      if (depth_ == 1 && capturing_ == nullptr && documents::is_metadata_namespace(event)) {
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
      if (capturing_ != nullptr && is_utf8(event.raw)) {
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
  // `body` is the text the events' offsets count in.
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

} // namespace permission_merger_detail

namespace {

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

std::optional<PermissionMergeError> refuse_merge(const documents::PermissionDocument& source,
                                                 const documents::PermissionDocument& target,
                                                 domain::FlsMode mode) {
  if (mode == domain::FlsMode::NONE) {
    return failure(std::string(kFlsModeTransfersNothing));
  }
  if (source.key.kind != target.key.kind || source.key.full_name != target.key.full_name) {
    return failure(std::string(kPermissionIdentityMismatch));
  }
  return std::nullopt;
}

} // namespace

// Segments are views of the target's text; only end tags written with inner white space make
// a copy of the element that holds them.
struct PermissionEventDocumentReader::State {
  State(std::string_view document_text, std::size_t document_begin,
        const documents::PermissionComponentKey& container)
      : text(document_text), body_begin(document_begin), key(container) {
    document.kind = key.kind;
    // A permission element with the line break before it takes well over 64 bytes: a large
    // profile is read without growing the list again and again.
    document.segments.reserve((text.size() - body_begin) / 64 + 16);
  }

  bool add(const xml::Event& event);
  bool add_inside_element(const xml::Event& event);

  std::string_view text;
  std::size_t body_begin;
  const documents::PermissionComponentKey& key;
  PermissionEventDocument document;
  enum class Place { BeforeRoot, InRoot, AfterRoot } place = Place::BeforeRoot;
  bool root_in_metadata_namespace = false;
  std::size_t depth = 0;
  // The top-level element being read, and the text it will be written back as.
  std::optional<permission_merger_detail::WrittenText> element;
  permission_merger_detail::ChildCapture capture;
  std::optional<permission_merger_detail::WrittenText> tail;
  std::optional<PermissionMergeError> failure;
};

bool PermissionEventDocumentReader::State::add(const xml::Event& event) {
  if (event.kind == xml::EventKind::Doctype) {
    failure =
        PermissionMergeError{fmt::format("doctype is not allowed in {} '{}'",
                                         documents::permission_kind_name(key.kind), key.full_name)};
    return false;
  }
  switch (place) {
  case Place::BeforeRoot:
    if (event.kind == xml::EventKind::StartTag) {
      place = Place::InRoot;
      depth = 1;
      document.root_local_name = event.local_name;
      root_in_metadata_namespace = documents::is_metadata_namespace(event);
      if (root_in_metadata_namespace) {
        // Rendered elements carry no declarations of their own: the root's bindings decide
        // whether a re-read finds them.
        document.element_prefix = root_child_prefix(event);
      }
      // Nothing before the root can be an end tag: the head is written as read.
      document.head = text.substr(body_begin, event.end - body_begin);
    }
    return true;
  case Place::AfterRoot:
    tail->add(event);
    return true;
  case Place::InRoot:
    break;
  }
  if (depth != 1) {
    return add_inside_element(event);
  }
  if (event.kind == xml::EventKind::EndTag) {
    place = Place::AfterRoot;
    depth = 0;
    tail.emplace(text, event.begin);
    tail->add(event);
    return true;
  }
  PermissionSegment& segment = document.segments.append();
  segment.kind = event.kind;
  segment.text = event.raw;
  segment.is_element = event.is_element_start();
  if (!segment.is_element) {
    return true;
  }
  segment.local_name = event.local_name;
  segment.in_metadata_namespace = documents::is_metadata_namespace(event);
  if (segment.in_metadata_namespace) {
    segment.section = documents::permission_section_by_element(segment.local_name);
  }
  if (event.kind == xml::EventKind::StartTag) {
    depth = 2;
    element.emplace(text, event.begin);
    if (segment.section == nullptr) {
      // Nothing is read from unmodelled elements.
    } else if (segment.section->subject == documents::PermissionSubjectKind::RECORD_TYPE) {
      capture.start({segment.section->key_child, "default", "personAccountDefault"});
    } else {
      capture.start({segment.section->key_child});
    }
  }
  return true;
}

bool PermissionEventDocumentReader::State::add_inside_element(const xml::Event& event) {
  PermissionSegments& segments = document.segments;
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
      if (segment.section->subject == documents::PermissionSubjectKind::RECORD_TYPE) {
        segment.default_flag = capture.take(1, document);
        segment.person_account_default = capture.take(2, document);
      }
    }
  }
  return true;
}

PermissionEventDocumentReader::PermissionEventDocumentReader(
    std::string_view text, std::size_t body_begin, const documents::PermissionComponentKey& key)
    : state_(std::make_unique<State>(text, body_begin, key)) {}

PermissionEventDocumentReader::~PermissionEventDocumentReader() = default;

bool PermissionEventDocumentReader::add(const xml::Event& event) {
  return !state_->failure && state_->add(event);
}

std::expected<PermissionEventDocument, PermissionMergeError>
PermissionEventDocumentReader::finish(const xml::PullReader& reader) {
  State& state = *state_;
  if (state.failure) {
    return std::unexpected(std::move(*state.failure));
  }
  if (const auto& error = reader.failure()) {
    return std::unexpected(
        failure(fmt::format("could not parse permission metadata: {}", error->description)));
  }
  if (state.place == State::Place::BeforeRoot) {
    return std::unexpected(failure("permission metadata has no root element"));
  }
  if (state.place == State::Place::InRoot) {
    return std::unexpected(failure("permission metadata root is not closed"));
  }
  PermissionEventDocument& document = state.document;
  document.tail = state.tail->finish(state.text.size(), document);
  const std::string_view kind = documents::permission_kind_name(state.key.kind);
  if (!state.root_in_metadata_namespace || document.root_local_name != kind) {
    return std::unexpected(
        failure(fmt::format("Expected {} metadata for {} '{}'", kind, kind, state.key.full_name)));
  }
  document.indentation = document_indentation(document.segments);
  return std::move(document);
}

namespace {

// One pass of the tokenizer over the target's text after its byte-order marks.
std::expected<PermissionEventDocument, PermissionMergeError>
read_event_document(const documents::PermissionDocument& target) {
  const std::string_view body = documents::skip_byte_order_marks(target.text);
  PermissionEventDocumentReader events(body, 0, target.key);
  xml::PullReader reader(body);
  xml::Event event;
  while (reader.next_into(event) && events.add(event)) {
  }
  return events.finish(reader);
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
  if (is_ascii(out)) {
    return out;
  }
  if (auto valid = text::validate_utf8(out); !valid) {
    return std::unexpected(fmt::format("serialized permission metadata is not UTF-8: {}",
                                       text::describe_utf8_error(valid.error())));
  }
  return out;
}

std::expected<PermissionMergeOutcome, PermissionMergeError>
merge_permission_document(const documents::PermissionDocument& source,
                          const documents::PermissionDocument& target,
                          const domain::FlsSelection& selection, domain::FlsMode mode) {
  // Both checks come before the target is read.
  if (auto refused = refuse_merge(source, target, mode)) {
    return std::unexpected(std::move(*refused));
  }
  return merge_permission_document(source, target, read_event_document(target), selection, mode);
}

std::expected<PermissionMergeOutcome, PermissionMergeError>
merge_permission_document(const documents::PermissionDocument& source,
                          const documents::PermissionDocument& target,
                          std::expected<PermissionEventDocument, PermissionMergeError> document,
                          const domain::FlsSelection& selection, domain::FlsMode mode) {
  if (auto refused = refuse_merge(source, target, mode)) {
    return std::unexpected(std::move(*refused));
  }
  if (!document) {
    return std::unexpected(std::move(document.error()));
  }
  std::vector<PermissionSubject> selected;
  selected.reserve(selection.fields.size() + selection.other_subjects.size());
  for (const auto& [key, definition] : selection.fields) {
    selected.emplace_back(domain::FieldSubject{key.object_api_name, key.field_api_name});
  }
  selected.insert(selected.end(), selection.other_subjects.begin(), selection.other_subjects.end());
  const auto render = [&](const PermissionSubject& subject, const PermissionGrant& merged) {
    // Only the selected subjects are ever rendered, so only their elements need finding.
    if (!document->index) {
      index_permission_elements(*document, selected);
    }
    return render_permission_element(*document, subject, merged);
  };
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
      render(subject, merged);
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
    } else if (render(subject, merged) == RenderOutcome::Done) {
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

} // namespace quillmark::merging
