// The seventeen groups under which the client files metadata types, with their wire ids and
// display labels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmark::metadata_types {

enum class MetadataCategory : std::uint8_t {
  Core = 0,
  ObjectsAndFields = 1,
  Code = 2,
  UiAndNavigation = 3,
  Automation = 4,
  SecurityAndSharing = 5,
  IntegrationAndAuth = 6,
  ServiceCloud = 7,
  ExperienceCloud = 8,
  Analytics = 9,
  SalesCloud = 10,
  EmailAndTemplates = 11,
  Localization = 12,
  Mobile = 13,
  MarketingAndDataCloud = 14,
  RevenueCloud = 15,
  Legacy = 16,
};

inline constexpr std::size_t kMetadataCategoryCount = 17;

// Every category in ascending number order.
inline constexpr std::array<MetadataCategory, kMetadataCategoryCount> kAllMetadataCategories = [] {
  std::array<MetadataCategory, kMetadataCategoryCount> all{};
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<MetadataCategory>(i);
  }
  return all;
}();

// The id sent to the client, e.g. "ObjectsAndFields".
std::string_view metadata_category_id(MetadataCategory category);

// The label shown to the user, e.g. "Objects & Fields".
std::string_view metadata_category_label(MetadataCategory category);

} // namespace quillmark::metadata_types
