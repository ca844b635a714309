// Relative paths of a component's files in an SFDX source tree, derived from its type's path
// template and its API name, and the matching of deploy-reported paths to package members.
//
// Paths are relative to the package directory (e.g. main/default), use "/" and never touch the
// file system. A name that does not fit its form gives no path. The Flat, ObjectChild and
// container forms also check the finished path with `domain::is_safe_relative_path_basic`.
// The field-under-object, object-folder, layout and flow forms, the source files and the
// package member paths are not checked beyond their name requirements: callers that read or
// write files check the finished path themselves before using it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "metadata_types/type_descriptor.h"

namespace quillmark::metadata_types {

// The path of the component's XML document at `location`.
std::optional<std::string> component_source_path(const DocumentLocation& location,
                                                 std::string_view name);

// The metadata file of a component: its document, the -meta.xml companion of a source file or
// the container document that holds it. Bundles have none, which is not a failure.
struct MetaFilePath {
  enum class Outcome { Path, NotDerivable, NoMetadataFile };
  Outcome outcome;
  // Set only for Outcome::Path.
  std::string path;

  friend bool operator==(const MetaFilePath&, const MetaFilePath&) = default;
};
MetaFilePath component_meta_file_path(const PathTemplate& path_template, std::string_view name);

// The file that represents the component in a deploy package: the document of the
// object/folder family or the source file; none for container children and bundles.
std::optional<std::string> component_path_for_deploy(const PathTemplate& path_template,
                                                     std::string_view name);

// <folder>/<bundle>/<file> for a bundle type when both names are non-empty.
std::optional<std::string> component_bundle_file_path(const PathTemplate& path_template,
                                                      std::string_view bundle_name,
                                                      std::string_view file_name);

// Where one member of a deploy package lies.
struct PackageMemberPaths {
  // The member's XML file: its document, the companion of a source file or its container.
  std::optional<std::string> document_path{};
  // The source file of a SourceWithMeta member.
  std::optional<std::string> source_path{};
  // The folder of a bundle member.
  std::optional<std::string> bundle_folder{};
  // The type's parent type is "CustomObject": the member is a custom field.
  bool object_member = false;

  friend bool operator==(const PackageMemberPaths&, const PackageMemberPaths&) = default;
};

// From the package.xml type name and the member name; an unknown type gives no paths.
PackageMemberPaths package_member_file_path(std::string_view manifest_type_name,
                                            std::string_view member_name);

// Whether a path reported by a deployment belongs to the member. Compared byte for byte as
// given: equal to a member path or ending with "/" and it (also without "-meta.xml"), or
// inside the member's bundle folder.
bool package_path_matches_component(const PackageMemberPaths& paths,
                                    std::string_view reported_path);

} // namespace quillmark::metadata_types
