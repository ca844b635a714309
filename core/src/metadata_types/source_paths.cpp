// Path derivation for each path template form and deploy-path matching.
#include "metadata_types/source_paths.h"

#include <fmt/format.h>

#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::metadata_types {
namespace {

// Merges the lambdas given to it into one type whose call operators are all visible, so std::visit
// picks the lambda for each DocumentLocation alternative by ordinary overload resolution.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for clang 16, which does not deduce aggregate template arguments by itself.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// Stripped by matches_file when a deployment reports a component's file without its companion
// ending.
constexpr std::string_view kMetaXmlEnding = "-meta.xml";

bool holds(std::string_view text, char c) {
  return text.find(c) != std::string_view::npos;
}

// The last check on a finished path for the Flat, ObjectChild and container forms: a path that
// fails is dropped as a whole, and no partly checked path is returned.
std::optional<std::string> if_safe(std::string path) {
  if (!metadata_types::is_safe_relative_path_basic(path)) {
    return std::nullopt;
  }
  return path;
}

// Needs split_dotted_name to give two non-empty parts; with "Account" and "Region__c" the result
// is "objects/Account/fields/Region__c.field-meta.xml". The finished path gets no safety check
// here.
std::optional<std::string> field_path(std::string_view name) {
  const auto parts = split_dotted_name(name);
  if (!parts || parts->first.empty() || parts->second.empty()) {
    return std::nullopt;
  }
  return fmt::format("objects/{}/fields/{}.field-meta.xml", parts->first, parts->second);
}

// The name is used twice, as folder and as file stem, so "Invoice__c" gives
// "objects/Invoice__c/Invoice__c.object-meta.xml"; any non-empty name passes.
std::optional<std::string> object_path(std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  return fmt::format("objects/{0}/{0}.object-meta.xml", name);
}

// "Account-Account Layout" gives "layouts/Account-Account Layout.layout-meta.xml"; a name without
// "-" gives no path.
std::optional<std::string> layout_path(std::string_view name) {
  if (!metadata_types::is_safe_layout_name(name)) {
    return std::nullopt;
  }
  return fmt::format("layouts/{}.layout-meta.xml", name);
}

// Only names accepted by is_plain_api_name get "flows/<name>.flow-meta.xml".
std::optional<std::string> flow_path(std::string_view name) {
  if (!is_plain_api_name(name)) {
    return std::nullopt;
  }
  return fmt::format("flows/{}.flow-meta.xml", name);
}

// The name must be one segment: "/" is refused here, and the basic check refuses "..", "\", drive
// prefixes and control characters. With ProductBundle's form, "Starter" gives
// "productBundles/Starter.productBundle-meta.xml", which is checked again as a whole.
std::optional<std::string> flat_path(const Flat& form, std::string_view name) {
  if (name.empty() || holds(name, '/') || !metadata_types::is_safe_relative_path_basic(name)) {
    return std::nullopt;
  }
  return if_safe(fmt::format("{}/{}.{}-meta.xml", form.folder, name, form.suffix));
}

// Neither part may hold "/", and the child may hold no ".", so each part stays one path segment
// inside "objects/<object>/<folder>/".
std::optional<std::string> object_child_path(const ObjectChild& form, std::string_view name) {
  const auto parts = split_dotted_name(name);
  if (!parts) {
    return std::nullopt;
  }
  const auto [object, child] = *parts;
  if (object.empty() || child.empty() || holds(child, '.') || holds(child, '/') ||
      holds(object, '/')) {
    return std::nullopt;
  }
  return if_safe(
      fmt::format("objects/{}/{}/{}.{}-meta.xml", object, form.folder, child, form.suffix));
}

// A fixed document_name puts every component into one file, and the name is only validated.
// Without one, the dotted name's object part names the document and its member part never reaches
// the path.
std::optional<std::string> container_path(const ContainerDocument& location,
                                          std::string_view name) {
  std::string_view document;
  if (location.document_name) {
    // One fixed document holds every component; the name must still be a single safe stem.
    if (name.empty() || holds(name, '.') || holds(name, '/') ||
        !metadata_types::is_safe_relative_path_basic(name)) {
      return std::nullopt;
    }
    document = *location.document_name;
  } else {
    const auto parts = split_dotted_name(name);
    if (!parts) {
      return std::nullopt;
    }
    const auto [object, member] = *parts;
    if (holds(object, '/') || !metadata_types::is_safe_relative_path_basic(object) ||
        !metadata_types::has_only_safe_characters(member)) {
      return std::nullopt;
    }
    document = object;
  }
  return if_safe(fmt::format("{}/{}.{}-meta.xml", location.folder, document, location.suffix));
}

// There is no safety check beyond non-emptiness: ApexClass "Foo" gives "classes/Foo.cls-meta.xml".
std::optional<std::string> companion_path(const SourceWithMeta& form, std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}/{}.{}-meta.xml", form.folder, name, form.suffix);
}

// The same as companion_path without "-meta.xml": "Foo" gives "classes/Foo.cls".
std::optional<std::string> source_file_path(const SourceWithMeta& form, std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}/{}.{}", form.folder, name, form.suffix);
}

// The "/" test stops a partial segment from matching. For path "classes/Foo.cls",
// "force-app/main/default/classes/Foo.cls" matches, but "myclasses/Foo.cls" does not, because the
// byte before the match is "y".
bool equals_or_ends_with_segment(std::string_view reported, std::string_view path) {
  return reported == path || (reported.size() > path.size() && reported.ends_with(path) &&
                              reported[reported.size() - path.size() - 1] == '/');
}

// "objects/A/A.object-meta.xml" also matches a reported "x/objects/A/A.object", after its last
// nine bytes are cut away.
bool matches_file(std::string_view reported, std::string_view path) {
  if (equals_or_ends_with_segment(reported, path)) {
    return true;
  }
  // A deployment may report the component by its file without the -meta.xml ending.
  return path.ends_with(kMetaXmlEnding) &&
         equals_or_ends_with_segment(reported, path.substr(0, path.size() - kMetaXmlEnding.size()));
}

// The trailing "/" keeps folder "lwc/card" from matching "lwc/cardHolder/x.js". A reported path
// equal to the folder itself, with no file below it, does not match.
bool inside_folder(std::string_view reported, std::string_view folder) {
  const std::string with_slash = fmt::format("{}/", folder);
  return reported.starts_with(with_slash) ||
         reported.find(fmt::format("/{}", with_slash)) != std::string_view::npos;
}

} // namespace

// Each lambda forwards to the builder of its alternative, so every DocumentLocation form has
// exactly one derivation.
std::optional<std::string> component_source_path(const DocumentLocation& location,
                                                 std::string_view name) {
  return std::visit(Overloaded{
                        [&](const FieldUnderObject&) { return field_path(name); },
                        [&](const ObjectFolder&) { return object_path(name); },
                        [&](const LayoutFile&) { return layout_path(name); },
                        [&](const FlowFile&) { return flow_path(name); },
                        [&](const Flat& form) { return flat_path(form, name); },
                        [&](const ObjectChild& form) { return object_child_path(form, name); },
                        [&](const ContainerDocument& form) { return container_path(form, name); },
                    },
                    location);
}

// Bundles are answered before any derivation and SourceWithMeta uses its companion file; every
// other template goes through document_location, and an empty result becomes NotDerivable.
MetaFilePath component_meta_file_path(const PathTemplate& path_template, std::string_view name) {
  const auto outcome_of = [](std::optional<std::string> path) {
    return path ? MetaFilePath{MetaFilePath::Outcome::Path, std::move(*path)}
                : MetaFilePath{MetaFilePath::Outcome::NotDerivable, {}};
  };
  if (std::holds_alternative<BundleFolder>(path_template)) {
    return MetaFilePath{MetaFilePath::Outcome::NoMetadataFile, {}};
  }
  if (const auto* source = std::get_if<SourceWithMeta>(&path_template)) {
    return outcome_of(companion_path(*source, name));
  }
  return outcome_of(component_source_path(*document_location(path_template), name));
}

// Unlike the meta-file path, a SourceWithMeta type gives its source file here, and ContainerChild
// and bundle types give none.
std::optional<std::string> component_path_for_deploy(const PathTemplate& path_template,
                                                     std::string_view name) {
  if (const auto* source = std::get_if<SourceWithMeta>(&path_template)) {
    return source_file_path(*source, name);
  }
  if (std::holds_alternative<ContainerChild>(path_template) ||
      std::holds_alternative<BundleFolder>(path_template)) {
    return std::nullopt;
  }
  return component_source_path(*document_location(path_template), name);
}

// Neither name is checked for separators or "..", so callers check the result before touching
// files.
std::optional<std::string> component_bundle_file_path(const PathTemplate& path_template,
                                                      std::string_view bundle_name,
                                                      std::string_view file_name) {
  const auto* bundle = std::get_if<BundleFolder>(&path_template);
  if (bundle == nullptr || bundle_name.empty() || file_name.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}/{}/{}", bundle->folder, bundle_name, file_name);
}

// An unknown manifest name returns every path empty and object_member false. A bundle member gets
// only its folder, and only when the name is non-empty.
PackageMemberPaths package_member_file_path(std::string_view manifest_type_name,
                                            std::string_view member_name) {
  const auto type = metadata_type_from_manifest_name(manifest_type_name);
  if (!type) {
    return {};
  }
  const TypeDescriptor& descriptor = type_descriptor(*type);
  PackageMemberPaths paths;
  paths.object_member = descriptor.parent_type == "CustomObject";
  const PathTemplate& path_template = descriptor.path_template;
  if (const auto* source = std::get_if<SourceWithMeta>(&path_template)) {
    paths.document_path = companion_path(*source, member_name);
    paths.source_path = source_file_path(*source, member_name);
  } else if (const auto* bundle = std::get_if<BundleFolder>(&path_template)) {
    if (!member_name.empty()) {
      paths.bundle_folder = fmt::format("{}/{}", bundle->folder, member_name);
    }
  } else {
    paths.document_path = component_source_path(*document_location(path_template), member_name);
  }
  return paths;
}

// The document path is tried first, then the source path, then the bundle folder; a member with no
// paths matches nothing.
bool package_path_matches_component(const PackageMemberPaths& paths,
                                    std::string_view reported_path) {
  for (const auto* path : {&paths.document_path, &paths.source_path}) {
    if (*path && matches_file(reported_path, **path)) {
      return true;
    }
  }
  return paths.bundle_folder && inside_folder(reported_path, *paths.bundle_folder);
}

} // namespace quillmark::metadata_types
