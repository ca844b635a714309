// Shared steps of the local source readers.
#include "documents/local_source_listing.h"

#include <algorithm>

#include "documents/metadata_namespace.h"
#include "domain/compared_field_values.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::documents {

// For example, "Account.object-meta.xml" with the suffix ".object-meta.xml" gives "Account", while
// "ns__Thing.object-meta.xml" gives nothing.
std::optional<std::string> unmanaged_name_before(std::string_view file_name,
                                                 std::string_view suffix) {
  // The `<=` test also refuses a file named exactly the suffix, so an empty component name is
  // never returned.
  if (file_name.size() <= suffix.size() || !file_name.ends_with(suffix)) {
    return std::nullopt;
  }
  file_name.remove_suffix(suffix.size());
  if (metadata_types::contains_double_underscore(file_name)) {
    return std::nullopt;
  }
  return std::string(file_name);
}

// std::sort is not stable, so the path tie-break keeps the order fixed whatever order the system
// listed the entries in. Ties happen when two entries yield the same sort name, such as raw names
// that decode to the same replaced text.
void sort_by_name_then_path(std::vector<ListedEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    if (a.name != b.name) {
      return a.name < b.name;
    }
    // The native strings hold the raw bytes, so two entries whose text names match still compare
    // unequal here.
    return a.entry.path.native() < b.entry.path.native();
  });
}

std::expected<std::string, MetadataDocumentError> read_source_file(const LocalDirectory& directory,
                                                                   const DirectoryEntry& entry,
                                                                   std::string_view read_text) {
  // A failed read is passed on as it is, already worded with `read_text`.
  auto text = directory.read_file(entry.raw_name, read_text);
  if (!text) {
    return text;
  }
  // Only the UTF-8 check is added here; the text is returned unchanged when it passes.
  if (auto utf8 = check_utf8(*text, entry.path); !utf8) {
    return std::unexpected(std::move(utf8.error()));
  }
  return text;
}

std::expected<ReadDocument, MetadataDocumentError>
read_compared_document(const LocalDirectory& directory, const DirectoryEntry& entry,
                       std::string_view read_text, std::string_view root_name,
                       metadata_types::MetadataType type) {
  auto text = read_source_file(directory, entry, read_text);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  // Only the type's compared field keys are asked for, so read_metadata_values ignores every other
  // element of the document.
  WantedNames wanted;
  for (const metadata_types::ComparedField& field :
       metadata_types::type_descriptor(type).compared_fields) {
    wanted.insert(field.key);
  }
  auto values = read_metadata_values(*text, entry.path, root_name, MetadataNamespace, wanted);
  if (!values) {
    return std::unexpected(std::move(values.error()));
  }
  return ReadDocument{std::move(*text), std::move(*values)};
}

// The values come in descriptor order, which lets the creation writer pair `values[i]` with
// `compared_fields[i]` by index.
std::vector<domain::AttributeValue> compared_values(metadata_types::MetadataType type,
                                                    const MetadataValues& values) {
  return domain::compared_field_values(metadata_types::type_descriptor(type).compared_fields,
                                       values);
}

} // namespace quillmark::documents
