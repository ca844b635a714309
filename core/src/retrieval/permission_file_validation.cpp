// Checking the permission files of a retrieved project before anything reads them.
#include "retrieval/permission_file_validation.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "text/case_mapping.h"
#include "text/utf8.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using domain::PermissionContainerKind;

// What a status read without following links found.
enum class FileEntryKind { Missing, Directory, RegularFile, SymbolicLink, Other };

// Only a regular file fills in the size; every other kind leaves it at zero.
struct FileEntry {
  FileEntryKind kind = FileEntryKind::Missing;
  // Bytes, for a regular file.
  std::uintmax_t size = 0;
};

// lstat reports a symbolic link as itself instead of following it to its target, which is why the
// link test comes before the directory test. ENOENT and ENOTDIR both become Missing, so a path
// whose parent is a plain file counts as absent, not as an error. Any other errno is returned as
// an OsError.
std::expected<FileEntry, platform::OsError> file_entry(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return FileEntry{FileEntryKind::Missing};
    }
    return std::unexpected(platform::OsError{errno});
  }
  if (S_ISLNK(status.st_mode)) {
    return FileEntry{FileEntryKind::SymbolicLink};
  }
  if (S_ISDIR(status.st_mode)) {
    return FileEntry{FileEntryKind::Directory};
  }
  if (!S_ISREG(status.st_mode)) {
    return FileEntry{FileEntryKind::Other};
  }
  return FileEntry{FileEntryKind::RegularFile, static_cast<std::uintmax_t>(status.st_size)};
}

// file_entry without the size, for checking folders and the project root.
std::expected<FileEntryKind, platform::OsError> entry_kind(const fs::path& path) {
  auto entry = file_entry(path);
  if (!entry) {
    return std::unexpected(entry.error());
  }
  return entry->kind;
}

// Every refusal carries the side's alias and the key's full name and kind, so the caller can tell
// which component failed.
std::unexpected<MetadataRetrieveError> invalid(std::string_view alias,
                                               const documents::PermissionComponentKey& named,
                                               std::string_view reason) {
  return std::unexpected(MetadataRetrieveError{MetadataRetrieveError::InvalidPermissionMetadata{
      std::string(alias), named.full_name, std::string(reason), named.kind}});
}

std::unexpected<MetadataRetrieveError> could_not_run(std::string_view alias,
                                                     const platform::OsError& error) {
  return std::unexpected(
      MetadataRetrieveError{MetadataRetrieveError::CouldNotRun{std::string(alias), error.text()}});
}

// Any kind other than Profile maps to the permission-set folder, here and for the suffix in
// kind_suffix.
std::string_view kind_folder(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? "profiles" : "permissionsets";
}

// For a Profile key "Admin" the expected file name is "Admin.profile-meta.xml".
std::string_view kind_suffix(PermissionContainerKind kind) {
  return kind == PermissionContainerKind::Profile ? ".profile-meta.xml" : ".permissionset-meta.xml";
}

// Lossy decoding lets a file name that is not valid UTF-8 still be case-folded and compared
// instead of failing.
std::string file_name_text(const fs::path& path) {
  return text::decode_utf8_lossy(path.filename().native());
}

// Descends one level at a time so that a link anywhere on the way is caught, not followed.
std::expected<fs::path, MetadataRetrieveError>
check_kind_folder(std::string_view alias, const fs::path& project_root,
                  const documents::PermissionComponentKey& named) {
  // For a Profile key the loop checks root/force-app, then root/force-app/main, then
  // root/force-app/main/default and last root/force-app/main/default/profiles, each with lstat,
  // and returns the last one. A link at any level is reported as not a regular directory.
  const std::array<std::string_view, 4> levels{"force-app", "main", "default",
                                               kind_folder(named.kind)};
  fs::path folder = project_root;
  for (const std::string_view level : levels) {
    folder /= level;
    auto kind = entry_kind(folder);
    if (!kind) {
      return could_not_run(alias, kind.error());
    }
    if (*kind == FileEntryKind::Missing) {
      return invalid(alias, named, "expected metadata directory is missing");
    }
    if (*kind != FileEntryKind::Directory) {
      return invalid(alias, named, "expected metadata directory is not a regular directory");
    }
  }
  return folder;
}

std::expected<void, MetadataRetrieveError>
accept_file(std::string_view alias, const documents::PermissionComponentKey& key,
            const fs::path& folder, const std::map<std::string, std::vector<fs::path>>& folded,
            PermissionFiles& files) {
  // The lookup uses the full lower-case form of the expected name. So "ADMIN.profile-meta.xml" on
  // disk is found for key "Admin" and then refused by the exact-case test below, rather than
  // reported missing.
  const std::string expected = key.full_name + std::string(kind_suffix(key.kind));
  const auto found = folded.find(text::to_lower_full(expected));
  if (found == folded.end() || found->second.empty()) {
    return invalid(alias, key, "expected metadata file is missing");
  }
  // Two listed names that fold to the same key, such as "Admin.profile-meta.xml" and
  // "admin.profile-meta.xml", make the component ambiguous, so neither file is accepted.
  if (found->second.size() > 1) {
    return invalid(alias, key, "duplicate case-folded metadata file identities were retrieved");
  }
  const fs::path& path = found->second.front();
  if (path.parent_path() != folder || file_name_text(path) != expected) {
    return invalid(alias, key, "retrieved metadata filename does not use the exact requested case");
  }
  // The file is read again after the listing because it may have changed between the two reads.
  auto entry = file_entry(path);
  if (!entry) {
    return could_not_run(alias, entry.error());
  }
  switch (entry->kind) {
  case FileEntryKind::Missing:
    return invalid(alias, key, "enumerated metadata file disappeared before validation");
  case FileEntryKind::RegularFile:
    // An empty file holds no container: read, it would grant nothing, and a merge built on it
    // would take the target's access away.
    if (entry->size == 0) {
      return invalid(alias, key, "expected metadata file is empty");
    }
    files.emplace(key, path);
    return {};
  case FileEntryKind::SymbolicLink:
    return invalid(alias, key, "expected metadata file is a symbolic link");
  default:
    return invalid(alias, key, "expected metadata path is not a regular file");
  }
}

std::expected<void, MetadataRetrieveError>
validate_group(std::string_view alias, const fs::path& project_root,
               const std::vector<documents::PermissionComponentKey>& group,
               const ProjectRootIdentity& root, const DirectoryLister& lister,
               PermissionFiles& files) {
  // All keys of a group share one kind and therefore one folder; messages about the folder or the
  // root name the group's first key.
  const documents::PermissionComponentKey& named = group.front();
  // The root is rechecked before the folder walk, after it and after the files, so a swapped
  // project root is caught at whichever step it happens.
  if (auto same = recheck_project_root_identity(root, alias, named); !same) {
    return same;
  }
  auto folder = check_kind_folder(alias, project_root, named);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (auto same = recheck_project_root_identity(root, alias, named); !same) {
    return same;
  }
  // The listing's own OS error is not passed on; any listing failure becomes an invalid-metadata
  // error naming the first key.
  auto listed = call_once_list_directory(lister, *folder);
  if (!listed) {
    return invalid(alias, named, "could not enumerate the expected metadata directory");
  }
  // Each folded name maps to every listed path with that fold, so accept_file can count
  // collisions.
  std::map<std::string, std::vector<fs::path>> folded;
  for (fs::path& path : *listed) {
    folded[text::to_lower_full(file_name_text(path))].push_back(std::move(path));
  }
  // Validation stops at the first refused key. Files already accepted stay in `files`, but the
  // caller drops that map on failure.
  for (const documents::PermissionComponentKey& key : group) {
    if (auto accepted = accept_file(alias, key, *folder, folded, files); !accepted) {
      return accepted;
    }
  }
  return recheck_project_root_identity(root, alias, named);
}

} // namespace

std::expected<std::vector<fs::path>, platform::OsError>
list_directory_paths(const fs::path& directory) {
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  std::vector<fs::path> paths;
  // Iteration stops at the first error, whether it comes from opening the folder or from
  // advancing. The entries collected so far are then dropped. An empty folder yields an empty
  // vector.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    paths.push_back(entries->path());
  }
  if (error) {
    return std::unexpected(platform::OsError{error.value()});
  }
  return paths;
}

std::expected<std::vector<fs::path>, platform::OsError>
call_once_list_directory(const DirectoryLister& lister, const fs::path& directory) {
  return lister(directory);
}

// Wraps the plain function, which keeps no state, in a shared const object so both sides can use
// it.
std::shared_ptr<const DirectoryLister> new_directory_lister() {
  return std::make_shared<const DirectoryLister>(&list_directory_paths);
}

std::expected<ProjectRootIdentity, MetadataRetrieveError>
capture_project_root_identity(std::string_view alias, const fs::path& project_root,
                              const PermissionKeys& keys) {
  // Precondition: an empty key set has no key to name in messages, so it counts as a programming
  // fault.
  if (keys.empty()) {
    throw std::logic_error("root identity is captured only for a side with keys");
  }
  const documents::PermissionComponentKey& named = *keys.begin();
  auto kind = entry_kind(project_root);
  if (!kind) {
    return could_not_run(alias, kind.error());
  }
  if (*kind == FileEntryKind::Missing) {
    return invalid(alias, named, "project root is missing");
  }
  if (*kind != FileEntryKind::Directory) {
    return invalid(alias, named, "project root is not a regular directory");
  }
  // The root must be a real directory, not a link, before its identity is taken; recheck compares
  // against this identity later.
  auto identity = domain::file_identity(project_root);
  if (!identity) {
    return could_not_run(alias, identity.error());
  }
  return ProjectRootIdentity{project_root, *identity};
}

std::expected<void, MetadataRetrieveError>
recheck_project_root_identity(const ProjectRootIdentity& root, std::string_view alias,
                              const documents::PermissionComponentKey& named) {
  auto kind = entry_kind(root.path);
  if (!kind) {
    return could_not_run(alias, kind.error());
  }
  if (*kind == FileEntryKind::Missing) {
    return invalid(alias, named, "project root disappeared");
  }
  if (*kind != FileEntryKind::Directory) {
    return invalid(alias, named, "project root was replaced by a non-directory or symbolic link");
  }
  auto identity = domain::file_identity(root.path);
  if (!identity) {
    return could_not_run(alias, identity.error());
  }
  // A different directory placed at the same path passes the kind test but fails here, because its
  // identity differs from the one captured.
  if (*identity != root.identity) {
    return invalid(alias, named, "project root identity changed");
  }
  return {};
}

std::expected<PermissionFiles, MetadataRetrieveError>
validate_retrieved_permission_files(std::string_view alias, const fs::path& project_root,
                                    const PermissionKeys& keys, const ProjectRootIdentity& root,
                                    const DirectoryLister& lister) {
  if (keys.empty()) {
    throw std::logic_error("retrieved permission files are validated only for a side with keys");
  }
  // The set orders permission sets before profiles, so each kind's keys stand together.
  std::vector<std::vector<documents::PermissionComponentKey>> groups;
  // Consecutive keys of one kind form one group. For example, {PermissionSet A, PermissionSet B,
  // Profile Admin} gives two groups. This relies on the set's order keeping each kind together.
  for (const documents::PermissionComponentKey& key : keys) {
    if (groups.empty() || groups.back().front().kind != key.kind) {
      groups.emplace_back();
    }
    groups.back().push_back(key);
  }
  PermissionFiles files;
  for (const auto& group : groups) {
    if (auto valid = validate_group(alias, project_root, group, root, lister, files); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
  }
  // A last recheck after all groups, so the returned files still come from the recorded root.
  if (auto same = recheck_project_root_identity(root, alias, *keys.begin()); !same) {
    return std::unexpected(std::move(same.error()));
  }
  return files;
}

} // namespace quillmark::retrieval
