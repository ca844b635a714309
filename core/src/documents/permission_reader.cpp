// Reading PermissionSet and Profile documents into the permission model.
#include "documents/permission_reader.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <ranges>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "documents/document_conventions.h"
#include "documents/local_directory.h"
#include "documents/metadata_namespace.h"
#include "metadata_types/name_rules.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::documents {
namespace {

using domain::PermissionContainerKind;
using domain::PermissionGrant;
using domain::PermissionSubject;

constexpr std::size_t kLicenseMaxCharacters = 2000;
constexpr std::string_view kNoRootElement = "document has no root element";
// Fewer bytes than nearly every entry takes (the platform writes a field entry in about 170):
// the seen table sized by it seldom grows while a document is read.
constexpr std::size_t kLeastEntryBytes = 96;

std::unexpected<std::string> fail_reading(std::string text) {
  return std::unexpected(std::move(text));
}

std::string_view kind_name(const PermissionComponentKey& key) {
  return permission_kind_name(key.kind);
}

std::string invalid_name(std::string_view section_element, const PermissionComponentKey& key) {
  return fmt::format("Invalid {} name in {} '{}'", section_element, kind_name(key), key.full_name);
}

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text trimmed of Unicode white space. Child texts are nearly always ASCII words, maybe
// with line breaks and indentation around them: their ends are settled without decoding.
std::string_view trim_child_text(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_ascii_space(text.back())) {
    text.remove_suffix(1);
  }
  const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (text.empty() || (is_ascii(text.front()) && is_ascii(text.back()))) {
    return text;
  }
  return text::trim_white_space(text);
}

// Where an Object.Name key splits into its two API names; npos unless the key split at every
// "." gives exactly two parts that both are API names.
std::size_t two_names_dot(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos ||
      !is_permission_api_name(text.substr(0, dot)) ||
      !is_permission_api_name(text.substr(dot + 1))) {
    return std::string_view::npos;
  }
  return dot;
}

// The flag of a child that must occur exactly once.
std::expected<bool, std::string> required_child_bool(const PermissionChildren& children,
                                                     std::string_view child_name,
                                                     std::string_view section_element,
                                                     const PermissionComponentKey& key) {
  auto text = required_child_text(children, child_name, section_element);
  if (!text) {
    return fail_reading(std::move(text.error()));
  }
  return parse_permission_bool(*text, child_name, key);
}

// One block checked and converted, its texts still views of the block's children: a subject
// is only built for the blocks whose grants are kept.
struct CheckedEntry {
  // The key child's text, which is also the subject's display text.
  std::string_view name;
  // Field and record type keys: the dot between the object's and the field's or record type's
  // names.
  std::size_t dot = std::string_view::npos;
  PermissionGrant grant;
  // A tab visibility word the document's kind does not know, kept in place of a grant.
  std::optional<std::string_view> unrecognised;
};

std::expected<CheckedEntry, std::string> check_entry(const PermissionSection& section,
                                                     std::string_view name,
                                                     const PermissionChildren& children,
                                                     const PermissionComponentKey& key) {
  const std::string_view element = section.element_for(key.kind);
  CheckedEntry entry{name};
  switch (section.subject) {
  case PermissionSubjectKind::FIELD: {
    auto editable = required_child_bool(children, "editable", element, key);
    if (!editable) {
      return fail_reading(std::move(editable.error()));
    }
    auto readable = required_child_bool(children, "readable", element, key);
    if (!readable) {
      return fail_reading(std::move(readable.error()));
    }
    entry.dot = two_names_dot(name);
    if (entry.dot == std::string_view::npos) {
      return fail_reading(fmt::format("Invalid fieldPermissions field key in {} '{}'",
                                      kind_name(key), key.full_name));
    }
    // Edit without read reads as read and edit: editable implies readable.
    entry.grant = domain::FieldAccess{*readable || *editable, *editable};
    return entry;
  }
  case PermissionSubjectKind::OBJECT: {
    if (!is_permission_api_name(name)) {
      return fail_reading(invalid_name(element, key));
    }
    domain::ObjectAccess access;
    const std::pair<std::string_view, bool domain::ObjectAccess::*> flags[] = {
        {"allowCreate", &domain::ObjectAccess::allow_create},
        {"allowRead", &domain::ObjectAccess::allow_read},
        {"allowEdit", &domain::ObjectAccess::allow_edit},
        {"allowDelete", &domain::ObjectAccess::allow_delete},
        {"viewAllRecords", &domain::ObjectAccess::view_all_records},
        {"viewAllFields", &domain::ObjectAccess::view_all_fields},
        {"modifyAllRecords", &domain::ObjectAccess::modify_all_records},
    };
    for (const auto& [child, member] : flags) {
      auto flag = optional_child_bool(children, child, key);
      if (!flag) {
        return fail_reading(std::move(flag.error()));
      }
      access.*member = *flag;
    }
    entry.grant = access;
    return entry;
  }
  case PermissionSubjectKind::APEX_CLASS:
  case PermissionSubjectKind::APEX_PAGE: {
    if (!is_permission_api_name(name)) {
      return fail_reading(invalid_name(element, key));
    }
    auto enabled = optional_child_bool(children, "enabled", key);
    if (!enabled) {
      return fail_reading(std::move(enabled.error()));
    }
    entry.grant = domain::EnabledAccess{*enabled};
    return entry;
  }
  case PermissionSubjectKind::TAB: {
    if (!metadata_types::is_standard_tab_name(name) && !is_permission_api_name(name)) {
      return fail_reading(invalid_name(element, key));
    }
    const PermissionChild* visibility = nullptr;
    for (const PermissionChild& child : children) {
      if (child.name != "visibility") {
        continue;
      }
      if (visibility != nullptr) {
        return fail_reading("Expected at most one 'visibility' element");
      }
      visibility = &child;
    }
    if (visibility == nullptr) {
      entry.grant = domain::TabAccess{domain::TabVisibility::NotAvailable};
    } else if (const auto level = tab_visibility_from_word(key.kind, visibility->text)) {
      entry.grant = domain::TabAccess{*level};
    } else {
      entry.unrecognised = visibility->text;
    }
    return entry;
  }
  case PermissionSubjectKind::RECORD_TYPE: {
    entry.dot = two_names_dot(name);
    if (entry.dot == std::string_view::npos) {
      return fail_reading(invalid_name(element, key));
    }
    auto visible = optional_child_bool(children, "visible", key);
    if (!visible) {
      return fail_reading(std::move(visible.error()));
    }
    entry.grant = domain::RecordTypeAccess{*visible};
    return entry;
  }
  }
  throw std::logic_error("unknown permission subject kind");
}

PermissionSubject entry_subject(PermissionSubjectKind kind, const CheckedEntry& entry) {
  const std::string_view name = entry.name;
  switch (kind) {
  case PermissionSubjectKind::FIELD:
    return domain::FieldSubject{std::string(name.substr(0, entry.dot)),
                                std::string(name.substr(entry.dot + 1))};
  case PermissionSubjectKind::OBJECT:
    return domain::ObjectSubject{std::string(name)};
  case PermissionSubjectKind::APEX_CLASS:
    return domain::ApexClassSubject{std::string(name)};
  case PermissionSubjectKind::APEX_PAGE:
    return domain::ApexPageSubject{std::string(name)};
  case PermissionSubjectKind::TAB:
    return domain::TabSubject{std::string(name)};
  case PermissionSubjectKind::RECORD_TYPE:
    return domain::RecordTypeSubject{std::string(name.substr(0, entry.dot)),
                                     std::string(name.substr(entry.dot + 1))};
  }
  throw std::logic_error("unknown permission subject kind");
}

std::variant<PermissionGrant, std::string> entry_value(const CheckedEntry& entry) {
  if (entry.unrecognised) {
    return std::string(*entry.unrecognised);
  }
  return entry.grant;
}

// The root check shared by start and empty tags at depth 0.
std::expected<void, std::string> check_root(const xml::Event& element,
                                            const PermissionComponentKey& key) {
  const std::string_view root = kind_name(key);
  if (element.local_name == root && is_metadata_namespace(element)) {
    return {};
  }
  return fail_reading(fmt::format("Expected {} metadata for {} '{}'", root, root, key.full_name));
}

} // namespace

std::expected<std::string_view, std::string> required_child_text(const PermissionChildren& children,
                                                                 std::string_view child_name,
                                                                 std::string_view section_element) {
  const PermissionChild* found = nullptr;
  std::size_t count = 0;
  for (const PermissionChild& child : children) {
    if (child.name == child_name) {
      found = &child;
      ++count;
    }
  }
  if (count != 1) {
    return fail_reading(
        fmt::format("Expected exactly one '{}' element in {}", child_name, section_element));
  }
  return found->text;
}

std::expected<bool, std::string> optional_child_bool(const PermissionChildren& children,
                                                     std::string_view child_name,
                                                     const PermissionComponentKey& key) {
  const PermissionChild* found = nullptr;
  for (const PermissionChild& child : children) {
    if (child.name != child_name) {
      continue;
    }
    if (found != nullptr) {
      return fail_reading(fmt::format("Expected at most one '{}' element", child_name));
    }
    found = &child;
  }
  if (found == nullptr) {
    return false;
  }
  return parse_permission_bool(found->text, child_name, key);
}

std::expected<bool, std::string> parse_permission_bool(std::string_view text,
                                                       std::string_view child_name,
                                                       const PermissionComponentKey& key) {
  if (text == "true") {
    return true;
  }
  if (text == "false") {
    return false;
  }
  return fail_reading(
      fmt::format("Invalid '{}' Boolean in {} '{}'", child_name, kind_name(key), key.full_name));
}

std::expected<void, std::string>
insert_permission_grant(PermissionEntries& entries, PermissionSubject subject,
                        std::variant<PermissionGrant, std::string> grant,
                        std::string_view section_element, const PermissionComponentKey& key) {
  const auto duplicate = [&](const PermissionSubject& listed) {
    return fail_reading(fmt::format("Duplicate {} entry for {} in {} '{}'", section_element,
                                    format_permission_subject(listed), kind_name(key),
                                    key.full_name));
  };
  // One look-up in the map the entry goes to: a key already there is left unmoved.
  if (auto* word = std::get_if<std::string>(&grant)) {
    if (entries.grants.contains(subject)) {
      return duplicate(subject);
    }
    if (const auto [at, added] = entries.unrecognised.try_emplace(std::move(subject), *word);
        !added) {
      return duplicate(at->first);
    }
    return {};
  }
  if (!entries.unrecognised.empty() && entries.unrecognised.contains(subject)) {
    return duplicate(subject);
  }
  // Documents list their entries in order, so most land after the last one with a single
  // comparison instead of a search from the root.
  auto& grants = entries.grants;
  if (grants.empty() || std::prev(grants.end())->first < subject) {
    grants.emplace_hint(grants.end(), std::move(subject), std::get<PermissionGrant>(grant));
    return {};
  }
  if (const auto [at, added] =
          grants.try_emplace(std::move(subject), std::get<PermissionGrant>(grant));
      !added) {
    return duplicate(at->first);
  }
  return {};
}

// Everything the reader carries from event to event. Child texts are views of the document
// where they were written as one plain run (nearly always); texts put together from several
// pieces are kept in strings reused block after block.
struct PermissionEntryReader::State {
  State(std::string_view document, const PermissionComponentKey& container,
        const std::set<PermissionSubject>* wanted_subjects)
      : text(document), key(container), keep_all(wanted_subjects == nullptr) {
    if (wanted_subjects != nullptr) {
      seen.reserve(text.size() / kLeastEntryBytes);
      for (const PermissionSubject& subject : *wanted_subjects) {
        wanted[PermissionKeyTable::key(
            permission_subject_kind(subject),
            owned_names.emplace_back(format_permission_subject(subject)))] = 0;
      }
    }
  }

  // A failure later in the document than a duplicate entry leaves the duplicate the failure.
  bool fail(std::string message) {
    failure = first_duplicate().value_or(std::move(message));
    return false;
  }

  bool add(const xml::Event& event);
  bool read_block(const PermissionSection& section, PermissionChildren block);
  std::optional<std::string> first_duplicate();
  void fill_entries();
  void add_piece(std::string_view piece);
  std::string& composed_text();

  std::string_view text;
  const PermissionComponentKey& key;
  bool keep_all;
  // The wanted subjects by kind and display text, and every entry read so far: a subject is
  // named by its kind and key text alone, so duplicates are found without building subjects.
  PermissionKeyTable wanted;
  PermissionKeyTable seen;
  // Texts the two tables point into that are neither the document's nor the set's.
  std::deque<std::string> owned_names;
  // The entries in document order, put in the maps once the document has read: a large profile
  // lists tens of thousands, and placing each in a tree as it comes costs a search from the root
  // whenever the document is not in the maps' order.
  // Reading the whole document, duplicates are found among them, sorted, rather than in a table
  // of every key.
  struct ReadEntry {
    PermissionSubject subject;
    std::variant<PermissionGrant, std::string> value;
    std::string_view element;
    std::size_t order = 0;
  };
  std::vector<ReadEntry> read_entries;
  bool read_entries_sorted = false;
  PermissionEntries entries;
  std::size_t depth = 0;
  bool root_seen = false;
  const PermissionSection* section = nullptr;
  std::vector<PermissionChild> children;
  // The child whose text is being gathered: its name, its pieces so far, the first of them,
  // and the string they are put together in once there is more than one.
  bool capturing = false;
  std::string_view capture_name;
  std::size_t pieces = 0;
  std::string_view first_piece;
  std::string* composed = nullptr;
  std::deque<std::string> block_texts;
  std::size_t block_texts_used = 0;
  std::optional<std::string> failure;
};

std::string& PermissionEntryReader::State::composed_text() {
  if (composed == nullptr) {
    if (block_texts_used == block_texts.size()) {
      block_texts.emplace_back();
    }
    composed = &block_texts[block_texts_used++];
    composed->assign(first_piece);
  }
  return *composed;
}

void PermissionEntryReader::State::add_piece(std::string_view piece) {
  if (pieces++ == 0) {
    first_piece = piece;
  } else {
    composed_text().append(piece);
  }
}

bool PermissionEntryReader::State::read_block(const PermissionSection& section,
                                              PermissionChildren block) {
  const std::string_view element = section.element_for(key.kind);
  auto name = required_child_text(block, section.key_child, element);
  if (!name) {
    return fail(std::move(name.error()));
  }
  auto entry = check_entry(section, *name, block, key);
  if (!entry) {
    return fail(std::move(entry.error()));
  }
  if (!keep_all) {
    // The seen table outlives the block: a key put together from pieces is copied out of it.
    const bool in_document =
        std::less_equal<const char*>{}(text.data(), name->data()) &&
        std::less_equal<const char*>{}(name->data() + name->size(), text.data() + text.size());
    const std::string_view kept = in_document ? *name : owned_names.emplace_back(*name);
    const PermissionKeyTable::Key table_key = PermissionKeyTable::key(section.subject, kept);
    std::uint32_t& seen_before = seen[table_key];
    if (seen_before != PermissionKeyTable::kNoValue) {
      return fail(fmt::format("Duplicate {} entry for {} in {} '{}'", element,
                              format_permission_subject(entry_subject(section.subject, *entry)),
                              kind_name(key), key.full_name));
    }
    seen_before = 0;
    if (wanted.find(table_key) == PermissionKeyTable::kNoValue) {
      return true;
    }
  }
  read_entries.push_back(
      {entry_subject(section.subject, *entry), entry_value(*entry), element, read_entries.size()});
  return true;
}

std::optional<std::string> PermissionEntryReader::State::first_duplicate() {
  if (!read_entries_sorted) {
    // Stable: entries of one subject stay in document order, the first of them first.
    std::ranges::stable_sort(read_entries, {}, &ReadEntry::subject);
    read_entries_sorted = true;
  }
  const ReadEntry* first = nullptr;
  for (std::size_t i = 1; i < read_entries.size(); ++i) {
    if (read_entries[i].subject == read_entries[i - 1].subject &&
        (first == nullptr || read_entries[i].order < first->order)) {
      first = &read_entries[i];
    }
  }
  if (first == nullptr) {
    return std::nullopt;
  }
  return fmt::format("Duplicate {} entry for {} in {} '{}'", first->element,
                     format_permission_subject(first->subject), kind_name(key), key.full_name);
}

// After `first_duplicate` found none: every subject once, in the maps' order.
void PermissionEntryReader::State::fill_entries() {
  for (ReadEntry& entry : read_entries) {
    if (auto* word = std::get_if<std::string>(&entry.value)) {
      entries.unrecognised.emplace_hint(entries.unrecognised.end(), std::move(entry.subject),
                                        std::move(*word));
    } else {
      entries.grants.emplace_hint(entries.grants.end(), std::move(entry.subject),
                                  std::get<PermissionGrant>(entry.value));
    }
  }
}

bool PermissionEntryReader::State::add(const xml::Event& event) {
  switch (event.kind) {
  case xml::EventKind::Doctype:
    return fail(fmt::format("doctype is not allowed in {} '{}'", kind_name(key), key.full_name));
  case xml::EventKind::StartTag:
    if (depth == 0) {
      if (auto root = check_root(event, key); !root) {
        return fail(std::move(root.error()));
      }
      root_seen = true;
    } else if (depth == 1) {
      section =
          is_metadata_namespace(event) ? permission_section_by_element(event.local_name) : nullptr;
      children.clear();
      block_texts_used = 0;
    } else if (depth == 2 && section != nullptr && is_metadata_namespace(event)) {
      capturing = true;
      capture_name = event.local_name;
      pieces = 0;
      first_piece = {};
      composed = nullptr;
    }
    ++depth;
    return true;
  case xml::EventKind::EmptyTag:
    if (depth == 0) {
      if (auto root = check_root(event, key); !root) {
        return fail(std::move(root.error()));
      }
      root_seen = true;
    } else if (depth == 1 && is_metadata_namespace(event)) {
      // An empty section block has no key child, which the block check reports.
      if (const PermissionSection* empty = permission_section_by_element(event.local_name)) {
        return read_block(*empty, {});
      }
    } else if (depth == 2 && section != nullptr && is_metadata_namespace(event)) {
      children.push_back({event.local_name, {}});
    }
    return true;
  case xml::EventKind::EndTag:
    depth = depth == 0 ? 0 : depth - 1;
    if (depth == 1) {
      const PermissionSection* ended = section;
      section = nullptr;
      if (ended != nullptr && !read_block(*ended, children)) {
        return false;
      }
      children.clear();
      block_texts_used = 0;
    } else if (depth == 2 && capturing) {
      capturing = false;
      children.push_back(
          {capture_name,
           trim_child_text(composed != nullptr ? std::string_view(*composed) : first_piece)});
    }
    return true;
  case xml::EventKind::Text:
  case xml::EventKind::CData:
    if (capturing) {
      add_piece(event.content);
    }
    return true;
  case xml::EventKind::Reference:
    if (capturing) {
      ++pieces;
      if (auto resolved = xml::resolve_reference(event.name, composed_text()); !resolved) {
        return fail(std::move(resolved.error().description));
      }
    }
    return true;
  case xml::EventKind::Comment:
  case xml::EventKind::Declaration:
  case xml::EventKind::ProcessingInstruction:
    return true;
  }
  return true;
}

PermissionEntryReader::PermissionEntryReader(std::string_view text,
                                             const PermissionComponentKey& key,
                                             const std::set<PermissionSubject>* wanted)
    : state_(std::make_unique<State>(text, key, wanted)) {}

PermissionEntryReader::~PermissionEntryReader() = default;

bool PermissionEntryReader::add(const xml::Event& event) {
  return !state_->failure && state_->add(event);
}

std::expected<PermissionEntries, std::string>
PermissionEntryReader::finish(const xml::PullReader& reader) {
  State& state = *state_;
  if (state.failure) {
    return fail_reading(std::move(*state.failure));
  }
  if (auto duplicate = state.first_duplicate()) {
    return fail_reading(std::move(*duplicate));
  }
  if (const auto& error = reader.failure()) {
    return fail_reading(fmt::format("could not parse permission metadata: {}",
                                    reader_error_detail(reader, state.text, *error)));
  }
  // A file with no container in it, or a cut-off one, would otherwise read as a container that
  // simply grants less (nothing at all for an empty file), and a merge built on it would take
  // access away.
  if (!state.root_seen) {
    return fail_reading(fmt::format("could not parse permission metadata: {}", kNoRootElement));
  }
  if (state.depth != 0) {
    return fail_reading(fmt::format("could not parse permission metadata: {}", kNotProperlyClosed));
  }
  state.fill_entries();
  return std::move(state.entries);
}

namespace {

std::expected<PermissionEntries, std::string>
read_entries(std::string_view text, const PermissionComponentKey& key,
             const std::set<PermissionSubject>* wanted) {
  PermissionEntryReader entries(text, key, wanted);
  xml::PullReader reader(text);
  xml::Event event;
  while (reader.next_into(event) && entries.add(event)) {
  }
  return entries.finish(reader);
}

} // namespace

std::expected<PermissionEntries, std::string>
read_permission_entries(std::string_view text, const PermissionComponentKey& key) {
  return read_entries(text, key, nullptr);
}

std::expected<PermissionEntries, std::string>
read_wanted_permission_entries(std::string_view text, const PermissionComponentKey& key,
                               const std::set<domain::PermissionSubject>& wanted) {
  return read_entries(text, key, &wanted);
}

std::expected<PermissionDocument, std::string>
parse_permission_document(const PermissionComponentKey& key, std::string text) {
  auto entries = read_permission_entries(text, key);
  if (!entries) {
    return fail_reading(std::move(entries.error()));
  }
  return PermissionDocument{
      key, {}, std::move(text), std::move(entries->grants), std::move(entries->unrecognised)};
}

std::expected<PermissionDocument, std::string>
load_permission_document(const std::filesystem::path& path, const PermissionComponentKey& key) {
  auto text = read_regular_file(path);
  if (!text) {
    return fail_reading(fmt::format("Could not read permission metadata: {}", text.error().text()));
  }
  if (auto valid = text::validate_utf8(*text); !valid) {
    return fail_reading(fmt::format("permission metadata is not valid UTF-8: {}",
                                    text::describe_utf8_error(valid.error())));
  }
  auto document = parse_permission_document(key, std::move(*text));
  if (document) {
    document->path = path;
  }
  return document;
}

std::vector<std::optional<std::string>>
read_permission_document_values(std::string_view text, std::span<const std::string_view> elements) {
  std::vector<std::optional<std::string>> values(elements.size());
  std::size_t found = 0;
  std::size_t depth = 0;
  // The index of the element being read (`kNone` between them) and its text so far.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t capturing = kNone;
  std::string capture;
  const auto wanted = [&](const xml::Event& event) {
    if (depth != 1 || capturing != kNone || !is_metadata_namespace(event)) {
      return kNone;
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!values[i] && event.local_name == elements[i]) {
        return i;
      }
    }
    return kNone;
  };
  xml::PullReader reader(text);
  xml::Event event;
  // A reader failure ends the scan: what was complete by then stands, the rest is absent.
  while (found < elements.size() && reader.next_into(event)) {
    switch (event.kind) {
    case xml::EventKind::StartTag:
      if (const std::size_t index = wanted(event); index != kNone) {
        capturing = index;
        capture.clear();
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      if (const std::size_t index = wanted(event); index != kNone) {
        values[index] = std::string();
        ++found;
      }
      break;
    case xml::EventKind::EndTag:
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1 && capturing != kNone) {
        values[capturing] = std::string(text::trim_white_space(capture));
        capturing = kNone;
        ++found;
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      // CDATA is text like any other: a label written in a CDATA section is still the label.
      if (capturing != kNone) {
        capture += event.content;
      }
      break;
    case xml::EventKind::Reference:
      if (capturing != kNone) {
        // Lenient: an unknown or malformed reference is dropped, the rest of the value kept.
        std::string resolved;
        if (xml::resolve_reference(event.name, resolved)) {
          capture += resolved;
        }
      }
      break;
    default:
      break;
    }
  }
  return values;
}

std::optional<std::string> read_permission_document_value(std::string_view text,
                                                          std::string_view element) {
  return std::move(read_permission_document_values(text, std::span(&element, 1)).front());
}

std::optional<std::string> read_permission_license(std::string_view text) {
  auto value = read_permission_document_value(text, "license");
  if (!value) {
    return std::nullopt;
  }
  const std::string_view trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(text::take_scalar_values(trimmed, kLicenseMaxCharacters));
}

} // namespace quillmark::documents
