// Removal of a folder tree through directory descriptors, so that a folder swapped for a
// symbolic link while the removal runs can never lead it out of the tree.
#pragma once

#include <expected>
#include <string>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace quillmark::retrieval {

// Opens the directory `name` (one component) inside the directory open at `parent` (or
// AT_FDCWD) without following a link in its place: a link or a file there fails with ELOOP or
// ENOTDIR.
std::expected<platform::UniqueFd, platform::OsError> open_directory_at(int parent,
                                                                       const std::string& name);

// Removes everything inside the directory open at `directory`, which itself stays. Each
// sub-folder is opened relative to its parent's descriptor without following links and
// emptied the same way before it is removed; every other entry, a link included, is unlinked
// and never followed. An entry that vanishes meanwhile is not a failure.
std::expected<void, platform::OsError> remove_directory_contents(int directory);

} // namespace quillmark::retrieval
