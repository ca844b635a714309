// The external-ID field package: its documents, its files and its deployment.
#include "org_preparation/field_deployment.h"

#include <fstream>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "documents/metadata_namespace.h"
#include "metadata_types/path_safety.h"
#include "org_preparation/external_keys.h"
#include "retrieval/workspace.h"
#include "text/control_characters.h"
#include "text/white_space.h"

namespace quillmark::org_preparation {
namespace {

constexpr std::string_view kDeploymentCancelledText =
    "Salesforce metadata deployment was cancelled.";
constexpr std::string_view kNoProfileText =
    "Could not resolve the profile of the signed-in user, so the external ID field would have "
    "been created without access to it. Nothing was changed in this org.";
constexpr std::string_view kPackageNotWrittenText =
    "The external ID field package could not be written on this machine.";
constexpr std::string_view kUnsafePathText =
    "Preparation package destination path is not a safe relative path.";

std::string field_member(std::string_view object) {
  return fmt::format("{}.{}", object, kExternalIdFieldName);
}

std::set<std::string> sorted_objects(const std::vector<std::string>& objects) {
  return {objects.begin(), objects.end()};
}

// The project folder made absolute and lexically normal, without asking the file system.
std::filesystem::path project_folder(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(root, error);
  if (error) {
    absolute = root;
  }
  return absolute.lexically_normal();
}

std::expected<void, std::string> write_package_file(const std::filesystem::path& force_app,
                                                    const std::string& relative,
                                                    const std::string& text) {
  if (!metadata_types::is_safe_relative_path(relative, false)) {
    return std::unexpected(fmt::format("{} Offending path: {}", kUnsafePathText,
                                       text::replace_control_characters(relative)));
  }
  const std::filesystem::path file = force_app / relative;
  if (!file.has_parent_path()) {
    return std::unexpected(std::string(kPackageNotWrittenText));
  }
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return std::unexpected(std::string(kPackageNotWrittenText));
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    return std::unexpected(std::string(kPackageNotWrittenText));
  }
  return {};
}

std::string deploy_failure_detail(const packaging::DeployError& error) {
  return std::visit(
      [](const auto& failure) -> std::string {
        using Failure = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<Failure, packaging::DeployError::Failed>) {
          return failure.message;
        } else {
          return failure.rejections.empty() ? failure.message : failure.rejections.front().message;
        }
      },
      error.value);
}

} // namespace

std::string escape_xml_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&apos;";
      break;
    default:
      escaped.push_back(c);
    }
  }
  return escaped;
}

std::string external_id_field_document() {
  return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<CustomField xmlns=\"{}\">\n"
                     "    <fullName>{}</fullName>\n"
                     "    <caseSensitive>false</caseSensitive>\n"
                     "    <externalId>true</externalId>\n"
                     "    <label>{}</label>\n"
                     "    <length>18</length>\n"
                     "    <required>false</required>\n"
                     "    <trackTrending>false</trackTrending>\n"
                     "    <type>Text</type>\n"
                     "    <unique>true</unique>\n"
                     "</CustomField>\n",
                     documents::MetadataNamespace, escape_xml_text(kExternalIdFieldName),
                     escape_xml_text(kExternalIdFieldLabel));
}

std::string external_id_access_profile(const std::vector<std::string>& objects) {
  std::string document = fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<Profile xmlns=\"{}\">\n",
                                     documents::MetadataNamespace);
  for (const std::string& object : sorted_objects(objects)) {
    document += fmt::format("    <fieldPermissions>\n"
                            "        <editable>true</editable>\n"
                            "        <field>{}</field>\n"
                            "        <readable>true</readable>\n"
                            "    </fieldPermissions>\n",
                            escape_xml_text(field_member(object)));
  }
  document += "</Profile>\n";
  return document;
}

packaging::DeployRequest external_id_package_components(const std::vector<std::string>& objects,
                                                        std::string_view profile) {
  packaging::DeployRequest components;
  for (const std::string& object : objects) {
    components.insert({"CustomField", field_member(object)});
  }
  components.insert({"Profile", std::string(profile)});
  return components;
}

std::string field_creation_failure_text(std::string_view detail) {
  const std::string_view trimmed = text::trim_white_space(detail);
  if (trimmed.empty()) {
    return "The external ID field could not be created in this org.";
  }
  return fmt::format("The external ID field could not be created in this org. {}", trimmed);
}

std::expected<void, std::string>
deploy_external_id_field(packaging::DeployGateway& gateway,
                         const std::filesystem::path& workspace_root, std::string_view alias,
                         const std::vector<std::string>& objects,
                         const std::optional<std::string>& profile, std::string_view api_version,
                         const concurrency::CancellationProbe& probe) {
  if (objects.empty()) {
    return {};
  }
  if (probe.is_cancelled()) {
    return std::unexpected(std::string(kDeploymentCancelledText));
  }
  if (!profile) {
    return std::unexpected(std::string(kNoProfileText));
  }
  const std::filesystem::path project = project_folder(workspace_root);
  const std::filesystem::path force_app = project / "force-app";
  if (!retrieval::write_sfdx_project_file(project, api_version)) {
    return std::unexpected(std::string(kPackageNotWrittenText));
  }
  std::error_code error;
  std::filesystem::remove_all(force_app, error);
  if (!error) {
    std::filesystem::create_directories(force_app, error);
  }
  if (error) {
    return std::unexpected(std::string(kPackageNotWrittenText));
  }
  const std::string field_document = external_id_field_document();
  for (const std::string& object : objects) {
    auto written = write_package_file(
        force_app, fmt::format("objects/{}/fields/{}.field-meta.xml", object, kExternalIdFieldName),
        field_document);
    if (!written) {
      return written;
    }
  }
  auto profile_written =
      write_package_file(force_app, fmt::format("profiles/{}.profile-meta.xml", *profile),
                         external_id_access_profile(objects));
  if (!profile_written) {
    return profile_written;
  }
  if (probe.is_cancelled()) {
    return std::unexpected(std::string(kDeploymentCancelledText));
  }
  auto reply = gateway.deploy_with_cli(force_app, project, alias,
                                       external_id_package_components(objects, *profile), probe);
  if (!reply) {
    return std::unexpected(field_creation_failure_text(deploy_failure_detail(reply.error())));
  }
  return {};
}

} // namespace quillmark::org_preparation
