// Rendering and writing the permission retrieve manifest.
#include "retrieval/permission_manifest.h"

#include <array>
#include <cerrno>
#include <map>
#include <system_error>

#include "documents/metadata_namespace.h"
#include "manifests/manifest_writer.h"
#include "retrieval/workspace_file.h"

namespace quillmark::retrieval {
namespace {

// Indexed by the subject variant.
constexpr std::array<std::string_view, 6> kSubjectTypeNames{
    "CustomField", "CustomObject", "ApexClass", "ApexPage", "CustomTab", "RecordType"};

// std::string orders by unsigned bytes, so upper case precedes lower case.
using Members = std::set<std::string>;

// Writes one types element: its members in set order, then the type name, each line indented by
// eight spaces.
void append_types(std::string& out, std::string_view type_name, const Members& members) {
  out += "    <types>\n";
  for (const std::string& member : members) {
    manifests::append_manifest_line(out, "        ", "members", member);
  }
  manifests::append_manifest_line(out, "        ", "name", type_name);
  out += "    </types>\n";
}

} // namespace

std::string render_permission_manifest(std::string_view api_version,
                                       const std::vector<documents::PermissionComponentKey>& keys,
                                       const PermissionSubjects& subjects) {
  // Keyed by type name, so subject types come out in byte order of their names (ApexClass,
  // ApexPage, CustomField, CustomObject, CustomTab, RecordType), not in variant order. The set
  // drops subjects that format to the same member.
  std::map<std::string_view, Members> subject_types;
  for (const domain::PermissionSubject& subject : subjects) {
    subject_types[kSubjectTypeNames[subject.index()]].insert(
        documents::format_permission_subject(subject));
  }
  // Duplicate keys in the vector collapse here into one member.
  std::map<domain::PermissionContainerKind, Members> containers;
  for (const documents::PermissionComponentKey& key : keys) {
    containers[key.kind].insert(key.full_name);
  }

  // With no keys and no subjects, the package holds only the version line.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Package xmlns=\"";
  out += documents::MetadataNamespace;
  out += "\">\n";
  for (const auto& [type_name, members] : subject_types) {
    append_types(out, type_name, members);
  }
  // The map orders PermissionSet before Profile.
  for (const auto& [kind, members] : containers) {
    append_types(out, documents::permission_kind_name(kind), members);
  }
  manifests::append_manifest_line(out, "    ", "version", api_version);
  out += "</Package>\n";
  return out;
}

std::expected<std::filesystem::path, PermissionManifestError>
write_permission_manifest(std::string_view api_version, const std::filesystem::path& path,
                          const std::vector<documents::PermissionComponentKey>& keys,
                          const PermissionSubjects& subjects) {
  // A bare file name has no parent, so nothing is created; create_directories also succeeds when
  // the folders already exist.
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return std::unexpected(PermissionManifestError{
          "Could not create permission manifest parent directory", {error.value()}});
    }
  }
  if (auto written =
          write_workspace_file(path, render_permission_manifest(api_version, keys, subjects));
      !written) {
    return std::unexpected(
        PermissionManifestError{"Could not write permission manifest", written.error()});
  }
  return path;
}

} // namespace quillmark::retrieval
