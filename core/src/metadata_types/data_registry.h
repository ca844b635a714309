// The static registry of the 33 Revenue Cloud objects whose records travel as data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace quillmark::metadata_types {

inline constexpr std::size_t kDataRecordTypeCount = 33;

// A short list of field names held inline, so the registry stays one constexpr table.
// No list in the registry names more than two fields.
class FieldList {
 public:
  static constexpr std::size_t kCapacity = 2;

  constexpr FieldList() = default;
  constexpr explicit FieldList(std::string_view first) : names_{first}, size_{1} {}
  constexpr FieldList(std::string_view first, std::string_view second)
      : names_{first, second}, size_{2} {}

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const std::string_view* begin() const { return names_.data(); }
  constexpr const std::string_view* end() const { return names_.data() + size_; }
  constexpr std::string_view operator[](std::size_t i) const { return names_[i]; }
  constexpr std::span<const std::string_view> names() const { return {names_.data(), size_}; }

 private:
  std::array<std::string_view, kCapacity> names_{};
  std::size_t size_ = 0;
};

// One key field; none for objects without a key field of their own.
struct KeyField {
  std::optional<std::string_view> field;
};

// Several fields that together identify a record.
struct CompositeKey {
  FieldList fields;
};

// The natural key that matches a record of one object between two orgs.
using RecordKey = std::variant<KeyField, CompositeKey>;

struct DataRegistryEntry {
  RecordKey key;
  // Also the type id of the object's `DataRecord` metadata type.
  std::string_view object_api_name;
  std::string_view plural_label;
  std::string_view singular_label;
  // Lookups to the same object or to one later in the load order: set once the records exist.
  FieldList lookups_written_after_insert;
  // Left out of every record copied to the target.
  FieldList fields_never_copied;
  // 1 to 33, unique: parents load before their children.
  std::uint8_t load_order;
};

// The 33 rows sorted by object API name in byte order; the position is the DataRecord index.
std::span<const DataRegistryEntry, kDataRecordTypeCount> data_registry();

// The row of a DataRecord index. An index of 33 or more never comes from a registry lookup,
// so it is a broken invariant (std::logic_error).
const DataRegistryEntry& data_registry_entry(std::size_t index);

// Exact, case-sensitive binary search by object API name; the result is the DataRecord index.
std::optional<std::size_t> find_data_record_type(std::string_view object_api_name);

// All 33 rows by ascending load order (computed once, at compile time).
std::span<const DataRegistryEntry* const, kDataRecordTypeCount> data_record_types_in_load_order();

} // namespace quillmark::metadata_types
