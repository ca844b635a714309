// The metadata type catalogue as the selection screens offer it: the selectable types and the
// categories under which the client files them.
#include "protocol/metadata_type_catalog_wire.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "metadata_types/type_catalogue.h"

namespace quillmark::protocol {
namespace {

using metadata_types::MetadataCategory;
using metadata_types::MetadataTag;
using metadata_types::MetadataType;

// The catalogue followed by the record types; the client lists them in this order.
std::vector<MetadataType> selectable_types() {
  std::vector<MetadataType> types;
  for (const MetadataType type : metadata_types::all_metadata_types()) {
    if (metadata_types::is_selectable_type(type)) {
      types.push_back(type);
    }
  }
  for (std::size_t index = 0; index < metadata_types::kDataRecordTypeCount; ++index) {
    types.push_back(MetadataType::data_record(index));
  }
  return types;
}

// Product bundles, constraint models and record types are the ones that travel as records.
bool is_record_based(MetadataType type) {
  return type.is_data_record() || type.tag() == MetadataTag::ProductBundle ||
         type.tag() == MetadataTag::ConstraintModel;
}

} // namespace

json::Json serialize_metadata_types() {
  json::Json array = json::Json::array();
  for (const MetadataType type : selectable_types()) {
    json::Json object = json::Json::object();
    object["id"] = metadata_types::metadata_type_name(type);
    object["label"] = metadata_types::metadata_group_label(type);
    object["category"] =
        metadata_types::metadata_category_id(metadata_types::metadata_category(type));
    array.push_back(std::move(object));
  }
  return array;
}

json::Json serialize_metadata_categories() {
  std::array<bool, metadata_types::kMetadataCategoryCount> used{};
  std::array<bool, metadata_types::kMetadataCategoryCount> records{};
  for (const MetadataType type : selectable_types()) {
    const auto number = static_cast<std::size_t>(metadata_types::metadata_category(type));
    used.at(number) = true;
    records.at(number) = records.at(number) || is_record_based(type);
  }
  json::Json array = json::Json::array();
  for (const MetadataCategory category : metadata_types::kAllMetadataCategories) {
    const auto number = static_cast<std::size_t>(category);
    if (!used.at(number)) {
      continue;
    }
    json::Json object = json::Json::object();
    object["id"] = metadata_types::metadata_category_id(category);
    object["label"] = metadata_types::metadata_category_label(category);
    object["records"] = records.at(number);
    array.push_back(std::move(object));
  }
  return array;
}

} // namespace quillmark::protocol
