// Reads Apex sources and their companions.
#include "documents/apex_reader.h"

#include "documents/local_source_listing.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::documents {
namespace {

// One message for failing to open the type's folder, the other for failing to read one of its
// entries.
constexpr ListingTexts kApexListing{"Could not list Apex source directory",
                                    "Could not read Apex directory entry"};
constexpr std::string_view kCouldNotReadBody = "Could not read Apex source body";
constexpr std::string_view kCouldNotReadSidecar = "Could not read Apex metadata sidecar";
// Appended to the raw file name, so "Foo.cls" looks for "Foo.cls-meta.xml" beside it.
constexpr std::string_view kCompanionSuffix = "-meta.xml";

} // namespace

LocalComponents list_local_apex_sources(metadata_types::MetadataType type,
                                        const std::filesystem::path& source_directory) {
  // Data-record types and types whose template is not a source file with a companion return before
  // any disk access.
  if (type.is_data_record()) {
    return {};
  }
  const auto* source = std::get_if<metadata_types::SourceWithMeta>(
      &metadata_types::type_descriptor(type).path_template);
  if (source == nullptr) {
    return {};
  }
  auto folder = LocalDirectory::open(source_directory / source->folder, kApexListing.list);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  // An absent folder means the tree has no components of this type: an empty list, not an error.
  if (!*folder) {
    return {};
  }
  // With suffix "cls" this is ".cls". The filter turns "Foo.cls" into the name "Foo", and names it
  // rejects are not listed.
  const std::string dotted_suffix = "." + source->suffix;
  auto sources = list_entries(**folder, kApexListing, EntryKind::RegularFile,
                              [&dotted_suffix](std::string_view name) {
                                return unmanaged_name_before(name, dotted_suffix);
                              });
  if (!sources) {
    return std::unexpected(std::move(sources.error()));
  }
  std::vector<domain::ComponentSnapshot> snapshots;
  for (ListedEntry& component : *sources) {
    const std::string companion_name = component.entry.raw_name + std::string(kCompanionSuffix);
    // A source without a regular-file companion is skipped silently rather than reported.
    if ((*folder)->entry_kind(companion_name) != EntryKind::RegularFile) {
      continue;
    }
    // The companion was only probed by name, not listed, so its entry is built here. raw_name
    // keeps the on-disk bytes, while name follows the component's listed name.
    const DirectoryEntry companion{
        .raw_name = companion_name,
        .name = component.entry.name + std::string(kCompanionSuffix),
        .kind = EntryKind::RegularFile,
        .path = (*folder)->path() / companion_name,
    };
    // Any read or parse failure aborts the whole listing, and snapshots gathered so far are
    // dropped.
    auto body = read_source_file(**folder, component.entry, kCouldNotReadBody);
    if (!body) {
      return std::unexpected(std::move(body.error()));
    }
    auto document = read_compared_document(**folder, companion, kCouldNotReadSidecar,
                                           source->root_element, type);
    if (!document) {
      return std::unexpected(std::move(document.error()));
    }
    // Folder "classes", name "Foo" and suffix "cls" give "classes/Foo.cls".
    std::string relative_path = source->folder + "/" + component.name + dotted_suffix;
    snapshots.push_back(domain::ComponentSnapshot{
        .key = {type, std::move(component.name)},
        .values = compared_values(type, document->values),
        .path = companion.path,
        .metadata = std::move(document->text),
        .body = domain::SourceBody{std::move(relative_path), std::move(*body)},
    });
  }
  return snapshots;
}

} // namespace quillmark::documents
