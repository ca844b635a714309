// The identifier of a kind of component: a specific type, a table-driven generic type or a
// Revenue Cloud object whose records travel as data.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "metadata_types/data_registry.h"

namespace quillmark::metadata_types {

// Values are fixed: the order of types follows them.
enum class MetadataTag : std::uint16_t {
  CustomField = 0,
  CustomObject = 1,
  CustomMetadataType = 2,
  PlatformEvent = 3,
  ApexClass = 4,
  ApexTrigger = 5,
  LightningComponentBundle = 6,
  AuraDefinitionBundle = 7,
  ApexPage = 8,
  Layout = 9,
  Flow = 10,
  ProductBundle = 11,
  ConstraintModel = 12,
  Generic = 13,
  DataRecord = 14,
};

inline constexpr std::size_t kSpecificTypeCount = 13;
inline constexpr std::size_t kGenericTypeCount = 151;

inline constexpr const char* kGenericIndexInvariant =
    "Generic index is produced only by registry lookups";
inline constexpr const char* kDataRecordIndexInvariant =
    "DataRecord index is produced only by registry lookups";

// A small value: the tag, and for `Generic` and `DataRecord` the row index in the generic
// table or the data registry (0 otherwise). Ordered by tag, then index; because both tables
// are sorted by name, that is catalogue order.
class MetadataType {
 public:
  static const MetadataType CustomField;
  static const MetadataType CustomObject;
  static const MetadataType CustomMetadataType;
  static const MetadataType PlatformEvent;
  static const MetadataType ApexClass;
  static const MetadataType ApexTrigger;
  static const MetadataType LightningComponentBundle;
  static const MetadataType AuraDefinitionBundle;
  static const MetadataType ApexPage;
  static const MetadataType Layout;
  static const MetadataType Flow;
  static const MetadataType ProductBundle;
  static const MetadataType ConstraintModel;

  // Indexes come only from the catalogue's lookups and iteration or the registry's own
  // enumeration; any other value is a programming fault (std::logic_error).
  static constexpr MetadataType generic(std::size_t index) {
    if (index >= kGenericTypeCount) {
      throw std::logic_error(kGenericIndexInvariant);
    }
    return MetadataType{MetadataTag::Generic, static_cast<std::uint16_t>(index)};
  }
  static constexpr MetadataType data_record(std::size_t index) {
    if (index >= kDataRecordTypeCount) {
      throw std::logic_error(kDataRecordIndexInvariant);
    }
    return MetadataType{MetadataTag::DataRecord, static_cast<std::uint16_t>(index)};
  }

  constexpr MetadataTag tag() const { return tag_; }
  constexpr std::uint16_t index() const { return index_; }
  constexpr bool is_generic() const { return tag_ == MetadataTag::Generic; }
  constexpr bool is_data_record() const { return tag_ == MetadataTag::DataRecord; }

  friend constexpr bool operator==(const MetadataType&, const MetadataType&) = default;
  friend constexpr std::strong_ordering operator<=>(const MetadataType&,
                                                    const MetadataType&) = default;

 private:
  constexpr MetadataType(MetadataTag tag, std::uint16_t index) : tag_{tag}, index_{index} {}

  // Declaration order is the comparison order.
  MetadataTag tag_;
  std::uint16_t index_;
};

inline constexpr MetadataType MetadataType::CustomField{MetadataTag::CustomField, 0};
inline constexpr MetadataType MetadataType::CustomObject{MetadataTag::CustomObject, 0};
inline constexpr MetadataType MetadataType::CustomMetadataType{MetadataTag::CustomMetadataType, 0};
inline constexpr MetadataType MetadataType::PlatformEvent{MetadataTag::PlatformEvent, 0};
inline constexpr MetadataType MetadataType::ApexClass{MetadataTag::ApexClass, 0};
inline constexpr MetadataType MetadataType::ApexTrigger{MetadataTag::ApexTrigger, 0};
inline constexpr MetadataType MetadataType::LightningComponentBundle{
    MetadataTag::LightningComponentBundle, 0};
inline constexpr MetadataType MetadataType::AuraDefinitionBundle{MetadataTag::AuraDefinitionBundle,
                                                                 0};
inline constexpr MetadataType MetadataType::ApexPage{MetadataTag::ApexPage, 0};
inline constexpr MetadataType MetadataType::Layout{MetadataTag::Layout, 0};
inline constexpr MetadataType MetadataType::Flow{MetadataTag::Flow, 0};
inline constexpr MetadataType MetadataType::ProductBundle{MetadataTag::ProductBundle, 0};
inline constexpr MetadataType MetadataType::ConstraintModel{MetadataTag::ConstraintModel, 0};

} // namespace quillmark::metadata_types
