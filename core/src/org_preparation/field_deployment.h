// Creating our external-ID field on a list of objects, with access in the signed-in user's
// Profile, as one metadata deployment.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "packaging/deploy_gateway.h"

namespace quillmark::org_preparation {

inline constexpr std::string_view kExternalIdFieldLabel = "Tideloom External ID";

// Writes the package below `workspace_root`/force-app (replacing an earlier one) and deploys it.
// The failure is a complete text.
std::expected<void, std::string>
deploy_external_id_field(packaging::DeployGateway& gateway,
                         const std::filesystem::path& workspace_root, std::string_view alias,
                         const std::vector<std::string>& objects,
                         const std::optional<std::string>& profile, std::string_view api_version,
                         const concurrency::CancellationProbe& probe);

std::string external_id_field_document();
std::string external_id_access_profile(const std::vector<std::string>& objects);
packaging::DeployRequest external_id_package_components(const std::vector<std::string>& objects,
                                                        std::string_view profile);
std::string escape_xml_text(std::string_view text);
std::string field_creation_failure_text(std::string_view detail);

} // namespace quillmark::org_preparation
