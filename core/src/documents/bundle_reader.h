// Lightning Web Component and Aura bundles of a local source tree: each a folder of files.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "documents/document_conventions.h"
#include "documents/local_directory.h"
#include "metadata_types/metadata_type.h"
#include "regex/re2.h"

namespace quillmark::documents {

// A bundle folder's name: an ASCII letter, then ASCII letters, digits and "_".
const RE2& bundle_name_regex();

// Bundles in byte order of their folder names; folders whose name breaks the rule, managed ones
// ("__") and those holding no file are left out. A bundle's snapshot has the folder as path, no
// metadata text and every file in `bundle_files`. A type whose path template is not a bundle
// folder gives an empty list without touching the disk.
LocalComponents list_local_bundles(metadata_types::MetadataType type,
                                   const std::filesystem::path& source_directory);

// Adds every regular file below `folder` to `files` under its path relative to the bundle
// folder (`prefix` is the folder's own, empty for the bundle folder). Entries whose relative
// path is not safe are skipped with everything below them; links are never followed.
std::expected<void, MetadataDocumentError>
read_bundle_files(const LocalDirectory& folder, std::string_view prefix,
                  std::map<std::string, std::string>& files);

} // namespace quillmark::documents
