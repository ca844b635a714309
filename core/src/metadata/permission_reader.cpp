// Reading PermissionSet and Profile documents into the permission model.
#include "metadata/permission_reader.h"

#include <unordered_set>

#include <fmt/format.h>

#include "metadata/document_conventions.h"
#include "metadata/local_directory.h"
#include "metadata/metadata_namespace.h"
#include "metadata_types/name_rules.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::metadata {
namespace {

using domain::PermissionContainerKind;
using domain::PermissionGrant;
using domain::PermissionSubject;

// Upper bound applied by read_permission_license: a longer license value is cut to this many
// leading scalar values.
constexpr std::size_t kLicenseMaxCharacters = 2000;

// Wraps a message as the error side of whatever std::expected the caller returns, so each failure
// path stays one line.
std::unexpected<std::string> fail_reading(std::string text) {
  return std::unexpected(std::move(text));
}

std::string_view kind_name(const PermissionComponentKey& key) {
  return permission_kind_name(key.kind);
}

// Message shared by record-type keys and API names that fail validation. The section element, the
// container kind and its full name locate the bad entry.
std::string invalid_name(std::string_view section_element, const PermissionComponentKey& key) {
  return fmt::format("Invalid {} name in {} '{}'", section_element, kind_name(key), key.full_name);
}

// The key split at every "." into exactly two API names.
std::optional<std::pair<std::string, std::string>> split_two_names(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view first = text.substr(0, dot);
  const std::string_view second = text.substr(dot + 1);
  // "Account.Name" gives {"Account", "Name"}. "Account" has no dot and "A.B.C" leaves a dot in the
  // second part, so both give nullopt, as does either part failing is_permission_api_name.
  if (second.find('.') != std::string_view::npos || !is_permission_api_name(first) ||
      !is_permission_api_name(second)) {
    return std::nullopt;
  }
  return std::pair{std::string(first), std::string(second)};
}

// The flag of a child that must occur exactly once.
std::expected<bool, std::string> required_child_bool(const PermissionChildren& children,
                                                     std::string_view child_name,
                                                     std::string_view section_element,
                                                     const PermissionComponentKey& key) {
  // Errors from a missing or repeated child pass through unchanged; only a single child reaches
  // the true/false parse.
  auto text = required_child_text(children, child_name, section_element);
  if (!text) {
    return fail_reading(std::move(text.error()));
  }
  return parse_permission_bool(*text, child_name, key);
}

// The subject and grant of one block, without inserting them.
using EntryValue = std::variant<PermissionGrant, std::string>;
// The value is either a recognised grant or, for a tab visibility word that is not understood, the
// raw text, which insert_permission_grant files in the unrecognised map.
struct Entry {
  PermissionSubject subject;
  EntryValue value;
};

std::expected<Entry, std::string> read_entry_value(const PermissionSection& section,
                                                   std::string_view name,
                                                   const PermissionChildren& children,
                                                   const PermissionComponentKey& key) {
  // The element name depends on the container kind, so error messages use the spelling of the
  // document being read.
  const std::string_view element = section.element_for(key.kind);
  switch (section.subject) {
  case PermissionSubjectKind::FIELD: {
    // Both flags are checked before the field key, so a block with a missing flag and a bad key
    // reports the flag first.
    auto editable = required_child_bool(children, "editable", element, key);
    if (!editable) {
      return fail_reading(std::move(editable.error()));
    }
    auto readable = required_child_bool(children, "readable", element, key);
    if (!readable) {
      return fail_reading(std::move(readable.error()));
    }
    auto field = validate_field_key(name, key);
    if (!field) {
      return fail_reading(std::move(field.error()));
    }
    // Edit without read reads as read and edit: editable implies readable.
    return Entry{std::move(*field), domain::FieldAccess{*readable || *editable, *editable}};
  }
  case PermissionSubjectKind::OBJECT: {
    auto object = validate_permission_name(name, element, key);
    if (!object) {
      return fail_reading(std::move(object.error()));
    }
    domain::ObjectAccess access;
    // Child names paired with the ObjectAccess members they set. Each is optional: an absent flag
    // leaves its member false, and only a repeated or non-Boolean flag fails.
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
    return Entry{domain::ObjectSubject{std::move(*object)}, access};
  }
  case PermissionSubjectKind::APEX_CLASS:
  case PermissionSubjectKind::APEX_PAGE: {
    auto checked = validate_permission_name(name, element, key);
    if (!checked) {
      return fail_reading(std::move(checked.error()));
    }
    // An absent enabled child reads as false.
    auto enabled = optional_child_bool(children, "enabled", key);
    if (!enabled) {
      return fail_reading(std::move(enabled.error()));
    }
    // Class and page blocks share the same parsing and differ only in the subject type built.
    PermissionSubject subject =
        section.subject == PermissionSubjectKind::APEX_CLASS
            ? PermissionSubject{domain::ApexClassSubject{std::move(*checked)}}
            : PermissionSubject{domain::ApexPageSubject{std::move(*checked)}};
    return Entry{std::move(subject), domain::EnabledAccess{*enabled}};
  }
  case PermissionSubjectKind::TAB: {
    std::string tab;
    // Standard tab names are taken as they are, skipping the API-name check that other tab names
    // must pass.
    if (metadata_types::is_standard_tab_name(name)) {
      tab = std::string(name);
    } else {
      auto checked = validate_permission_name(name, element, key);
      if (!checked) {
        return fail_reading(std::move(checked.error()));
      }
      tab = std::move(*checked);
    }
    // Scanned by hand rather than with optional_child_bool because visibility holds a word, not a
    // Boolean.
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
    domain::TabSubject subject{std::move(tab)};
    // A tab block with no visibility child reads as not available.
    if (visibility == nullptr) {
      return Entry{std::move(subject), domain::TabAccess{domain::TabVisibility::NotAvailable}};
    }
    // A word that tab_visibility_from_word knows for this container kind becomes a TabAccess. Any
    // other word is kept as raw text, so the entry is still recorded.
    if (const auto level = tab_visibility_from_word(key.kind, visibility->text)) {
      return Entry{std::move(subject), domain::TabAccess{*level}};
    }
    return Entry{std::move(subject), visibility->text};
  }
  case PermissionSubjectKind::RECORD_TYPE: {
    // "Account.Business" gives the object and record type names. A key without exactly one dot
    // fails with the generic invalid-name message.
    auto names = split_two_names(name);
    if (!names) {
      return fail_reading(invalid_name(element, key));
    }
    // An absent visible child reads as false.
    auto visible = optional_child_bool(children, "visible", key);
    if (!visible) {
      return fail_reading(std::move(visible.error()));
    }
    return Entry{domain::RecordTypeSubject{std::move(names->first), std::move(names->second)},
                 domain::RecordTypeAccess{*visible}};
  }
  }
  // Reached only if the subject holds a value outside the cases above, since every listed case
  // returns.
  throw std::logic_error("unknown permission subject kind");
}

// The root check shared by start and empty tags at depth 0.
std::expected<void, std::string> check_root(const xml::Event& element,
                                            const PermissionComponentKey& key) {
  // The root's local name must equal the container kind's name and sit in the metadata namespace.
  // Otherwise the message names the expected root and the component.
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
  // Counts every match instead of stopping at the first, so zero matches and two or more both fail
  // with the same message.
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
  // The view points into the child's text, so it is valid only while children is.
  return std::string_view(found->text);
}

std::expected<bool, std::string> optional_child_bool(const PermissionChildren& children,
                                                     std::string_view child_name,
                                                     const PermissionComponentKey& key) {
  // An absent child means false; a second occurrence fails before any parse.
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
  // Matching is exact and case-sensitive: "True", "1" and an empty value all fail.
  if (text == "true") {
    return true;
  }
  if (text == "false") {
    return false;
  }
  return fail_reading(
      fmt::format("Invalid '{}' Boolean in {} '{}'", child_name, kind_name(key), key.full_name));
}

std::expected<std::string, std::string>
validate_permission_name(std::string_view text, std::string_view section_element,
                         const PermissionComponentKey& key) {
  if (!is_permission_api_name(text)) {
    return fail_reading(invalid_name(section_element, key));
  }
  return std::string(text);
}

std::expected<domain::FieldSubject, std::string>
validate_field_key(std::string_view text, const PermissionComponentKey& key) {
  // Uses the same two-part split as record types but reports its own fieldPermissions message.
  auto names = split_two_names(text);
  if (!names) {
    return fail_reading(fmt::format("Invalid fieldPermissions field key in {} '{}'", kind_name(key),
                                    key.full_name));
  }
  return domain::FieldSubject{std::move(names->first), std::move(names->second)};
}

std::expected<void, std::string>
insert_permission_grant(PermissionEntries& entries, PermissionSubject subject,
                        std::variant<PermissionGrant, std::string> grant,
                        std::string_view section_element, const PermissionComponentKey& key) {
  // Reports the subject as stored in whichever map already holds it.
  const auto duplicate = [&](const PermissionSubject& listed) {
    return fail_reading(fmt::format("Duplicate {} entry for {} in {} '{}'", section_element,
                                    format_permission_subject(listed), kind_name(key),
                                    key.full_name));
  };
  // One look-up in the map the entry goes to: a key already there is left unmoved.
  if (auto* word = std::get_if<std::string>(&grant)) {
    // A subject may sit in only one of the two maps. A word for a subject that already has a grant
    // is a duplicate, and so is a second word for the same subject.
    if (entries.grants.contains(subject)) {
      return duplicate(subject);
    }
    if (const auto [at, added] = entries.unrecognised.try_emplace(std::move(subject), *word);
        !added) {
      return duplicate(at->first);
    }
    return {};
  }
  // The empty check skips the look-up in the common case where no unrecognised word has been seen.
  if (!entries.unrecognised.empty() && entries.unrecognised.contains(subject)) {
    return duplicate(subject);
  }
  // Documents list their entries in order, so most land after the last one with a single
  // comparison instead of a search from the root.
  auto& grants = entries.grants;
  // A subject that sorts after the last key cannot be present yet, so no duplicate check is
  // needed. For example, grants for A and B followed by C append C after one comparison.
  if (grants.empty() || std::prev(grants.end())->first < subject) {
    grants.emplace_hint(grants.end(), std::move(subject), std::get<PermissionGrant>(grant));
    return {};
  }
  // Out-of-order subjects take a full look-up, which also finds duplicates.
  if (const auto [at, added] =
          grants.try_emplace(std::move(subject), std::get<PermissionGrant>(grant));
      !added) {
    return duplicate(at->first);
  }
  return {};
}

namespace {

// The key child's text and what the block grants, checked.
struct NamedEntry {
  // A view into the key child's text in the children passed to read_named_entry; it is valid only
  // while those children are.
  std::string_view name;
  Entry entry;
};

std::expected<NamedEntry, std::string> read_named_entry(const PermissionSection& section,
                                                        const PermissionChildren& children,
                                                        const PermissionComponentKey& key) {
  // The section's key child must occur exactly once before the rest of the block is read.
  auto name = required_child_text(children, section.key_child, section.element_for(key.kind));
  if (!name) {
    return fail_reading(std::move(name.error()));
  }
  auto entry = read_entry_value(section, *name, children, key);
  if (!entry) {
    return fail_reading(std::move(entry.error()));
  }
  return NamedEntry{*name, std::move(*entry)};
}

} // namespace

std::expected<void, std::string> read_permission_entry(const PermissionSection& section,
                                                       const PermissionChildren& children,
                                                       const PermissionComponentKey& key,
                                                       PermissionEntries& entries) {
  // The whole block is validated before insertion, so a block that fails validation adds nothing
  // to entries.
  auto read = read_named_entry(section, children, key);
  if (!read) {
    return fail_reading(std::move(read.error()));
  }
  return insert_permission_grant(entries, std::move(read->entry.subject),
                                 std::move(read->entry.value), section.element_for(key.kind), key);
}

namespace {

// Checks an entry as the full reader does and keeps its grant only when its subject is wanted.
// Duplicates are found by subject kind and name, which name one subject each, so that the
// subjects nobody asked for are never built into a map.
class WantedEntries {
 public:
  // Keeps a reference to the wanted set, which must outlive this reader.
  explicit WantedEntries(const std::set<PermissionSubject>& wanted) : wanted_(wanted) {}

  std::expected<void, std::string> read(const PermissionSection& section,
                                        const PermissionChildren& children,
                                        const PermissionComponentKey& key,
                                        PermissionEntries& entries) {
    const std::string_view element = section.element_for(key.kind);
    auto named = read_named_entry(section, children, key);
    if (!named) {
      return fail_reading(std::move(named.error()));
    }
    Entry& entry = named->entry;
    // The key is one byte of subject kind followed by the key text. A name reused in another
    // section is therefore not a duplicate, while a repeat within one section is.
    std::string seen_key(1, static_cast<char>(section.subject));
    seen_key += named->name;
    // Duplicates are checked over all blocks, wanted or not, so a repeated unwanted subject still
    // fails the read.
    if (!seen_.insert(std::move(seen_key)).second) {
      return fail_reading(fmt::format("Duplicate {} entry for {} in {} '{}'", element,
                                      format_permission_subject(entry.subject), kind_name(key),
                                      key.full_name));
    }
    // Unwanted subjects are validated but dropped here.
    if (!wanted_.contains(entry.subject)) {
      return {};
    }
    return insert_permission_grant(entries, std::move(entry.subject), std::move(entry.value),
                                   element, key);
  }

 private:
  const std::set<PermissionSubject>& wanted_;
  std::unordered_set<std::string> seen_;
};

std::expected<PermissionEntries, std::string>
read_entries(std::string_view text, const PermissionComponentKey& key,
             const std::set<PermissionSubject>* wanted) {
  // With no wanted set, every block goes through read_permission_entry; otherwise it goes through
  // WantedEntries.
  std::optional<WantedEntries> wanted_entries;
  if (wanted != nullptr) {
    wanted_entries.emplace(*wanted);
  }
  const auto read_entry = [&](const PermissionSection& section, const PermissionChildren& children,
                              PermissionEntries& entries) {
    return wanted_entries ? wanted_entries->read(section, children, key, entries)
                          : read_permission_entry(section, children, key, entries);
  };
  PermissionEntries entries;
  // Depth 0 is outside the root, 1 is inside it where section blocks start, and 2 is inside a
  // block where its children start.
  std::size_t depth = 0;
  const PermissionSection* section = nullptr;
  // The children of the block being read. A large profile has tens of thousands of blocks:
  // their strings are kept and overwritten, block after block, rather than allocated anew.
  std::vector<PermissionChild> children;
  std::size_t child_count = 0;
  // Reuses an earlier slot when there is one, clearing only its text; the caller assigns the name.
  const auto next_child = [&]() -> PermissionChild& {
    if (child_count == children.size()) {
      children.emplace_back();
    }
    PermissionChild& child = children[child_count++];
    child.text.clear();
    return child;
  };
  // The child element whose text is being gathered, if any.
  PermissionChild* capture = nullptr;
  // Gathers the text of the child being captured across Text, CData and Reference events until
  // that child's end tag.
  std::string buffer;
  xml::PullReader reader(text);
  xml::Event event;
  while (reader.next_into(event)) {
    switch (event.kind) {
    case xml::EventKind::Doctype:
      // Any DOCTYPE fails the read outright.
      return fail_reading(
          fmt::format("doctype is not allowed in {} '{}'", kind_name(key), key.full_name));
    case xml::EventKind::StartTag:
      if (depth == 0) {
        if (auto root = check_root(event, key); !root) {
          return fail_reading(std::move(root.error()));
        }
      } else if (depth == 1) {
        // An element outside the namespace, or one that names no known section, leaves section
        // null. Its children are then skipped and no entry is read for it.
        section = is_metadata_namespace(event) ? permission_section_by_element(event.local_name)
                                               : nullptr;
        // Starts a fresh block: earlier slots stay allocated but are no longer counted.
        child_count = 0;
      } else if (depth == 2 && section != nullptr && is_metadata_namespace(event)) {
        capture = &next_child();
        capture->name.assign(event.local_name);
        buffer.clear();
      }
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      if (depth == 0) {
        if (auto root = check_root(event, key); !root) {
          return fail_reading(std::move(root.error()));
        }
      } else if (depth == 1 && is_metadata_namespace(event)) {
        // An empty section block has no key child, which the entry reader reports.
        if (const PermissionSection* empty = permission_section_by_element(event.local_name)) {
          if (auto read = read_entry(*empty, {}, entries); !read) {
            return fail_reading(std::move(read.error()));
          }
        }
      } else if (depth == 2 && section != nullptr && is_metadata_namespace(event)) {
        // An empty child element is recorded with empty text.
        next_child().name.assign(event.local_name);
      }
      break;
    case xml::EventKind::EndTag:
      // Saturates at 0, so a stray end tag cannot wrap the unsigned depth.
      depth = depth == 0 ? 0 : depth - 1;
      if (depth == 1) {
        if (section != nullptr) {
          // Only the first child_count slots belong to this block; any later ones are leftovers
          // from larger blocks.
          if (auto read =
                  read_entry(*section, PermissionChildren(children.data(), child_count), entries);
              !read) {
            return fail_reading(std::move(read.error()));
          }
        }
        child_count = 0;
        section = nullptr;
      } else if (depth == 2 && capture != nullptr) {
        // White space around the value is trimmed once the child closes, so "\n  true\n" becomes
        // "true".
        capture->text.assign(text::trim_white_space(buffer));
        capture = nullptr;
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      if (capture != nullptr) {
        buffer += event.content;
      }
      break;
    case xml::EventKind::Reference:
      if (capture != nullptr) {
        // A reference that cannot be resolved fails the whole read.
        if (auto resolved = xml::resolve_reference(event.name, buffer); !resolved) {
          return fail_reading(std::move(resolved.error().description));
        }
      }
      break;
    case xml::EventKind::Comment:
    case xml::EventKind::Declaration:
    case xml::EventKind::ProcessingInstruction:
      break;
    }
  }
  // A parse error reported by the reader fails the read, even if entries were already gathered.
  if (const auto& error = reader.failure()) {
    return fail_reading(fmt::format("could not parse permission metadata: {}",
                                    reader_error_detail(reader, text, *error)));
  }
  // A cut-off file would otherwise read as a container that simply grants less, and a merge
  // built on it would take access away.
  if (depth != 0) {
    return fail_reading(fmt::format("could not parse permission metadata: {}", kNotProperlyClosed));
  }
  return entries;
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
  // Entries are read from text before text is moved into the document.
  auto entries = read_permission_entries(text, key);
  if (!entries) {
    return fail_reading(std::move(entries.error()));
  }
  // The path is left unset here; load_permission_document sets it after a successful parse.
  return PermissionDocument{
      key, {}, std::move(text), std::move(entries->grants), std::move(entries->unrecognised)};
}

std::expected<PermissionDocument, std::string>
load_permission_document(const std::filesystem::path& path, const PermissionComponentKey& key) {
  auto text = read_regular_file(path);
  if (!text) {
    return fail_reading(fmt::format("Could not read permission metadata: {}", text.error().text()));
  }
  // UTF-8 is checked before parsing, so the XML reader only ever sees valid UTF-8.
  if (auto valid = text::validate_utf8(*text); !valid) {
    return fail_reading(fmt::format("permission metadata is not valid UTF-8: {}",
                                    text::describe_utf8_error(valid.error())));
  }
  auto document = parse_permission_document(key, std::move(*text));
  if (document) {
    // Only a successful parse gets the path.
    document->path = path;
  }
  return document;
}

std::vector<std::optional<std::string>>
read_permission_document_values(std::string_view text, std::span<const std::string_view> elements) {
  // One slot per requested element, each nullopt until that element is found.
  std::vector<std::optional<std::string>> values(elements.size());
  std::size_t found = 0;
  std::size_t depth = 0;
  // The index of the element being read (`kNone` between them) and its text so far.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t capturing = kNone;
  std::string capture;
  const auto wanted = [&](const xml::Event& event) {
    // Matches only direct children of the root in the metadata namespace, and only while no other
    // value is being captured.
    if (depth != 1 || capturing != kNone || !is_metadata_namespace(event)) {
      return kNone;
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
      // A slot already filled is skipped, so the first occurrence wins. With elements {"label",
      // "description"}, a second label is ignored.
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
      // Depth counts every start tag, wanted or not, so an element of the same name nested deeper
      // is never taken.
      ++depth;
      break;
    case xml::EventKind::EmptyTag:
      if (const std::size_t index = wanted(event); index != kNone) {
        // An empty element gives an empty string, not nullopt.
        values[index] = std::string();
        ++found;
      }
      break;
    case xml::EventKind::EndTag:
      depth = depth == 0 ? 0 : depth - 1;
      // Returning to depth 1 with a capture open means the captured element itself closed;
      // elements nested inside it only add their text.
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
  // front() exists because the vector has exactly one slot, one per requested element.
  return std::move(read_permission_document_values(text, std::span(&element, 1)).front());
}

std::optional<std::string> read_permission_license(std::string_view text) {
  auto value = read_permission_document_value(text, "license");
  if (!value) {
    return std::nullopt;
  }
  const std::string_view trimmed = text::trim_white_space(*value);
  // A license that is present but blank reads as absent.
  if (trimmed.empty()) {
    return std::nullopt;
  }
  // Keeps at most kLicenseMaxCharacters scalar values, as counted by take_scalar_values.
  return std::string(text::take_scalar_values(trimmed, kLicenseMaxCharacters));
}

} // namespace quillmark::metadata
