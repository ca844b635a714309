// The listing rules every local source reader shares: the type folder, the kept entries in byte
// order of their names, whole-file reads checked as UTF-8, and values in compared-field order.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_conventions.h"
#include "documents/local_directory.h"
#include "domain/attribute_value.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::documents {

// The texts of the listings under "objects" (custom fields and objects).
inline constexpr ListingTexts kMetadataListing{"Could not list metadata directory",
                                               "Could not read metadata directory entry"};

// The component name of a file "<name><suffix>": something must precede the suffix, and a
// name holding "__" (a managed component) is left out.
std::optional<std::string> unmanaged_name_before(std::string_view file_name,
                                                 std::string_view suffix);

// One entry a reader keeps, under the name it sorts by (the entry's name or a component name).
struct ListedEntry {
  std::string name;
  DirectoryEntry entry;
};

// The entries of `directory` of the wanted kind whose name `name_of` accepts (returning the
// name to sort by), sorted by that name, then by path.
template <typename NameOf>
std::expected<std::vector<ListedEntry>, MetadataDocumentError>
list_entries(const LocalDirectory& directory, ListingTexts texts, EntryKind kind,
             const NameOf& name_of);

void sort_by_name_then_path(std::vector<ListedEntry>& entries);

// One source, companion or document file, read whole through its folder and checked as UTF-8
// whatever kind of file it is; `read_text` names what could not be read.
std::expected<std::string, MetadataDocumentError> read_source_file(const LocalDirectory& directory,
                                                                   const DirectoryEntry& entry,
                                                                   std::string_view read_text);

// A document read whole and its values.
struct ReadDocument {
  std::string text;
  MetadataValues values;
};

// Reads the file and collects the type's compared fields below `root_name` in the Metadata API
// namespace.
std::expected<ReadDocument, MetadataDocumentError>
read_compared_document(const LocalDirectory& directory, const DirectoryEntry& entry,
                       std::string_view read_text, std::string_view root_name,
                       metadata_types::MetadataType type);

// One value per compared field of the type, in the descriptor's order: the text found, or
// missing.
std::vector<domain::AttributeValue> compared_values(metadata_types::MetadataType type,
                                                    const MetadataValues& values);

template <typename NameOf>
std::expected<std::vector<ListedEntry>, MetadataDocumentError>
list_entries(const LocalDirectory& directory, ListingTexts texts, EntryKind kind,
             const NameOf& name_of) {
  auto entries = directory.entries(texts);
  if (!entries) {
    return std::unexpected(std::move(entries.error()));
  }
  std::vector<ListedEntry> kept;
  for (DirectoryEntry& entry : *entries) {
    if (entry.kind != kind) {
      continue;
    }
    if (std::optional<std::string> name = name_of(entry.name)) {
      kept.push_back({std::move(*name), std::move(entry)});
    }
  }
  sort_by_name_then_path(kept);
  return kept;
}

} // namespace quillmark::documents
