// The permission model of a permission set or profile: the container's identity, the parsed
// document with its grants, the table of modelled sections, and the small operations on them.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/permission_container_kind.h"
#include "domain/permission_grant.h"
#include "domain/permission_subject.h"

namespace quillmark::documents {

// The identity of one permission container. Keys order by kind (permission sets first), then
// by the full name's bytes.
struct PermissionComponentKey {
  domain::PermissionContainerKind kind = domain::PermissionContainerKind::PermissionSet;
  // Never blank; kept exactly as given, untrimmed.
  std::string full_name;

  friend auto operator<=>(const PermissionComponentKey&, const PermissionComponentKey&) = default;
};

using PermissionGrants = std::map<domain::PermissionSubject, domain::PermissionGrant>;
// Tab visibility words that are not one of the three of the document's kind, kept verbatim.
using UnrecognisedPermissions = std::map<domain::PermissionSubject, std::string>;

// What one document grants. A subject occurs in at most one of the two maps, at most once.
struct PermissionEntries {
  PermissionGrants grants;
  UnrecognisedPermissions unrecognised;

  friend bool operator==(const PermissionEntries&, const PermissionEntries&) = default;
};

// One parsed container. The text is kept exactly as read so that merging can splice it.
struct PermissionDocument {
  PermissionComponentKey key;
  // Empty when the document was parsed from text in memory.
  std::filesystem::path path;
  std::string text;
  PermissionGrants grants;
  UnrecognisedPermissions unrecognised;
};

enum class PermissionSubjectKind { FIELD, OBJECT, APEX_CLASS, APEX_PAGE, TAB, RECORD_TYPE };

// A modelled top-level section: its element in each kind of container, the child that names
// the subject, and the kind of subject it grants access to.
struct PermissionSection {
  std::string_view permission_set_element;
  std::string_view profile_element;
  std::string_view key_child;
  PermissionSubjectKind subject;

  // The element that names this section in messages about a container of `kind`.
  std::string_view element_for(domain::PermissionContainerKind kind) const;
};

// The row for a top-level element name (exact case), whatever the document's kind: the tab
// section answers to both tabSettings and tabVisibilities. None for unmodelled elements.
const PermissionSection* permission_section_by_element(std::string_view element);

// The row of the section that grants access to subjects of `kind`.
const PermissionSection& permission_section_of(PermissionSubjectKind kind);

// Entries of permission documents by subject kind and key text (the key child's text, which is
// the subject's display text), each with a small value. A large profile lists tens of thousands
// of entries: a node-based map allocated once for each, where this table appends to two arrays.
// The key texts are views: what they point into must outlive the table.
class PermissionKeyTable {
 public:
  static constexpr std::uint32_t kNoValue = std::numeric_limits<std::uint32_t>::max();

  // A key with its hash, computed once however many tables it is looked up in.
  struct Key {
    PermissionSubjectKind kind;
    std::string_view name;
    std::uint64_t hash;
  };
  static Key key(PermissionSubjectKind kind, std::string_view name);

  // The key's value, or kNoValue when the key was never added.
  std::uint32_t find(const Key& key) const;
  // The key's value, added as kNoValue when the key is new.
  std::uint32_t& operator[](const Key& key);

  std::size_t size() const { return entries_.size(); }
  // Room for `count` keys without growing.
  void reserve(std::size_t count);

 private:
  struct Entry {
    std::string_view name;
    std::uint64_t hash;
    PermissionSubjectKind kind;
    std::uint32_t value;
  };
  // 0 for a free slot; otherwise the hash's upper half beside the entry's index plus one, so
  // that most misses are decided without touching the entries.
  using Slot = std::uint64_t;

  // The slot holding the key, or the free slot where it belongs.
  std::size_t find_slot(const Key& key) const;
  void grow();
  void rehash(std::size_t slots);

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

// An ASCII letter, then letters, digits and underscores, not ending in an underscore.
bool is_permission_api_name(std::string_view name);

// A blank full name is a programming fault (std::logic_error): callers validate container
// names before building keys.
PermissionComponentKey new_permission_component_key(domain::PermissionContainerKind kind,
                                                    std::string full_name);

// "Object.Field" for fields, "Object.RecordType" for record types, the bare name otherwise.
std::string format_permission_subject(const domain::PermissionSubject& subject);

PermissionSubjectKind permission_subject_kind(const domain::PermissionSubject& subject);
std::string_view permission_subject_kind_name(PermissionSubjectKind kind);

// "PermissionSet" or "Profile", which is also the root element of its documents.
std::string_view permission_kind_name(domain::PermissionContainerKind kind);

// The level a tab visibility word stands for in a container of `kind`; none for any other word.
std::optional<domain::TabVisibility> tab_visibility_from_word(domain::PermissionContainerKind kind,
                                                              std::string_view word);

// The word a container of `kind` writes for the level.
std::string_view tab_visibility_word(domain::PermissionContainerKind kind,
                                     domain::TabVisibility visibility);

// Whether the target org's PermissionSet field map (field API name to label) has the field
// "Permissions" + `name`, compared exactly.
bool is_known_user_permission(const std::map<std::string, std::string>& permission_set_fields,
                              std::string_view name);

} // namespace quillmark::documents
