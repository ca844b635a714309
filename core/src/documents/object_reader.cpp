// Reads the object documents of a source tree.
#include "documents/object_reader.h"

#include "documents/api_name_predicates.h"
#include "documents/local_source_listing.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::documents {
namespace {

constexpr std::string_view kObjectSuffix = ".object-meta.xml";
constexpr std::string_view kCouldNotReadObject = "Could not read custom object metadata";

} // namespace

LocalComponents list_local_custom_objects(metadata_types::MetadataType type,
                                          const std::filesystem::path& source_directory) {
  // Data-record types and types without the object form return an empty list rather than an error.
  if (type.is_data_record() || !metadata_types::is_object_type(type)) {
    return {};
  }
  // This is the root element that read_compared_document expects each object document to carry.
  const auto root =
      metadata_types::root_element(metadata_types::type_descriptor(type).path_template);
  // A missing or linked "objects" folder gives an empty list; only a real folder that cannot be
  // opened fails.
  auto objects_folder = LocalDirectory::open(source_directory / "objects", kMetadataListing.list);
  if (!objects_folder) {
    return std::unexpected(std::move(objects_folder.error()));
  }
  if (!*objects_folder) {
    return {};
  }
  // Only directories are kept, and each is sorted under its decoded name unless that name is
  // managed.
  auto objects = list_entries(**objects_folder, kMetadataListing, EntryKind::Directory,
                              [](std::string_view name) -> std::optional<std::string> {
                                if (is_namespaced_custom_name(name)) {
                                  return std::nullopt;
                                }
                                return std::string(name);
                              });
  if (!objects) {
    return std::unexpected(std::move(objects.error()));
  }
  std::vector<domain::ComponentSnapshot> snapshots;
  for (ListedEntry& object : *objects) {
    // The folder is opened through the parent's handle, so a link put in its place is refused.
    // When nothing comes back, that object is skipped rather than failing the listing.
    auto object_folder =
        (*objects_folder)->open_subdirectory(object.entry.raw_name, kMetadataListing.list);
    if (!object_folder) {
      return std::unexpected(std::move(object_folder.error()));
    }
    if (!*object_folder) {
      continue;
    }
    // The file name is built from the raw bytes so the opened file matches the folder exactly. The
    // decoded name is used only for display.
    const std::string document_name = object.entry.raw_name + std::string(kObjectSuffix);
    // The kind is read without following a link, so a linked, missing or non-regular document
    // skips the object. An unreadable status also skips it, since nothing never equals
    // RegularFile.
    if ((*object_folder)->entry_kind(document_name) != EntryKind::RegularFile) {
      continue;
    }
    const DirectoryEntry document_entry{
        .raw_name = document_name,
        .name = object.name + std::string(kObjectSuffix),
        .kind = EntryKind::RegularFile,
        .path = (*object_folder)->path() / document_name,
    };
    // Any read or parse failure of one document fails the whole listing.
    auto document =
        read_compared_document(**object_folder, document_entry, kCouldNotReadObject, *root, type);
    if (!document) {
      return std::unexpected(std::move(document.error()));
    }
    // The key takes the requested `type`, not anything read from the folder name.
    snapshots.push_back(domain::ComponentSnapshot{
        .key = {type, std::move(object.name)},
        .values = compared_values(type, document->values),
        .path = document_entry.path,
        .metadata = std::move(document->text),
    });
  }
  return snapshots;
}

} // namespace quillmark::documents
