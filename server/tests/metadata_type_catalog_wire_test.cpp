// The type catalogue of the selection screens on the wire: the exact bytes of both arrays, and
// the rules that decide which types and categories appear.
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/metadata_type_catalog_wire.h"
#include "wire_fixture.h"

namespace quillmark::protocol {
namespace {

using test_support::compact_fixture;

TEST(MetadataTypeCatalogWire, TypesAreWrittenByteForByte) {
  EXPECT_EQ(json::write_compact(serialize_metadata_types()),
            compact_fixture("metadata_types.json"));
}

TEST(MetadataTypeCatalogWire, CategoriesAreWrittenByteForByte) {
  EXPECT_EQ(json::write_compact(serialize_metadata_categories()),
            compact_fixture("metadata_categories.json"));
}

TEST(MetadataTypeCatalogWire, OnlySelectableTypesAppearAndRecordTypesComeLast) {
  const json::Json types = serialize_metadata_types();
  std::set<std::string> ids;
  for (const auto& entry : types) {
    ids.insert(entry.at("id").get<std::string>());
  }
  EXPECT_EQ(ids.size(), types.size()) << "a type is listed twice";
  EXPECT_FALSE(ids.contains("CustomObject"));
  EXPECT_FALSE(ids.contains("ExpressionSetDefinition"));
  EXPECT_TRUE(ids.contains("ExpressionSetDefinitionVersion"));

  // 164 catalogue types less the two that cannot be chosen, then the 33 record types.
  constexpr std::size_t kSelectableCatalogueTypes = metadata_types::kCatalogueTypeCount - 2;
  ASSERT_EQ(types.size(), kSelectableCatalogueTypes + metadata_types::kDataRecordTypeCount);
  for (std::size_t i = 0; i < types.size(); ++i) {
    const auto type = metadata_types::metadata_type_from_name(types[i].at("id").get<std::string>());
    ASSERT_TRUE(type.has_value()) << types[i];
    EXPECT_EQ(type->is_data_record(), i >= kSelectableCatalogueTypes) << types[i];
    if (type->is_data_record()) {
      EXPECT_EQ(types[i].at("category"), "RevenueCloud") << types[i];
    }
  }
}

TEST(MetadataTypeCatalogWire, CategoriesFollowTheSelectableTypes) {
  const json::Json types = serialize_metadata_types();
  const json::Json categories = serialize_metadata_categories();

  std::set<std::string> used;
  for (const auto& entry : types) {
    used.insert(entry.at("category").get<std::string>());
  }
  std::set<std::string> listed;
  for (const auto& category : categories) {
    listed.insert(category.at("id").get<std::string>());
    // Only the Revenue Cloud group holds types built from records.
    EXPECT_EQ(category.at("records").get<bool>(), category.at("id") == "RevenueCloud") << category;
  }
  EXPECT_EQ(listed, used);
  // No type files under Legacy, so the client gets no empty group.
  EXPECT_FALSE(listed.contains("Legacy"));
}

} // namespace
} // namespace quillmark::protocol
