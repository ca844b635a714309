// The API version from which bundle and model documents exist.
#include <gtest/gtest.h>

#include "revenue_documents/bundle_api_version.h"

namespace quillmark::revenue_documents::bundles {
namespace {

TEST(BundleApiVersion, MajorNumberAboveSixtySix) {
  for (const std::string_view accepted : {"67.0", "67", "070.0", "+68.5", "4294967295.0"}) {
    EXPECT_TRUE(supports_bundle_documents(accepted)) << accepted;
  }
  for (const std::string_view refused :
       {"66.0", "66.9", ".67", "", "-67.0", "++67", "67a.0", "100000000000.0", " 67.0"}) {
    EXPECT_FALSE(supports_bundle_documents(refused)) << refused;
  }
}

} // namespace
} // namespace quillmark::revenue_documents::bundles
