// What the compare asks of the service that writes product-bundle and constraint-model
// documents into a comparison's two projects, and what that service reports back.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metadata_types/component_key.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::app_ports {

// The documents of the selected bundles and models, read from both orgs and written into the
// metadata folders of the two projects.
struct BundleDocumentRequest {
  std::string source_username{};
  std::string target_username{};
  std::string source_alias{};
  std::string target_alias{};
  std::set<std::string> bundle_names{};
  std::set<std::string> model_names{};
  std::string api_version{};
  std::filesystem::path source_folder{};
  std::filesystem::path target_folder{};

  friend bool operator==(const BundleDocumentRequest&, const BundleDocumentRequest&) = default;
};

// What writing the bundle and model documents reported: warnings, and the types and
// components whose documents could not be produced, with the reason.
struct RevenueCloudDocumentsResult {
  std::vector<std::string> warnings{};
  std::map<metadata_types::MetadataType, std::string> type_failures{};
  std::map<metadata_types::ComponentKey, std::string> component_failures{};

  friend bool operator==(const RevenueCloudDocumentsResult&,
                         const RevenueCloudDocumentsResult&) = default;
};

} // namespace quillmark::app_ports
