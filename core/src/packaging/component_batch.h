// The files of a deploy package: each selected component's captured source written at the path
// its type prescribes below `main/default`, after proving that the snapshot was read from a
// regular file at that same place, and container children re-assembled into container
// documents that hold only the selected children.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/container_document.h"
#include "domain/component_snapshot.h"
#include "metadata_types/type_descriptor.h"
#include "regex/re2.h"

namespace quillmark::packaging {

// Writes every snapshot, in list order, below `source_directory`/main/default. Files are only
// ever created new; nothing is deleted. The first failure ends the call with one line of text
// and leaves what was written for the caller, who removes the whole project. Container
// documents are written last, and only when every snapshot was packaged.
std::expected<void, std::string>
write_component_package_files(const std::vector<domain::ComponentSnapshot>& snapshots,
                              const std::filesystem::path& source_directory);

// The component's metadata path relative to `main/default`, once the snapshot's source file is
// shown to be a regular file whose name and enclosing folders are exactly that path's.
std::expected<std::string, std::string>
check_component_source_path(const metadata_types::TypeDescriptor& descriptor,
                            const domain::ComponentSnapshot& snapshot);

// The name rule of packaged components: layouts, profiles and container children by their own
// rules, every other type as "."-separated API names.
bool is_valid_component_api_name(const metadata_types::TypeDescriptor& descriptor,
                                 std::string_view name);

// A regular file itself, not a link to one; false when the path cannot be inspected.
bool is_regular_file(const std::filesystem::path& path);

// "<folder>/<name>.<suffix>" for a source-file type ("classes/Foo.cls"); none for every other
// form and for an empty name.
std::optional<std::string> component_single_file_path(const metadata_types::PathTemplate& form,
                                                      std::string_view name);

// The first element, in document order, whose tag and fullName equal the requested texts byte
// for byte.
std::optional<documents::ContainerChildElement>
take_component_file_entry(std::vector<documents::ContainerChildElement> elements,
                          std::string_view element_tag, std::string_view full_name);

// A failed creation of a new package file: the operating-system error number (0 when a write
// accepted no bytes) and the text shown.
struct PackageFileError {
  int number = 0;
  std::string text;
};

// Creates `destination` new (mode 0666 before the umask, never through a link, failing when
// anything exists there) and writes all of `text` into it. The parent must exist.
std::expected<void, PackageFileError>
create_new_package_file(const std::filesystem::path& destination, std::string_view text);

// "^[A-Za-z][A-Za-z0-9_]*$", compiled once.
const RE2& component_api_name_regex();

} // namespace quillmark::packaging
