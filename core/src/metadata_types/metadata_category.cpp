// Wire ids and labels of the metadata categories.
#include "metadata_types/metadata_category.h"

#include <stdexcept>

namespace quillmark::metadata_types {
namespace {

// One row of the table: the enum value the row is for, the id sent to the client and the label
// shown to the user. The views point at string literals, so they stay valid for the whole program.
struct CategoryText {
  MetadataCategory category;
  std::string_view id;
  std::string_view label;
};

// Row n describes category n.
constexpr std::array<CategoryText, kMetadataCategoryCount> kCategoryTexts{{
    {MetadataCategory::Core, "Core", "Core"},
    {MetadataCategory::ObjectsAndFields, "ObjectsAndFields", "Objects & Fields"},
    {MetadataCategory::Code, "Code", "Code"},
    {MetadataCategory::UiAndNavigation, "UiAndNavigation", "UI & Navigation"},
    {MetadataCategory::Automation, "Automation", "Automation"},
    {MetadataCategory::SecurityAndSharing, "SecurityAndSharing", "Security & Sharing"},
    {MetadataCategory::IntegrationAndAuth, "IntegrationAndAuth", "Integration & Auth"},
    {MetadataCategory::ServiceCloud, "ServiceCloud", "Service Cloud"},
    {MetadataCategory::ExperienceCloud, "ExperienceCloud", "Experience Cloud"},
    {MetadataCategory::Analytics, "Analytics", "Analytics"},
    {MetadataCategory::SalesCloud, "SalesCloud", "Sales Cloud"},
    {MetadataCategory::EmailAndTemplates, "EmailAndTemplates", "Email & Templates"},
    {MetadataCategory::Localization, "Localization", "Localization"},
    {MetadataCategory::Mobile, "Mobile", "Mobile"},
    {MetadataCategory::MarketingAndDataCloud, "MarketingAndDataCloud", "Marketing & Data Cloud"},
    {MetadataCategory::RevenueCloud, "RevenueCloud", "Revenue Cloud"},
    {MetadataCategory::Legacy, "Legacy", "Legacy"},
}};

// Checks at compile time that each row's category number equals its position, so texts_of can
// index the table directly by the enum value. A reordered or missing row stops the build through
// the static_assert below.
constexpr bool rows_follow_numbers() {
  for (std::size_t i = 0; i < kCategoryTexts.size(); ++i) {
    if (static_cast<std::size_t>(kCategoryTexts[i].category) != i) {
      return false;
    }
  }
  return true;
}
static_assert(rows_follow_numbers());

// Finds a category's row by using the enum's number as the index. The bounds check catches a value
// cast from an out-of-range integer, e.g. static_cast<MetadataCategory>(17), which would otherwise
// read past the array. Such a value is treated as a programming fault.
const CategoryText& texts_of(MetadataCategory category) {
  const auto number = static_cast<std::size_t>(category);
  if (number >= kCategoryTexts.size()) {
    throw std::logic_error("MetadataCategory outside its 17 values");
  }
  return kCategoryTexts[number];
}

} // namespace

// Example: ObjectsAndFields has number 1, so row 1 is used and the result is "ObjectsAndFields".
// The view points at static storage, so the caller may keep it.
std::string_view metadata_category_id(MetadataCategory category) {
  return texts_of(category).id;
}

// Example: ObjectsAndFields gives "Objects & Fields". An out-of-range value throws
// std::logic_error here, as it does for the id.
std::string_view metadata_category_label(MetadataCategory category) {
  return texts_of(category).label;
}

} // namespace quillmark::metadata_types
