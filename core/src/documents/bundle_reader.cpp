// Reads bundle folders file by file.
#include "documents/bundle_reader.h"

#include "documents/local_source_listing.h"
#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"
#include "regex/pattern.h"

namespace quillmark::documents {
namespace {

// Messages for the type's folder of bundles; kBundleContents covers entries inside a bundle, at
// any depth.
constexpr ListingTexts kBundleListing{"Could not list bundle directory",
                                      "Could not read bundle directory entry"};
constexpr ListingTexts kBundleContents{"Could not list bundle contents",
                                       "Could not read bundle entry"};
constexpr std::string_view kCouldNotReadBundleFile = "Could not read bundle file";

} // namespace

const RE2& bundle_name_regex() {
  // A function-local static: compiled once, on first use, safely under concurrent first calls.
  static const regex::Pattern kPattern{R"(^[A-Za-z][A-Za-z0-9_]*$)"};
  return kPattern;
}

// Recurses once per nested folder, depth-first in name order. The first error stops the walk,
// though files added before it stay in `files`.
std::expected<void, MetadataDocumentError>
read_bundle_files(const LocalDirectory& folder, std::string_view prefix,
                  std::map<std::string, std::string>& files) {
  auto listed = folder.entries(kBundleContents);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  // All entries are sorted before any is looked at, so files and folders interleave by name.
  std::vector<ListedEntry> entries;
  // Each entry is paired with its name as the sort key.
  for (DirectoryEntry& entry : *listed) {
    std::string name = entry.name;
    entries.push_back({std::move(name), std::move(entry)});
  }
  // Entries sharing a name are ordered by path; insert_or_assign below then keeps the later one's
  // text for that relative path.
  sort_by_name_then_path(entries);
  for (const ListedEntry& entry : entries) {
    // Prefix "css" and name "a.css" give "css/a.css"; at the bundle's top level the name stands
    // alone.
    std::string relative_path =
        prefix.empty() ? entry.name : std::string(prefix) + "/" + entry.name;
    // Skipping an unsafe directory here also skips everything below it, since it is never opened.
    if (!metadata_types::is_safe_relative_path_basic(relative_path)) {
      continue;
    }
    if (entry.entry.kind == EntryKind::Directory) {
      // An empty result (nothing to open) is passed over, not reported.
      auto inner = folder.open_subdirectory(entry.entry.raw_name, kBundleContents.list);
      if (!inner) {
        return std::unexpected(std::move(inner.error()));
      }
      if (*inner) {
        if (auto read = read_bundle_files(**inner, relative_path, files); !read) {
          return read;
        }
      }
      continue;
    }
    // Links and other non-regular entries are ignored.
    if (entry.entry.kind != EntryKind::RegularFile) {
      continue;
    }
    auto text = read_source_file(folder, entry.entry, kCouldNotReadBundleFile);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    files.insert_or_assign(std::move(relative_path), std::move(*text));
  }
  return {};
}

LocalComponents list_local_bundles(metadata_types::MetadataType type,
                                   const std::filesystem::path& source_directory) {
  // Same gating as the Apex reader: no disk access unless the type's template is a bundle folder.
  if (type.is_data_record()) {
    return {};
  }
  const auto* bundle = std::get_if<metadata_types::BundleFolder>(
      &metadata_types::type_descriptor(type).path_template);
  if (bundle == nullptr) {
    return {};
  }
  auto folder = LocalDirectory::open(source_directory / bundle->folder, kBundleListing.list);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (!*folder) {
    return {};
  }
  // Only directories whose name fully matches the rule and holds no "__" are kept. "myCmp" stays;
  // "ns__cmp" and "1cmp" are dropped. A kept name is used unchanged as the component name.
  auto bundles = list_entries(**folder, kBundleListing, EntryKind::Directory,
                              [](std::string_view name) -> std::optional<std::string> {
                                if (!RE2::FullMatch(name, bundle_name_regex()) ||
                                    metadata_types::contains_double_underscore(name)) {
                                  return std::nullopt;
                                }
                                return std::string(name);
                              });
  if (!bundles) {
    return std::unexpected(std::move(bundles.error()));
  }
  std::vector<domain::ComponentSnapshot> snapshots;
  for (ListedEntry& entry : *bundles) {
    auto bundle_folder = (*folder)->open_subdirectory(entry.entry.raw_name, kBundleContents.list);
    if (!bundle_folder) {
      return std::unexpected(std::move(bundle_folder.error()));
    }
    // A bundle folder that yields nothing to open is skipped, not an error.
    if (!*bundle_folder) {
      continue;
    }
    std::map<std::string, std::string> files;
    if (auto read = read_bundle_files(**bundle_folder, "", files); !read) {
      return std::unexpected(std::move(read.error()));
    }
    // A bundle whose entries were all unsafe or not regular files counts as holding no file and is
    // left out.
    if (files.empty()) {
      continue;
    }
    // No metadata text or compared values: the folder path and its files are the whole snapshot.
    snapshots.push_back(domain::ComponentSnapshot{
        .key = {type, std::move(entry.name)},
        .path = std::move(entry.entry.path),
        .bundle_files = std::move(files),
    });
  }
  return snapshots;
}

} // namespace quillmark::documents
