// Permission files, component listing and component export of a repository side.
#include "git/layout.h"

#include <cerrno>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/container_document.h"
#include "documents/local_layouts.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"

namespace quillmark::git {
namespace {

using metadata_types::MetadataType;
using metadata_types::TypeDescriptor;

bool has_no_slash(std::string_view text) {
  return text.find('/') == std::string_view::npos;
}

// The rest of `path` after "<prefix>/", or none.
std::optional<std::string_view> below(std::string_view path, std::string_view prefix) {
  if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/') {
    return path.substr(prefix.size() + 1);
  }
  return std::nullopt;
}

// "<stem><ending>" with a non-empty stem without "/", or none.
std::optional<std::string_view> stem_before(std::string_view name, std::string_view ending) {
  // The stem must be non-empty and hold no "/": with ending ".profile-meta.xml",
  // "Admin.profile-meta.xml" gives "Admin", while "sub/Admin.profile-meta.xml" and
  // ".profile-meta.xml" alone give none, so files in nested folders are never matched.
  if (name.size() > ending.size() && name.ends_with(ending)) {
    const std::string_view stem = name.substr(0, name.size() - ending.size());
    if (has_no_slash(stem)) {
      return stem;
    }
  }
  return std::nullopt;
}

// The text up to the first "/" and the rest after it.
std::optional<std::pair<std::string_view, std::string_view>> first_segment(std::string_view path) {
  const std::size_t slash = path.find('/');
  // A path with no "/" or one that starts with "/" has no segment; the rest may be empty
  // ("Account/" gives "Account" and ""), which callers check when they need a file below the
  // segment.
  if (slash == std::string_view::npos || slash == 0) {
    return std::nullopt;
  }
  return std::pair{path.substr(0, slash), path.substr(slash + 1)};
}

// What a listed path tells about the type's components: names, or a container document to read
// for its children.
struct PathMatch {
  // Set when the path itself names a component; both fields empty means the path tells nothing
  // about this type.
  std::optional<std::string> name;
  // Set for a container document: its stem (the prefix of the children's names when the
  // container has no fixed name).
  std::optional<std::string> container_stem;
};

// Turns listed paths into component names for one metadata type according to its descriptor's path
// template, and filters the collected names. It keeps a reference to the descriptor returned by
// `type_descriptor`, so that object must outlive the rule.
class TypeListingRule {
 public:
  explicit TypeListingRule(MetadataType type)
      : type_(type), descriptor_(metadata_types::type_descriptor(type)) {}

  PathMatch match(std::string_view path) const {
    // Container-child types are found only through their container documents, so this test comes
    // before the Records test below.
    if (const auto* child =
            std::get_if<metadata_types::ContainerChild>(&descriptor_.path_template)) {
      return match_container(child->location, path);
    }
    if (std::holds_alternative<metadata_types::Records>(descriptor_.listing_kind)) {
      // A Records type is never named by a path of its own.
      return {};
    }
    // Dispatches to the `match_form` overload for the template's alternative; the ContainerChild
    // alternative never reaches this point.
    return std::visit([&](const auto& form) { return match_form(form, path); },
                      descriptor_.path_template);
  }

  // Applied once to each collected name, after names from all roots are merged. The type's name
  // rule is checked first; catalogue and record types keep any name that passes it, and every
  // other form drops names by the namespace test that fits its form, with double underscores as
  // the last test.
  bool keeps(std::string_view name) const {
    if (!metadata_types::name_matches_type_rule(type_, name)) {
      return false;
    }
    if (std::holds_alternative<metadata_types::ObjectCatalogue>(descriptor_.listing_kind) ||
        std::holds_alternative<metadata_types::Records>(descriptor_.listing_kind)) {
      return true;
    }
    if (std::holds_alternative<metadata_types::LayoutFile>(descriptor_.path_template)) {
      return !documents::is_namespaced_component_name(name);
    }
    if (std::holds_alternative<metadata_types::ObjectChild>(descriptor_.path_template)) {
      return !metadata_types::is_namespaced_member(name);
    }
    if (type_.is_generic()) {
      return !metadata_types::is_namespaced_name(name);
    }
    return !metadata_types::contains_double_underscore(name);
  }

  // Null unless the type's template is ContainerChild; only then can `match` set `container_stem`,
  // which is when the caller dereferences this.
  const metadata_types::ContainerChild* container() const {
    return std::get_if<metadata_types::ContainerChild>(&descriptor_.path_template);
  }

 private:
  // Matches "<folder>/<stem>.<suffix>-meta.xml". With a fixed document name, the stem must equal
  // it; otherwise the stem must have no ".". For example, with folder "f" and suffix "s",
  // "f/A.s-meta.xml" gives stem "A" and "f/A.b.s-meta.xml" gives none.
  PathMatch match_container(const metadata_types::ContainerDocument& location,
                            std::string_view path) const {
    const auto rest = below(path, location.folder);
    if (!rest) {
      return {};
    }
    const auto stem = stem_before(*rest, fmt::format(".{}-meta.xml", location.suffix));
    if (!stem) {
      return {};
    }
    if (location.document_name ? *stem != *location.document_name
                               : stem->find('.') != std::string_view::npos) {
      return {};
    }
    // No name yet: the caller reads the document and names its children.
    return {std::nullopt, std::string{*stem}};
  }

  // Any file at least one level below "objects/<object>/" names the object; for example
  // "objects/Account/fields/X.field-meta.xml" gives "Account".
  PathMatch match_form(const metadata_types::FieldUnderObject&, std::string_view path) const {
    const auto rest = below(path, "objects");
    if (!rest) {
      return {};
    }
    const auto object = first_segment(*rest);
    if (!object || object->second.empty()) {
      return {};
    }
    return {std::string{object->first}, std::nullopt};
  }

  PathMatch match_form(const metadata_types::ObjectFolder&, std::string_view path) const {
    const auto rest = below(path, "objects");
    const auto object = rest ? first_segment(*rest) : std::nullopt;
    // Only "objects/<O>/<O>.object-meta.xml" with both spellings of O equal counts.
    if (!object || object->second != fmt::format("{}.object-meta.xml", object->first)) {
      return {};
    }
    return {std::string{object->first}, std::nullopt};
  }

  PathMatch match_form(const metadata_types::LayoutFile&, std::string_view path) const {
    return named_file(path, "layouts", "layout", kMetaEnding);
  }

  PathMatch match_form(const metadata_types::FlowFile&, std::string_view path) const {
    return named_file(path, "flows", "flow", kMetaEnding);
  }

  PathMatch match_form(const metadata_types::Flat& flat, std::string_view path) const {
    return named_file(path, flat.folder, flat.suffix, kMetaEnding);
  }

  // Matches "objects/<O>/<folder>/<n>.<suffix>-meta.xml" with no "." in O or n and gives "O.n";
  // `stem_before` also refuses an n nested deeper.
  PathMatch match_form(const metadata_types::ObjectChild& child, std::string_view path) const {
    const auto rest = below(path, "objects");
    const auto object = rest ? first_segment(*rest) : std::nullopt;
    if (!object || object->first.find('.') != std::string_view::npos) {
      return {};
    }
    const auto file = below(object->second, child.folder);
    const auto name =
        file ? stem_before(*file, fmt::format(".{}-meta.xml", child.suffix)) : std::nullopt;
    if (!name || name->find('.') != std::string_view::npos) {
      return {};
    }
    return {fmt::format("{}.{}", object->first, *name), std::nullopt};
  }

  PathMatch match_form(const metadata_types::SourceWithMeta& source, std::string_view path) const {
    // The empty tail matches the source file "<folder>/<n>.<suffix>" only; its "-meta.xml"
    // companion does not end in ".<suffix>", so each component is found once.
    return named_file(path, source.folder, source.suffix, "");
  }

  // Unreachable through `match`, which handles container children first.
  PathMatch match_form(const metadata_types::ContainerChild&, std::string_view) const { return {}; }

  // Any file inside "<folder>/<bundle>/" names the bundle; a bare "<folder>/<bundle>" entry with
  // nothing after the slash does not.
  PathMatch match_form(const metadata_types::BundleFolder& bundle, std::string_view path) const {
    const auto rest = below(path, bundle.folder);
    const auto folder = rest ? first_segment(*rest) : std::nullopt;
    if (!folder || folder->second.empty()) {
      return {};
    }
    return {std::string{folder->first}, std::nullopt};
  }

  static constexpr std::string_view kMetaEnding = "-meta.xml";

  // "<folder>/<name>.<suffix><tail>". Every listed path of the side meets every type's rule, so
  // the ending is built only for the paths inside the folder.
  static PathMatch named_file(std::string_view path, std::string_view folder,
                              std::string_view suffix, std::string_view tail) {
    const auto rest = below(path, folder);
    const auto name = rest ? stem_before(*rest, fmt::format(".{}{}", suffix, tail)) : std::nullopt;
    if (!name) {
      return {};
    }
    return {std::string{*name}, std::nullopt};
  }

  MetadataType type_;
  const TypeDescriptor& descriptor_;
};

// The paths (relative to a package source root) that hold a component's files.
std::vector<std::string> copy_targets(MetadataType type, std::string_view name) {
  const TypeDescriptor& descriptor = metadata_types::type_descriptor(type);
  const metadata_types::PathTemplate& form = descriptor.path_template;
  if (std::holds_alternative<metadata_types::FieldUnderObject>(form) ||
      std::holds_alternative<metadata_types::ObjectFolder>(form)) {
    return {fmt::format("objects/{}", name)};
  }
  if (const auto* source = std::get_if<metadata_types::SourceWithMeta>(&form)) {
    const std::string file = fmt::format("{}/{}.{}", source->folder, name, source->suffix);
    return {file, file + "-meta.xml"};
  }
  if (const auto* bundle = std::get_if<metadata_types::BundleFolder>(&form)) {
    return {fmt::format("{}/{}", bundle->folder, name)};
  }
  const auto location = metadata_types::document_location(form);
  if (!location) {
    return {};
  }
  auto path = metadata_types::component_source_path(*location, name);
  if (!path) {
    return {};
  }
  return {std::move(*path)};
}

// The message is "<text>: <description of the errno value>".
RepositoryError file_access(std::string_view text, int error) {
  return {RepositoryErrorKind::FileAccess,
          fmt::format("{}: {}", text, platform::io_error_kind_text(error))};
}

std::expected<void, RepositoryError> write_new_file(const std::filesystem::path& target,
                                                    std::string_view relative,
                                                    std::string_view content) {
  const std::filesystem::path destination = target / std::string{relative};
  std::error_code error;
  // Parent folders may already exist; only a real failure is reported.
  std::filesystem::create_directories(destination.parent_path(), error);
  if (error) {
    return std::unexpected(file_access("Could not create the metadata directory", error.value()));
  }
  platform::UniqueFd file{
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (file.get() < 0) {
    // An existing file (on a file system that folds case, a second spelling of the same name)
    // is never overwritten.
    if (errno == EEXIST) {
      return std::unexpected(unsafe_metadata_path_error(relative));
    }
    return std::unexpected(file_access("Could not write the metadata file", errno));
  }
  if (!platform::write_all(file.get(), content)) {
    // `write_all` may fail without setting errno, and EIO keeps the message from describing a
    // success.
    const int failure = errno == 0 ? EIO : errno;
    return std::unexpected(file_access("Could not write the metadata file", failure));
  }
  // A close failure is reported, since a delayed write error can first surface there.
  if (!file.close()) {
    return std::unexpected(file_access("Could not write the metadata file", errno));
  }
  return {};
}

} // namespace

// One root per accepted package directory, in the order they are held.
std::vector<std::string> package_source_roots(const PackageDirectories& directories) {
  std::vector<std::string> roots;
  for (const std::string& directory : directories.accepted) {
    roots.push_back(directory + "/main/default");
  }
  return roots;
}

std::optional<std::string> permission_file_path(domain::PermissionContainerKind kind,
                                                std::string_view name) {
  // The "/" test comes before the path is built, so a name cannot reach into another folder; the
  // built path must then still pass the relative-path safety check.
  if (name.empty() || !has_no_slash(name)) {
    return std::nullopt;
  }
  std::string path = kind == domain::PermissionContainerKind::PermissionSet
                         ? fmt::format("permissionsets/{}.permissionset-meta.xml", name)
                         : fmt::format("profiles/{}.profile-meta.xml", name);
  if (!metadata_types::is_safe_relative_path(path, false)) {
    return std::nullopt;
  }
  return path;
}

std::expected<std::vector<PermissionName>, RepositoryError>
list_repository_permission_names(const RepositoryRef& reference,
                                 const PackageDirectories& directories) {
  struct Folder {
    std::string_view name;
    std::string_view suffix;
    domain::PermissionContainerKind kind;
  };
  static constexpr Folder kFolders[] = {
      {"profiles", ".profile-meta.xml", domain::PermissionContainerKind::Profile},
      {"permissionsets", ".permissionset-meta.xml", domain::PermissionContainerKind::PermissionSet},
  };
  std::set<PermissionName> names;
  // Every root and both folders are listed; the set merges a name found under several roots and
  // orders the result by kind, then name.
  for (const std::string& root : package_source_roots(directories)) {
    for (const Folder& folder : kFolders) {
      const std::string folder_path = fmt::format("{}/{}", root, folder.name);
      auto listed = list_repository_files(reference, folder_path);
      if (!listed) {
        // Any listing failure aborts the whole result rather than returning a partial list.
        return std::unexpected(std::move(listed.error()));
      }
      for (const std::string& path : *listed) {
        const auto rest = below(path, folder_path);
        const auto name = rest ? stem_before(*rest, folder.suffix) : std::nullopt;
        if (name) {
          names.emplace(folder.kind, std::string{*name});
        }
      }
    }
  }
  return std::vector<PermissionName>(names.begin(), names.end());
}

std::expected<std::map<PermissionName, std::string>, RepositoryError>
read_repository_permission_files(const RepositoryRef& reference,
                                 const PackageDirectories& directories,
                                 const std::vector<PermissionName>& requests) {
  const std::vector<std::string> roots = package_source_roots(directories);
  std::map<PermissionName, std::string> documents;
  for (const PermissionName& request : requests) {
    const auto relative = permission_file_path(request.first, request.second);
    if (!relative) {
      // A request whose name cannot form a path is skipped and so is absent from the map.
      continue;
    }
    for (const std::string& root : roots) {
      auto text = read_repository_file(reference, fmt::format("{}/{}", root, *relative));
      if (text) {
        documents[request] = std::move(*text);
        break;
      }
      // A missing file moves on to the next root; any other read error aborts everything, even
      // when a later root holds the file.
      if (text.error().kind != RepositoryErrorKind::FileNotFound) {
        return std::unexpected(std::move(text.error()));
      }
    }
  }
  return documents;
}

std::expected<std::vector<cli::catalogs::ListedComponent>, RepositoryError>
list_repository_components(const RepositoryRef& reference, const PackageDirectories& directories,
                           MetadataType type) {
  // Names from all roots go into one set, which removes duplicates and orders them; `keeps`
  // filters them only at the end.
  const TypeListingRule rule{type};
  std::set<std::string> names;
  for (const std::string& root : package_source_roots(directories)) {
    auto listed = list_repository_files(reference, root);
    if (!listed) {
      return std::unexpected(std::move(listed.error()));
    }
    for (const std::string& path : *listed) {
      const auto relative = below(path, root);
      // Listed paths outside the root give nothing to match.
      if (!relative) {
        continue;
      }
      PathMatch match = rule.match(*relative);
      if (match.name) {
        names.insert(std::move(*match.name));
        continue;
      }
      if (!match.container_stem) {
        continue;
      }
      const metadata_types::ContainerChild& container = *rule.container();
      auto text = read_repository_file(reference, path);
      if (!text) {
        return std::unexpected(std::move(text.error()));
      }
      // A container whose document cannot be read into children is skipped, while a failure to
      // read its file aborts the listing.
      const auto children = documents::read_container_document(*text, std::filesystem::path{path},
                                                               container.location.container_type);
      if (!children) {
        continue;
      }
      for (const documents::ContainerChildElement& child : *children) {
        if (child.tag != container.child_element) {
          continue;
        }
        // A fixed-name container holds full names already; otherwise each child is prefixed with
        // the container's stem, so child "B" of "f/A.s-meta.xml" becomes "A.B".
        names.insert(container.location.document_name
                         ? child.full_name
                         : fmt::format("{}.{}", *match.container_stem, child.full_name));
      }
    }
  }
  std::vector<cli::catalogs::ListedComponent> components;
  for (const std::string& name : names) {
    if (rule.keeps(name)) {
      components.push_back({name, name, cli::catalogs::ComponentOrigin::Own});
    }
  }
  return components;
}

std::expected<void, RepositoryError> export_components_from_repository(
    const RepositoryRef& reference, const PackageDirectories& directories,
    const domain::SelectionMap& selection, const std::filesystem::path& target) {
  const std::vector<std::string> roots = package_source_roots(directories);
  std::set<std::string> written;
  for (const auto& [type, names] : selection) {
    for (const std::string& name : names) {
      // For each target, roots are tried in order and the first root holding any file at or below
      // the target supplies all of it; later roots are not consulted for that target.
      for (const std::string& copy_target : copy_targets(type, name)) {
        for (const std::string& root : roots) {
          const std::string prefix = fmt::format("{}/{}", root, copy_target);
          auto listed = list_repository_files(reference, prefix);
          if (!listed) {
            return std::unexpected(std::move(listed.error()));
          }
          std::vector<std::string> selected;
          for (std::string& path : *listed) {
            // The exact-or-below test keeps "objects/Account" from taking files of
            // "objects/AccountX".
            if (path == prefix || below(path, prefix)) {
              selected.push_back(std::move(path));
            }
          }
          if (selected.empty()) {
            continue;
          }
          for (const std::string& file : selected) {
            const auto relative = below(file, root);
            if (!relative) {
              // Each selected file starts with "<root>/", since its prefix does.
              throw std::logic_error("listed file lives under its prefix");
            }
            if (!metadata_types::is_safe_relative_path(*relative, false)) {
              // One unsafe path aborts the export; files written before it stay in `target`.
              return std::unexpected(unsafe_metadata_path_error(*relative));
            }
            // Two components may share a target (two fields of one object both copy
            // "objects/<O>"), and skipping files already copied keeps `write_new_file`'s refusal
            // to overwrite from failing the second one.
            if (written.contains(std::string{*relative})) {
              continue;
            }
            auto text = read_repository_file(reference, file);
            if (!text) {
              return std::unexpected(std::move(text.error()));
            }
            if (auto stored = write_new_file(target, *relative, *text); !stored) {
              return std::unexpected(std::move(stored.error()));
            }
            written.emplace(*relative);
          }
          break;
        }
      }
    }
  }
  return {};
}

} // namespace quillmark::git
