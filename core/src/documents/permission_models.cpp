// The permission section table and the small operations of the permission model.
#include "documents/permission_models.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "text/white_space.h"

namespace quillmark::documents {
namespace {

using domain::PermissionContainerKind;
using domain::TabVisibility;

// Only the tab row names a different element for permission sets and profiles; every other row
// uses one element for both.
constexpr std::array<PermissionSection, 6> kPermissionSections{{
    {"fieldPermissions", "fieldPermissions", "field", PermissionSubjectKind::FIELD},
    {"objectPermissions", "objectPermissions", "object", PermissionSubjectKind::OBJECT},
    {"classAccesses", "classAccesses", "apexClass", PermissionSubjectKind::APEX_CLASS},
    {"pageAccesses", "pageAccesses", "apexPage", PermissionSubjectKind::APEX_PAGE},
    {"tabSettings", "tabVisibilities", "tab", PermissionSubjectKind::TAB},
    {"recordTypeVisibilities", "recordTypeVisibilities", "recordType",
     PermissionSubjectKind::RECORD_TYPE},
}};

// The rows stand in the order of the subject kinds, so a kind indexes its row.
constexpr bool sections_follow_subject_kinds() {
  // This runs at compile time through the static_assert below, so reordering either the rows or
  // the kinds breaks the build.
  for (std::size_t i = 0; i < kPermissionSections.size(); ++i) {
    if (static_cast<std::size_t>(kPermissionSections[i].subject) != i) {
      return false;
    }
  }
  return true;
}
static_assert(sections_follow_subject_kinds());

// Indexed by subject kind in the same order as the table rows.
constexpr std::array<std::string_view, 6> kSubjectKindNames{"FIELD",     "OBJECT", "APEX_CLASS",
                                                            "APEX_PAGE", "TAB",    "RECORD_TYPE"};

struct TabWords {
  std::array<std::string_view, 3> permission_set;
  std::array<std::string_view, 3> profile;
};
// Indexed by level.
constexpr TabWords kTabWords{{"None", "Available", "Visible"},
                             {"Hidden", "DefaultOff", "DefaultOn"}};

// The two word lists share their order, so a visibility level picks the same position in either.
const std::array<std::string_view, 3>& tab_words_of(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? kTabWords.profile : kTabWords.permission_set;
}

// The slot count is always a power of two, so `hash & mask` picks a slot.
constexpr std::size_t kFirstKeyTableSlots = 64;
constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ULL;

// A multiply-and-fold hash eight bytes at a time: key texts are short API names, for which a
// general-purpose string hash costs more than the rest of the look-up.
std::uint64_t hash_key(PermissionSubjectKind kind, std::string_view name) {
  // The seed folds in the kind, so one name under two kinds hashes apart. It also folds in the
  // length, so a short tail padded with zero bytes does not collide with a longer name.
  std::uint64_t hash = (static_cast<std::uint64_t>(kind) + 1) * kHashMultiplier ^ name.size();
  const char* bytes = name.data();
  std::size_t left = name.size();
  const auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * kHashMultiplier;
    hash ^= hash >> 32;
  };
  // For example, "Account__c" (10 bytes) gives one full 8-byte word here, then a tail of 2 bytes.
  for (; left >= 8; bytes += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    mix(word);
  }
  if (left > 0) {
    // Byte by byte: a copy of a length not known in advance is a library call.
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < left; ++i) {
      // Tail bytes are placed low byte first, matching a zero-padded 8-byte copy on a
      // little-endian machine.
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    mix(word);
  }
  // The last multiply and shift spread the high bits into the low bits that the slot mask uses.
  hash *= kHashMultiplier;
  return hash ^ (hash >> 29);
}

} // namespace

PermissionKeyTable::Key PermissionKeyTable::key(PermissionSubjectKind kind, std::string_view name) {
  return {kind, name, hash_key(kind, name)};
}

// Linear probing over packed slots: the high 32 bits hold a hash tag and the low 32 bits hold a
// 1-based entry index, so 0 always means empty. The search returns the matching slot or the first
// empty one. It ends because callers keep the table at most half full and never probe an empty
// table.
std::size_t PermissionKeyTable::find_slot(const Key& key) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = key.hash >> 32;
  for (std::size_t index = key.hash & mask;; index = (index + 1) & mask) {
    const Slot slot = slots_[index];
    if (slot == 0) {
      return index;
    }
    // Comparing tags first avoids touching the entry array for most slots that hold other keys.
    if (slot >> 32 == tag) {
      const Entry& entry = entries_[(slot & 0xFFFFFFFFU) - 1];
      if (entry.hash == key.hash && entry.kind == key.kind && entry.name == key.name) {
        return index;
      }
    }
  }
}

// Gives kNoValue both for an absent key and for a key inserted through operator[] whose value was
// never set.
std::uint32_t PermissionKeyTable::find(const Key& key) const {
  if (slots_.empty()) {
    return kNoValue;
  }
  const Slot slot = slots_[find_slot(key)];
  return slot == 0 ? kNoValue : entries_[(slot & 0xFFFFFFFFU) - 1].value;
}

// This only grows. The slot count becomes the first power of two from 64 that is at least twice
// `count`; for 100, that is 64 → 128 → 256.
void PermissionKeyTable::reserve(std::size_t count) {
  entries_.reserve(count);
  if (2 * count > slots_.size()) {
    std::size_t slots = kFirstKeyTableSlots;
    while (slots < 2 * count) {
      slots *= 2;
    }
    rehash(slots);
  }
}

// Growing happens before the probe, so the slot index found below stays valid for the insert.
std::uint32_t& PermissionKeyTable::operator[](const Key& key) {
  // Half full at most, so that a miss ends after a short run of probes.
  if (2 * (entries_.size() + 1) > slots_.size()) {
    grow();
  }
  const std::size_t index = find_slot(key);
  if (slots_[index] == 0) {
    // The 1-based index must stay below kNoValue, or a stored index could not be told from the
    // no-value mark.
    if (entries_.size() >= kNoValue - 1) {
      throw std::length_error("too many permission entries");
    }
    entries_.push_back({key.name, key.hash, key.kind, kNoValue});
    // After the push the entry's 1-based index equals the array size, which is packed under the
    // hash tag.
    slots_[index] = (key.hash >> 32 << 32) | entries_.size();
  }
  return entries_[(slots_[index] & 0xFFFFFFFFU) - 1].value;
}

void PermissionKeyTable::grow() {
  // Doubles the slot count, starting at 64 for an empty table.
  rehash(std::max(kFirstKeyTableSlots, 2 * slots_.size()));
}

// Entries keep their positions and only slots are rebuilt. No key comparison is needed, since
// every stored key is already distinct.
void PermissionKeyTable::rehash(std::size_t slots) {
  slots_.assign(slots, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t index = entries_[i].hash & mask;
    while (slots_[index] != 0) {
      index = (index + 1) & mask;
    }
    slots_[index] = (entries_[i].hash >> 32 << 32) | (i + 1);
  }
}

std::string_view PermissionSection::element_for(PermissionContainerKind kind) const {
  return kind == PermissionContainerKind::Profile ? profile_element : permission_set_element;
}

// Either column matches, so both "tabSettings" and "tabVisibilities" find the tab row.
const PermissionSection* permission_section_by_element(std::string_view element) {
  const auto found =
      std::ranges::find_if(kPermissionSections, [element](const PermissionSection& row) {
        return row.permission_set_element == element || row.profile_element == element;
      });
  return found == kPermissionSections.end() ? nullptr : &*found;
}

// Direct indexing relies on the compile-time check that rows follow the kinds.
const PermissionSection& permission_section_of(PermissionSubjectKind kind) {
  return kPermissionSections[static_cast<std::size_t>(kind)];
}

// For example, "Account__c" passes; "_x" fails for its first character and "Field_" for its last.
// Only ASCII letters and digits count.
bool is_permission_api_name(std::string_view name) {
  // Checked by hand: a large profile asks this twice for every field it lists.
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_letter_or_digit = [&](char c) { return is_letter(c) || (c >= '0' && c <= '9'); };
  if (name.empty() || !is_letter(name.front()) || !is_letter_or_digit(name.back())) {
    return false;
  }
  return std::ranges::all_of(name, [&](char c) { return is_letter_or_digit(c) || c == '_'; });
}

PermissionComponentKey new_permission_component_key(PermissionContainerKind kind,
                                                    std::string full_name) {
  // Callers reading outside names check blankness first through named_permission_component_key.
  if (text::trim_white_space(full_name).empty()) {
    throw std::logic_error("Permission metadata full name must not be blank");
  }
  return {kind, std::move(full_name)};
}

// A field gives "Account.Name", a record type "Account.Business", an object "Account", and any
// other subject its name.
std::string format_permission_subject(const domain::PermissionSubject& subject) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, domain::FieldSubject>) {
          return value.object + "." + value.field;
        } else if constexpr (std::is_same_v<T, domain::RecordTypeSubject>) {
          return value.object + "." + value.record_type;
        } else if constexpr (std::is_same_v<T, domain::ObjectSubject>) {
          return value.object;
        } else {
          return value.name;
        }
      },
      subject);
}

// Nothing here checks that order; it rests on the variant's declaration.
PermissionSubjectKind permission_subject_kind(const domain::PermissionSubject& subject) {
  // The variant's alternatives stand in the order of the kinds.
  return static_cast<PermissionSubjectKind>(subject.index());
}

std::string_view permission_subject_kind_name(PermissionSubjectKind kind) {
  return kSubjectKindNames[static_cast<std::size_t>(kind)];
}

std::string_view permission_kind_name(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? "Profile" : "PermissionSet";
}

// at() throws std::out_of_range for a level outside the three words.
std::string_view tab_visibility_word(PermissionContainerKind kind, TabVisibility visibility) {
  return tab_words_of(kind).at(static_cast<std::size_t>(visibility));
}

// Only the given container kind's words are accepted, so "Hidden" for a permission set gives
// nothing.
std::optional<TabVisibility> tab_visibility_from_word(PermissionContainerKind kind,
                                                      std::string_view word) {
  const auto& words = tab_words_of(kind);
  const auto found = std::ranges::find(words, word);
  if (found == words.end()) {
    return std::nullopt;
  }
  return static_cast<TabVisibility>(found - words.begin());
}

// For example, "ModifyAllData" is known when "PermissionsModifyAllData" is a key of the map.
bool is_known_user_permission(const std::map<std::string, std::string>& permission_set_fields,
                              std::string_view name) {
  return permission_set_fields.contains("Permissions" + std::string(name));
}

} // namespace quillmark::documents
