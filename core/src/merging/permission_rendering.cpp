// Renders one subject's permission element into a permission set or profile event document.
#include "merging/permission_rendering.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <variant>

#include "text/white_space.h"
#include "xml/escape.h"
#include "xml/event_writer.h"

namespace quillmark::merging {

namespace {

// Top-level element names of a permission set, in alphabetical order; `insertion_point` places the
// first element of a section before the first written element whose name comes later here, and it
// passes over names not listed.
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

// The same order for a profile, chosen by `element_order` when the root's local name is "Profile".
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

// True when the grant's active alternative equals a value-initialised object of its own type. What
// counts as no access is therefore whatever that type's default members are.
bool gives_no_access(const domain::PermissionGrant& grant) {
  return std::visit([](const auto& access) { return access == std::decay_t<decltype(access)>{}; },
                    grant);
}

// The children of the element in written order. For a FieldAccess on "Account.Name" the list is
// editable, field = "Account.Name", readable. Record types start from `record_type_defaults`, so
// the existing default flags come first and survive the rewrite.
std::vector<Child> rendered_children(const PermissionEventDocument& document,
                                     const domain::PermissionGrant& merged, std::string key,
                                     const documents::PermissionSection& section,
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
    // The key child's name comes from the section, so this one branch serves every section whose
    // grant is a single enabled flag.
    children = {{section.key_child, key}, {"enabled", std::string(bool_text(enabled->enabled))}};
  } else if (const auto* tab = std::get_if<TabAccess>(&merged)) {
    // The visibility word depends on the container kind, so the same TabAccess may be written
    // differently in a profile and in a permission set.
    children = {{"tab", key},
                {"visibility",
                 std::string(documents::tab_visibility_word(document.kind, tab->visibility))}};
  } else {
    // Every other alternative reaching here must be a RecordTypeAccess, because `std::get` below
    // throws for anything else.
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
  // Each name gets the document's element prefix, so a root that binds the metadata namespace to a
  // prefix still receives metadata elements.
  const auto qualified = [&](std::string_view local) {
    return document.element_prefix + std::string(local);
  };
  // The result has no leading line break. With indentation "    " and no prefix, a field grant
  // gives "<fieldPermissions>\n        <editable>true</editable>…\n    </fieldPermissions>", and
  // the separate line-break segment supplies the "\n    " before it.
  std::string text;
  xml::append_start_tag(text, qualified(name));
  for (const auto& [child, value] : children) {
    text += '\n';
    text += document.indentation;
    text += "    ";
    xml::append_start_tag(text, qualified(child));
    xml::append_escaped_xml_text(text, value);
    xml::append_end_tag(text, qualified(child));
  }
  text += '\n';
  text += document.indentation;
  xml::append_end_tag(text, qualified(name));
  return text;
}

// The break is owned by the document so the segment's view outlives this call. Being a blank Text
// segment, `erase_element` removes it along with the element it precedes.
PermissionSegment line_break_segment(PermissionEventDocument& document) {
  PermissionSegment segment;
  segment.text = document.own("\n" + document.indentation);
  return segment;
}

// Only plain white-space text counts as blank; comments, CDATA and elements are never treated as
// separators.
bool is_blank_text(const PermissionSegment& segment) {
  return !segment.is_element && segment.kind == xml::EventKind::Text &&
         text::trim_white_space(segment.text).empty();
}

// Any other root gives an empty order, so `insertion_point` falls straight back to placing after
// the last element.
std::span<const std::string_view> element_order(const PermissionEventDocument& document) {
  if (document.root_local_name == "PermissionSet") {
    return kPermissionSetElementOrder;
  }
  if (document.root_local_name == "Profile") {
    return kProfileElementOrder;
  }
  return {};
}

using Id = PermissionSegments::Id;
constexpr Id kNone = PermissionSegments::kNone;

// The subject kind's value indexes the six-slot `last_of_section` array, so every kind must be
// below 6.
std::size_t section_slot(const documents::PermissionSection& section) {
  return static_cast<std::size_t>(section.subject);
}

documents::PermissionKeyTable::Key element_key(const documents::PermissionSection& section,
                                               std::string_view key) {
  return documents::PermissionKeyTable::key(section.subject, key);
}

// Indexes every element, or with `subjects` the elements of those subjects alone.
PermissionElementIndex& build_element_index(PermissionEventDocument& document,
                                            const documents::PermissionKeyTable* subjects) {
  // `emplace` replaces any index built earlier. The loop walks segments in written order, so the
  // last id stored per section is the last written.
  PermissionElementIndex& index = document.index.emplace();
  index.last_of_section.fill(kNone);
  const PermissionSegments& segments = document.segments;
  for (Id id = segments.first(); id != kNone; id = segments.next(id)) {
    const PermissionSegment& segment = segments[id];
    if (!segment.is_element || segment.section == nullptr) {
      continue;
    }
    // Section positions are tracked for every element, even ones the subject filter leaves out, so
    // insertion points stay right with a filtered index.
    index.last_of_section[section_slot(*segment.section)] = id;
    if (!segment.key) {
      continue;
    }
    const documents::PermissionKeyTable::Key key = element_key(*segment.section, *segment.key);
    if (subjects == nullptr || subjects->find(key) != documents::PermissionKeyTable::kNoValue) {
      Id& element = index.by_key[key];
      // A key seen twice turns into kAmbiguous and stays so. For example, two `fieldPermissions`
      // for one field give id, then kAmbiguous, and a third leaves kAmbiguous.
      element = element == kNone ? id : PermissionElementIndex::kAmbiguous;
    }
  }
  return index;
}

PermissionElementIndex& element_index(PermissionEventDocument& document) {
  // The index is built lazily. If `index_permission_elements` built it already, a subject left out
  // of that filter finds no entry and reads as having no element.
  return document.index ? *document.index : build_element_index(document, nullptr);
}

// Where a new element of `section` goes: after the section's last element; with none, before
// the first element that the container's order puts after it; else after the last element.
// Answers the segment to insert before (kNone: at the end) and whether the line break comes
// first.
Id insertion_point(const PermissionEventDocument& document, const PermissionElementIndex& index,
                   std::string_view name, const documents::PermissionSection& section,
                   bool& line_break_first) {
  const PermissionSegments& segments = document.segments;
  line_break_first = true;
  // First case: the section already has an element, so the new one follows the last of them, after
  // a line break.
  if (const Id last = index.last_of_section[section_slot(section)]; last != kNone) {
    return segments.next(last);
  }
  const auto order = element_order(document);
  const auto own = std::ranges::find(order, name);
  if (own != order.end()) {
    // Second case: insert before the first metadata element ranked later. Adding the first
    // `fieldPermissions` to a set holding `classAccesses` then `objectPermissions` skips
    // classAccesses (rank 1 < 7) and stops at objectPermissions (rank 12). The break then goes
    // after the new element, since white space already precedes the found one.
    for (Id id = segments.first(); id != kNone; id = segments.next(id)) {
      const PermissionSegment& segment = segments[id];
      if (!segment.is_element || !segment.in_metadata_namespace) {
        continue;
      }
      const auto other = std::ranges::find(order, segment.local_name);
      if (other != order.end() && other > own) {
        line_break_first = false;
        return id;
      }
    }
  }
  // Last case: after the last element of any kind. A document with no elements takes it before its
  // first segment, which for an empty list is kNone, meaning the end.
  for (Id id = segments.last(); id != kNone; id = segments.previous(id)) {
    if (segments[id].is_element) {
      return segments.next(id);
    }
  }
  return segments.first();
}

void erase_element(PermissionEventDocument& document, PermissionElementIndex& index, Id found,
                   std::string_view key) {
  PermissionSegments& segments = document.segments;
  const documents::PermissionSection* section = segments[found].section;
  // When the erased element was its section's last, the previous element with the same section
  // becomes last, or kNone if there is none.
  if (Id& last = index.last_of_section[section_slot(*section)]; last == found) {
    Id before = segments.previous(found);
    while (before != kNone &&
           !(segments[before].is_element && segments[before].section == section)) {
      before = segments.previous(before);
    }
    last = before;
  }
  // Marking the key absent lets a later render of the same subject insert a fresh element instead
  // of touching an unlinked segment.
  index.by_key[element_key(*section, key)] = kNone;
  const Id blank = segments.previous(found);
  // The blank text just before the element is its line break. Dropping it with the element avoids
  // leaving an empty line, and only that one segment is checked.
  if (blank != kNone && is_blank_text(segments[blank])) {
    segments.erase(blank);
  }
  segments.erase(found);
}

} // namespace

void PermissionSegments::reserve(std::size_t count) {
  items_.reserve(count);
  links_.reserve(count);
}

Id PermissionSegments::add(PermissionSegment segment) {
  // kNone is the end sentinel, so no id may reach it; ids count from 0 by position in `items_`.
  if (items_.size() >= kNone) {
    throw std::length_error("too many permission segments");
  }
  items_.push_back(std::move(segment));
  links_.emplace_back();
  return static_cast<Id>(items_.size() - 1);
}

// The reference points into `items_` and is invalidated by the next add, which may reallocate the
// vector.
PermissionSegment& PermissionSegments::append() {
  return items_[insert_before(kNone, {})];
}

// Example: with A(0)→B(1), `insert_before(1, C)` gives C id 2 with links {0, 1}, sets A's next to
// 2 and B's previous to 2. With `at` kNone, `last_` plays B's role.
Id PermissionSegments::insert_before(Id at, PermissionSegment segment) {
  const Id id = add(std::move(segment));
  const Id before = at == kNone ? last_ : links_[at].previous;
  links_[id] = {before, at};
  (before == kNone ? first_ : links_[before].next) = id;
  (at == kNone ? last_ : links_[at].previous) = id;
  return id;
}

// Only the links change. The slot stays in `items_`, so other ids stay valid, and its links are
// reset to kNone.
void PermissionSegments::erase(Id id) {
  const Links links = links_[id];
  (links.previous == kNone ? first_ : links_[links.previous].next) = links.next;
  (links.next == kNone ? last_ : links_[links.next].previous) = links.previous;
  links_[id] = {};
}

void index_permission_elements(PermissionEventDocument& document,
                               std::span<const domain::PermissionSubject> subjects) {
  std::deque<std::string> names;
  documents::PermissionKeyTable keys;
  keys.reserve(subjects.size());
  // The value 0 only marks membership, since the index build asks only whether a key is found. The
  // formatted names stay in `names`, whose entries do not move as it grows, while the index is
  // built.
  for (const domain::PermissionSubject& subject : subjects) {
    keys[documents::PermissionKeyTable::key(
        documents::permission_subject_kind(subject),
        names.emplace_back(documents::format_permission_subject(subject)))] = 0;
  }
  build_element_index(document, &keys);
}

RenderOutcome render_permission_element(PermissionEventDocument& document,
                                        const domain::PermissionSubject& subject,
                                        const domain::PermissionGrant& merged) {
  const documents::PermissionSection& section =
      documents::permission_section_of(documents::permission_subject_kind(subject));
  const std::string_view name = section.element_for(document.kind);
  const std::string key = documents::format_permission_subject(subject);
  const bool is_record_type = section.subject == documents::PermissionSubjectKind::RECORD_TYPE;

  PermissionSegments& segments = document.segments;
  PermissionElementIndex& index = element_index(document);
  const Id indexed = index.by_key.find(element_key(section, key));
  // An ambiguous subject is treated as absent, so it gets a new element inserted and its key stays
  // ambiguous.
  const bool exists = indexed != kNone && indexed != PermissionElementIndex::kAmbiguous;
  const Id found = exists ? indexed : kNone;

  std::vector<Child> defaults;
  // Hiding a record type is refused when any kept default flag is other than "false", for example
  // default "true" with visible false. This check runs only when the element exists.
  if (is_record_type && exists) {
    if (segments[found].default_flag) {
      defaults.emplace_back("default", std::string(*segments[found].default_flag));
    }
    if (segments[found].person_account_default) {
      defaults.emplace_back("personAccountDefault",
                            std::string(*segments[found].person_account_default));
    }
    const bool hides = !std::get<domain::RecordTypeAccess>(merged).visible;
    const bool is_default =
        std::ranges::any_of(defaults, [](const Child& child) { return child.second != "false"; });
    if (hides && is_default) {
      return RenderOutcome::Refused;
    }
  }

  // No access removes the element, except for record types and tabs, which are rewritten to their
  // no-access values. An absent element of any section is left absent.
  if (gives_no_access(merged)) {
    const bool rewritten =
        is_record_type || section.subject == documents::PermissionSubjectKind::TAB;
    if (!rewritten) {
      if (exists) {
        erase_element(document, index, found, key);
      }
      return RenderOutcome::Done;
    }
    if (!exists) {
      return RenderOutcome::Done;
    }
  }

  const std::string_view text = document.own(element_text(
      document, name, rendered_children(document, merged, key, section, std::move(defaults))));
  // An existing element is replaced in place. Its local name follows the rendered one, so later
  // order lookups see what is written.
  if (exists) {
    segments[found].text = text;
    segments[found].local_name = name;
    return RenderOutcome::Done;
  }
  bool line_break_first = true;
  const Id at = insertion_point(document, index, name, section, line_break_first);
  PermissionSegment element;
  element.is_element = true;
  element.kind = xml::EventKind::StartTag;
  element.text = text;
  element.local_name = name;
  element.in_metadata_namespace = true;
  element.section = &section;
  // The key is copied into the document because `key` is a local string that dies when this call
  // returns.
  element.key = document.own(key);
  const std::string_view kept_key = *element.key;
  Id added = kNone;
  if (line_break_first) {
    segments.insert_before(at, line_break_segment(document));
    added = segments.insert_before(at, std::move(element));
  } else {
    added = segments.insert_before(at, std::move(element));
    segments.insert_before(at, line_break_segment(document));
  }
  // The section had no element before in the last two insertion cases, and in the first the new
  // element follows the old last, so either way it is now the section's last.
  index.last_of_section[section_slot(section)] = added;
  Id& indexed_now = index.by_key[element_key(section, kept_key)];
  indexed_now = indexed_now == kNone ? added : PermissionElementIndex::kAmbiguous;
  return RenderOutcome::Done;
}

} // namespace quillmark::merging
