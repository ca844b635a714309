// Whole-file writes that never leave a half-written file behind, even after a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "domain/os_error.h"

namespace quillmark::user_data {

// Writes `contents` to a temporary file beside the target, syncs it to disk, renames it over
// the target in one step and syncs the directory. True when the file now holds exactly the
// contents; on false the target keeps its previous content and the temporary file is removed
// when possible. Never creates `directory`. Concurrent writes of one file (threads or
// processes) use different temporary names, and the last rename wins.
bool write_file_atomically(const std::filesystem::path& directory, std::string_view file_name,
                           std::string contents);

// The same write, reporting the operating-system failure that stopped it.
std::expected<void, domain::OsError> replace_file_atomically(const std::filesystem::path& directory,
                                                             std::string_view file_name,
                                                             std::string_view contents);

// "{file_name}.{process_id}.{counter}.tmp", the temporary name of one write.
std::string atomic_write_temporary_name(std::string_view file_name, std::uint32_t process_id,
                                        std::uint64_t counter);

} // namespace quillmark::user_data
