// Walks flat folders, object-child folders and container documents of a source tree by a type's
// path template.
#include "documents/local_component_listing.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "documents/container_document.h"
#include "documents/local_source_listing.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::documents {
namespace {

using metadata_types::MetadataTag;
using metadata_types::MetadataType;

// The two listing texts with the folder's display name filled in.
struct DirectoryTexts {
  // The message for a failure to open or list the folder.
  std::string list;
  // The message for a failure while reading one of the folder's entries.
  std::string entry;

  // display_name only fills the messages; for example, "objects" gives "Could not list objects
  // directory".
  explicit DirectoryTexts(std::string_view display_name)
      : list(fmt::format("Could not list {} directory", display_name)),
        entry(fmt::format("Could not read {} directory entry", display_name)) {}

  ListingTexts texts() const { return {list, entry}; }
};

// The stem of a file named <stem>.<suffix>-meta.xml, when it is not empty.
std::optional<std::string> document_stem(std::string_view file_name, std::string_view suffix) {
  // For suffix "flow", the ending is ".flow-meta.xml".
  const std::string ending = fmt::format(".{}-meta.xml", suffix);
  // The `<=` test rejects a name that is only the ending, so ".flow-meta.xml" yields no stem. The
  // match is case-sensitive.
  if (file_name.size() <= ending.size() || !file_name.ends_with(ending)) {
    return std::nullopt;
  }
  // For example, "Main.flow-meta.xml" leaves "Main".
  file_name.remove_suffix(ending.size());
  return std::string(file_name);
}

// Reads the listed documents in order; the first failure ends the listing.
LocalComponents read_documents(MetadataType type, std::string_view root_element,
                               std::vector<std::pair<const LocalDirectory*, ListedEntry>> files) {
  // Components read before a failure are dropped with it, so the result is all or nothing.
  std::vector<domain::ComponentSnapshot> components;
  for (auto& [folder, file] : files) {
    // Each file is read through the handle of the folder it was listed in, by its raw name bytes,
    // rather than by rebuilding a path.
    auto text = folder->read_file(file.entry.raw_name, kCouldNotReadComponentMetadata);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    auto component =
        typed_component_from_text(file.name, type, file.entry.path, std::move(*text), root_element);
    if (!component) {
      return std::unexpected(std::move(component.error()));
    }
    components.push_back(std::move(*component));
  }
  return components;
}

// A type's folder and the files in it that `name_of` keeps; nothing when the folder is missing.
struct ListedFolder {
  // The folder is kept open so the listed files can be read through this handle.
  LocalDirectory folder;
  std::vector<ListedEntry> documents;
};

// NameOf maps a file name to the component name to list, or to nothing so the file is skipped.
template <typename NameOf>
std::expected<std::optional<ListedFolder>, MetadataDocumentError>
list_type_folder(const std::filesystem::path& package_directory, std::string_view folder_name,
                 const NameOf& name_of) {
  const DirectoryTexts texts(folder_name);
  auto folder = LocalDirectory::open(package_directory / folder_name, texts.list);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  // An absent folder is not an error; the caller lists nothing.
  if (!*folder) {
    return std::nullopt;
  }
  // list_entries is asked for regular files only, and name_of then filters and renames them.
  auto documents = list_entries(**folder, texts.texts(), EntryKind::RegularFile, name_of);
  if (!documents) {
    return std::unexpected(std::move(documents.error()));
  }
  return ListedFolder{std::move(**folder), std::move(*documents)};
}

LocalComponents list_flat(MetadataType type, const metadata_types::Flat& flat,
                          const std::filesystem::path& package_directory) {
  // The Revenue Cloud documents are named by the system itself, never by a managed package.
  const bool drop_namespaced =
      type.tag() != MetadataTag::ProductBundle && type.tag() != MetadataTag::ConstraintModel;
  // Stems that is_namespaced_name accepts are skipped, except for the two exempt types.
  auto listed = list_type_folder(
      package_directory, flat.folder, [&](std::string_view name) -> std::optional<std::string> {
        auto stem = document_stem(name, flat.suffix);
        if (stem && drop_namespaced && metadata_types::is_namespaced_name(*stem)) {
          return std::nullopt;
        }
        return stem;
      });
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  if (!*listed) {
    return {};
  }
  // These pointers point into `listed`, which outlives the call to read_documents.
  std::vector<std::pair<const LocalDirectory*, ListedEntry>> files;
  for (ListedEntry& document : (*listed)->documents) {
    files.emplace_back(&(*listed)->folder, std::move(document));
  }
  return read_documents(type, flat.root_element, std::move(files));
}

LocalComponents list_object_children(MetadataType type, const metadata_types::ObjectChild& child,
                                     const std::filesystem::path& package_directory) {
  // Both message sets are built once, outside the loop over objects.
  const DirectoryTexts objects_texts("objects");
  const DirectoryTexts child_texts(child.folder);
  auto objects_folder = LocalDirectory::open(package_directory / "objects", objects_texts.list);
  if (!objects_folder) {
    return std::unexpected(std::move(objects_folder.error()));
  }
  // Without an objects folder there are no children to list.
  if (!*objects_folder) {
    return {};
  }
  auto objects = objects_folder.value()->entries(objects_texts.texts());
  if (!objects) {
    return std::unexpected(std::move(objects.error()));
  }
  // The child folders stay open until their documents are read: each document is read through
  // the handle of the folder it was listed in.
  std::vector<LocalDirectory> child_folders;
  // There is at most one child folder per object entry. Documents refer to their folder by index,
  // and pointers are taken only after the last push.
  child_folders.reserve(objects->size());
  std::vector<std::pair<std::size_t, ListedEntry>> listed;
  for (const DirectoryEntry& object : *objects) {
    // Only folders whose name has no dot count as objects, so files and dotted folders are
    // skipped.
    if (object.kind != EntryKind::Directory || object.name.find('.') != std::string::npos) {
      continue;
    }
    auto object_folder = (*objects_folder)->open_subdirectory(object.raw_name, objects_texts.list);
    if (!object_folder) {
      return std::unexpected(std::move(object_folder.error()));
    }
    // The entry stopped being a folder after it was listed, so it is skipped rather than treated
    // as an error.
    if (!*object_folder) {
      continue;
    }
    auto child_folder = (*object_folder)->open_subdirectory(child.folder, child_texts.list);
    if (!child_folder) {
      return std::unexpected(std::move(child_folder.error()));
    }
    // An object without the type's child folder contributes nothing.
    if (!*child_folder) {
      continue;
    }
    auto documents = list_entries(**child_folder, child_texts.texts(), EntryKind::RegularFile,
                                  [&](std::string_view name) -> std::optional<std::string> {
                                    auto stem = document_stem(name, child.suffix);
                                    // A stem containing a dot is skipped, since the member name
                                    // joins object and child with a dot.
                                    if (!stem || stem->find('.') != std::string::npos) {
                                      return std::nullopt;
                                    }
                                    // For example, object "Account" and stem "Rating" give
                                    // "Account.Rating". The managed-name check runs on this full
                                    // member name.
                                    std::string member = object.name + "." + *stem;
                                    if (metadata_types::is_namespaced_member(member)) {
                                      return std::nullopt;
                                    }
                                    return member;
                                  });
    if (!documents) {
      return std::unexpected(std::move(documents.error()));
    }
    // Only folders whose listing succeeded are kept, and each of their documents records the
    // folder's index.
    child_folders.push_back(std::move(**child_folder));
    for (ListedEntry& document : *documents) {
      listed.emplace_back(child_folders.size() - 1, std::move(document));
    }
  }
  // readdir order is unspecified, so sorting by member name and then by path bytes gives the same
  // order on every run.
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    if (a.second.name != b.second.name) {
      return a.second.name < b.second.name;
    }
    return a.second.entry.path.native() < b.second.entry.path.native();
  });
  std::vector<std::pair<const LocalDirectory*, ListedEntry>> files;
  for (auto& [index, document] : listed) {
    // Pointers are taken here because child_folders no longer grows.
    files.emplace_back(&child_folders[index], std::move(document));
  }
  return read_documents(type, child.root_element, std::move(files));
}

// The component name of a container child: its fullName in a document of fixed name, else
// "<document stem>.<fullName>" (one document per object, named after it).
std::string container_child_name(const metadata_types::ContainerDocument& location,
                                 std::string_view stem, std::string_view full_name) {
  // With stem "Account" and fullName "Big", the name is "Account.Big". For a type with a fixed
  // document name it is just "Big".
  if (location.document_name) {
    return std::string(full_name);
  }
  return fmt::format("{}.{}", stem, full_name);
}

LocalComponents list_container_children(MetadataType type,
                                        const metadata_types::ContainerChild& child,
                                        const std::filesystem::path& package_directory) {
  const metadata_types::ContainerDocument& location = child.location;
  auto listed = list_type_folder(
      package_directory, location.folder, [&](std::string_view name) -> std::optional<std::string> {
        auto stem = document_stem(name, location.suffix);
        if (!stem || stem->find('.') != std::string::npos) {
          return std::nullopt;
        }
        // A type with a fixed document keeps only that file. Otherwise, every dot-free stem that
        // is not a managed name is kept.
        const bool kept = location.document_name ? *stem == *location.document_name
                                                 : !metadata_types::is_namespaced_name(*stem);
        return kept ? stem : std::nullopt;
      });
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  if (!*listed) {
    return {};
  }
  const LocalDirectory& folder = (*listed)->folder;
  std::vector<domain::ComponentSnapshot> components;
  for (const ListedEntry& document : (*listed)->documents) {
    const std::filesystem::path& path = document.entry.path;
    auto text = folder.read_file(document.entry.raw_name, kCouldNotReadComponentMetadata);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    // The text must be valid UTF-8 before it is parsed, and a bad file ends the whole listing.
    if (auto utf8 = check_utf8(*text, path); !utf8) {
      return std::unexpected(std::move(utf8.error()));
    }
    // The checked reader: a file that holds text but no container is refused, not listed as a
    // container without children.
    auto children = read_container_document(*text, path, location.container_type);
    if (!children) {
      return std::unexpected(std::move(children.error()));
    }
    for (const ContainerChildElement& element : *children) {
      // Only children whose tag is this type's element become components, and siblings of other
      // tags in the same document are skipped.
      if (element.tag != child.child_element) {
        continue;
      }
      std::string name = container_child_name(location, document.name, element.full_name);
      // The managed-name check runs on the full component name, not just the fullName.
      if (metadata_types::is_namespaced_name(name)) {
        continue;
      }
      // Each child stands alone, so that it compares and deploys without its siblings.
      components.push_back(domain::ComponentSnapshot{
          .key = {type, std::move(name)},
          .path = path,
          .metadata = write_container_document(location.container_type, {element.text})});
    }
  }
  return components;
}

} // namespace

// The path template is checked as object-child first, then container-child, then flat.
LocalComponents list_local_components(MetadataType type,
                                      const std::filesystem::path& package_directory) {
  const metadata_types::PathTemplate& path_template =
      metadata_types::type_descriptor(type).path_template;
  if (const auto* child = std::get_if<metadata_types::ObjectChild>(&path_template)) {
    return list_object_children(type, *child, package_directory);
  }
  if (const auto* child = std::get_if<metadata_types::ContainerChild>(&path_template)) {
    return list_container_children(type, *child, package_directory);
  }
  if (const auto* flat = std::get_if<metadata_types::Flat>(&path_template)) {
    return list_flat(type, *flat, package_directory);
  }
  // Any other form of path template is refused as unsupported.
  return std::unexpected(MetadataDocumentError::unsupported(fmt::format(
      "metadata type {} is not a single-XML-file type", metadata_types::metadata_type_name(type))));
}

} // namespace quillmark::documents
