// Preparation, checks and removal of the private workspace of one run.
#include "retrieval/workspace.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/api_version.h"
#include "platform/entry_path.h"
#include "platform/private_directory.h"
#include "retrieval/workspace_file.h"
#include "retrieval/workspace_removal.h"

namespace quillmark::retrieval {
namespace {

namespace fs = std::filesystem;
using platform::OsError;

constexpr std::string_view kRootPrefix = "tideloom-";
// The root name is the prefix followed by exactly this many characters drawn from
// `kNameCharacters`.
constexpr std::size_t kRandomNameLength = 6;
// Each attempt draws a fresh name. Only EEXIST leads to another try; when every attempt collides,
// EEXIST is reported.
constexpr int kRootNameAttempts = 65'536;
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The group and other write bits. If either is set on the temp parent, `check_plugin_temp_parent`
// refuses it.
constexpr mode_t kOwnerOnlyWrite = 0022;

constexpr std::string_view kIdentityUnreadable = "Could not read filesystem identity";
constexpr std::string_view kRootUninspectable = "Could not inspect workspace root";
constexpr std::string_view kRootNotRemoved = "Could not remove workspace root";
constexpr std::string_view kIdentityChanged = "workspace root identity changed";

// Only the message text appears when the error is displayed; the errno travels in `OsError`.
WorkspaceError workspace_io_error(std::string_view message, int number) {
  return WorkspaceError{WorkspaceError::Io{std::string(message), OsError{number}}};
}

WorkspaceError replaced(const fs::path& path, std::string_view reason) {
  return WorkspaceError{WorkspaceError::ReplacedPath{path, std::string(reason)}};
}

WorkspaceError insecure(const fs::path& path, std::string_view reason) {
  return WorkspaceError{WorkspaceError::InsecureTempParent{path, std::string(reason)}};
}

// The last component of the configured temp parent, or none. Besides a path without one (empty,
// the root directory, a path ending in ".."), "." is refused too: joined to the anchor it would
// name the anchor itself, which preparation would then narrow to the owner and trust.
std::optional<fs::path> temp_parent_component(const fs::path& configured) {
  const fs::path entry(platform::entry_path(configured));
  const fs::path name = entry.filename();
  // Only the last component of the configured path is kept; its directories are replaced by the
  // anchor. For example, "/x/y/tools" under anchor "/a" becomes "/a/tools".
  if (name.empty() || name == "." || name == ".." || entry == entry.root_path()) {
    return std::nullopt;
  }
  return name;
}

std::expected<std::string, int> random_root_name() {
  std::array<unsigned char, 64> bytes{};
  std::string name(kRootPrefix);
  while (name.size() < kRootPrefix.size() + kRandomNameLength) {
    // `getrandom` may fill fewer than 64 bytes. An interrupted call is retried, and any other
    // errno ends the name.
    const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    // Bytes are consumed only until the name reaches its length. If every byte in a batch is
    // dropped, the loop simply draws again.
    for (ssize_t i = 0; i < got && name.size() < kRootPrefix.size() + kRandomNameLength; ++i) {
      // Bytes of 248 and above are dropped so that every character is equally likely.
      constexpr unsigned kUnbiasedLimit = 248;
      // 248 is four times the 62 characters, so byte % 62 hits each character exactly four times
      // over 0..247.
      if (bytes[static_cast<std::size_t>(i)] < kUnbiasedLimit) {
        name += kNameCharacters[bytes[static_cast<std::size_t>(i)] % kNameCharacters.size()];
      }
    }
  }
  return name;
}

std::expected<fs::path, WorkspaceError> create_random_root(const fs::path& temp_parent) {
  for (int attempt = 0; attempt < kRootNameAttempts; ++attempt) {
    auto name = random_root_name();
    if (!name) {
      return std::unexpected(workspace_io_error("Could not create workspace root", name.error()));
    }
    const fs::path root = temp_parent / *name;
    // `mkdir` fails with EEXIST instead of reusing an existing entry, so the root is always new.
    // Its mode is 0777 narrowed by the process umask.
    if (::mkdir(root.c_str(), 0777) == 0) {
      return root;
    }
    if (errno != EEXIST) {
      return std::unexpected(workspace_io_error("Could not create workspace root", errno));
    }
  }
  return std::unexpected(workspace_io_error("Could not create workspace root", EEXIST));
}

// Undoes a root that preparation made; its own failure is of no further use to anyone.
void discard_root(const fs::path& root) {
  // Opened relative to the current directory by path, and every failure is ignored. If the open
  // fails, nothing is removed.
  if (auto directory = open_directory_at(AT_FDCWD, root.native())) {
    (void)remove_directory_contents(directory->get());
    ::rmdir(root.c_str());
  }
}

std::expected<void, WorkspaceError>
expect_identity(const fs::path& path, const FilesystemIdentity& expected, std::string_view reason) {
  // A path-based check: it reads the identity now and compares it with the one recorded during
  // preparation. A read failure is passed through unchanged.
  auto identity = read_filesystem_identity(path);
  if (!identity) {
    return std::unexpected(identity.error());
  }
  if (*identity != expected) {
    return std::unexpected(replaced(path, reason));
  }
  return {};
}

std::expected<void, WorkspaceError> expect_descriptor_identity(int descriptor, const fs::path& path,
                                                               const FilesystemIdentity& expected,
                                                               std::string_view reason) {
  // Same comparison as `expect_identity`, but through an already open descriptor, so the object
  // checked is the one later calls operate on.
  auto identity = domain::descriptor_file_identity(descriptor);
  if (!identity) {
    return std::unexpected(workspace_io_error(kIdentityUnreadable, identity.error().number));
  }
  if (*identity != expected) {
    return std::unexpected(replaced(path, reason));
  }
  return {};
}

// Holds references only, so it must not outlive the workspace and identities it was built from; it
// is used only within one removal call.
struct CheckedLocation {
  const fs::path& temp_parent;
  const FilesystemIdentity& temp_parent_identity;
  const fs::path& root;
  const FilesystemIdentity& root_identity;
};

// Everything below the checked temp parent goes through descriptors: the root is opened
// relative to the temp parent's descriptor, its identity is checked through its own descriptor
// and the tree is removed relative to that, so a root or folder swapped for a link after a
// check can never make the removal follow it out of the tree.
std::expected<void, WorkspaceError> remove_root_tree(const CheckedLocation& location) {
  // The parent is opened by path once, then its descriptor's identity is checked before any of the
  // `*at` calls below rely on it.
  auto parent = open_directory_at(AT_FDCWD, location.temp_parent.native());
  if (!parent) {
    return std::unexpected(workspace_io_error(kRootUninspectable, parent.error().number));
  }
  if (auto same = expect_descriptor_identity(parent->get(), location.temp_parent,
                                             location.temp_parent_identity,
                                             "plugin temp parent identity changed");
      !same) {
    return same;
  }
  const std::string name = location.root.filename().native();
  struct stat status {};
  // Inspects the root name without following a link. If the root is already gone, that counts as
  // removed.
  if (::fstatat(parent->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      return {};
    }
    return std::unexpected(workspace_io_error(kRootUninspectable, errno));
  }
  // A link in the root's place is unlinked itself and its target is left untouched. This counts as
  // a successful clean-up.
  if (S_ISLNK(status.st_mode)) {
    if (::unlinkat(parent->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(workspace_io_error("Could not remove workspace root symlink", errno));
    }
    return {};
  }
  // Any other non-directory stays in place and is reported as a replaced path.
  if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(replaced(location.root, "workspace root is not a directory"));
  }
  auto root = open_directory_at(parent->get(), name);
  if (!root) {
    const int error = root.error().number;
    if (error == ENOENT) {
      return {};
    }
    // These errors mean the name no longer opens as a plain directory since the `fstatat` check,
    // so they are reported as a changed identity.
    if (error == ELOOP || error == ENOTDIR) {
      return std::unexpected(replaced(location.root, kIdentityChanged));
    }
    return std::unexpected(workspace_io_error(kRootNotRemoved, error));
  }
  if (auto same = expect_descriptor_identity(root->get(), location.root, location.root_identity,
                                             kIdentityChanged);
      !same) {
    return same;
  }
  // The contents are removed relative to the verified root descriptor. Only after that is the now
  // empty directory unlinked by name from the parent.
  if (auto emptied = remove_directory_contents(root->get()); !emptied) {
    return std::unexpected(workspace_io_error(kRootNotRemoved, emptied.error().number));
  }
  if (::unlinkat(parent->get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(workspace_io_error(kRootNotRemoved, errno));
  }
  return {};
}

std::expected<void, WorkspaceError> remove_checked_root(const Workspace& workspace,
                                                        const FilesystemIdentity& anchor_identity,
                                                        const FilesystemIdentity& parent_identity,
                                                        const FilesystemIdentity& root_identity) {
  // The checks run in this order: anchor identity, direct-child relation, parent identity, parent
  // security, then the tree. Any failure returns before anything is removed.
  if (auto same = expect_identity(workspace.trust_anchor(), anchor_identity,
                                  "trust anchor identity changed");
      !same) {
    return same;
  }
  // A purely lexical comparison of the stored paths.
  if (workspace.plugin_temp_parent().parent_path() != workspace.trust_anchor()) {
    return std::unexpected(WorkspaceError{
        WorkspaceError::NotDirectChild{workspace.plugin_temp_parent(), workspace.trust_anchor()}});
  }
  if (auto same = expect_identity(workspace.plugin_temp_parent(), parent_identity,
                                  "plugin temp parent identity changed");
      !same) {
    return same;
  }
  if (auto secure = check_plugin_temp_parent(workspace.plugin_temp_parent()); !secure) {
    return secure;
  }
  return remove_root_tree(CheckedLocation{workspace.plugin_temp_parent(), parent_identity,
                                          workspace.root(), root_identity});
}

} // namespace

Workspace::~Workspace() {
  // Does nothing once `removed_` is set. That covers a clean-up that already succeeded and a
  // preparation that failed and discarded its root.
  try {
    (void)cleanup_workspace(*this);
  } catch (...) {
    // Releasing must not throw; a root left behind here is the same as a failed clean-up.
  }
}

std::expected<std::shared_ptr<Workspace>, WorkspaceError>
prepare_workspace(const WorkspaceLocation& location, std::string_view api_version) {
  // Checked before any filesystem call, because the version is later written into
  // `sfdx-project.json` as given.
  if (!RE2::FullMatch(api_version, domain::api_version_pattern())) {
    return std::unexpected(WorkspaceError{WorkspaceError::ApiVersionNotNumeric{}});
  }
  std::error_code resolve_error;
  // `canonical` resolves links and requires the anchor to exist. Later comparisons use this
  // resolved path.
  const fs::path anchor = fs::canonical(location.trust_anchor, resolve_error);
  if (resolve_error) {
    return std::unexpected(
        workspace_io_error("Could not resolve workspace trust anchor", resolve_error.value()));
  }
  auto anchor_identity = read_filesystem_identity(anchor);
  if (!anchor_identity) {
    return std::unexpected(anchor_identity.error());
  }
  const std::optional<fs::path> component = temp_parent_component(location.plugin_temp_parent);
  if (!component) {
    return std::unexpected(
        WorkspaceError{WorkspaceError::NotDirectChild{location.plugin_temp_parent, anchor}});
  }
  const fs::path temp_parent = anchor / *component;
  // Guards the result of the join: the temp parent's parent must be exactly the anchor.
  if (temp_parent.parent_path() != anchor) {
    return std::unexpected(WorkspaceError{WorkspaceError::NotDirectChild{temp_parent, anchor}});
  }
  if (auto created = platform::create_private_directory(temp_parent); !created) {
    return std::unexpected(
        workspace_io_error("Could not create plugin temp parent", created.error().number));
  }
  // Re-reading the anchor after creating the parent detects an anchor swapped during this step.
  if (auto same = expect_identity(anchor, *anchor_identity,
                                  "trust anchor identity changed during preparation");
      !same) {
    return std::unexpected(same.error());
  }
  if (auto secure = check_plugin_temp_parent(temp_parent); !secure) {
    return std::unexpected(secure.error());
  }
  // The identity is recorded only after the parent passed the security check; clean-up later
  // compares against it.
  auto parent_identity = read_filesystem_identity(temp_parent);
  if (!parent_identity) {
    return std::unexpected(parent_identity.error());
  }
  auto root = create_random_root(temp_parent);
  if (!root) {
    return std::unexpected(root.error());
  }
  // From here on the root exists, so every failure discards it before returning.
  auto root_identity = read_filesystem_identity(*root);
  if (!root_identity) {
    discard_root(*root);
    return std::unexpected(root_identity.error());
  }
  // Plain `new` is used because the constructor is private to this friend.
  std::shared_ptr<Workspace> workspace(new Workspace());
  workspace->source_project_ = *root / "source-project";
  workspace->target_project_ = *root / "target-project";
  workspace->edits_ = *root / "edits";
  // Each step runs only if the previous one succeeded, so `filled` carries the first failure.
  auto filled = create_project_metadata_root(workspace->source_project_, api_version);
  if (filled) {
    filled = create_project_metadata_root(workspace->target_project_, api_version);
  }
  if (filled) {
    filled = create_edits_root(workspace->edits_);
  }
  if (!filled) {
    // Not yet a workspace that removes itself: it is undone here, and the half-made object
    // is marked removed so that letting it go does nothing more.
    workspace->removed_.store(true);
    discard_root(*root);
    return std::unexpected(filled.error());
  }
  // Paths and identities are stored only on success. The destructor's clean-up then checks against
  // exactly these values.
  workspace->root_ = *root;
  workspace->trust_anchor_ = anchor;
  workspace->plugin_temp_parent_ = temp_parent;
  workspace->trust_anchor_identity_ = *anchor_identity;
  workspace->plugin_temp_parent_identity_ = *parent_identity;
  workspace->root_identity_ = *root_identity;
  return workspace;
}

std::expected<void, WorkspaceError> cleanup_workspace(Workspace& workspace) {
  bool was_removed = false;
  // Only the call that flips false to true goes on to remove the root.
  if (!workspace.removed_.compare_exchange_strong(was_removed, true)) {
    // Another call removed the root already, or is removing it now.
    return {};
  }
  auto removed =
      remove_checked_root(workspace, workspace.trust_anchor_identity_,
                          workspace.plugin_temp_parent_identity_, workspace.root_identity_);
  if (!removed) {
    // A failed removal clears the flag so that a later call, or the destructor, tries again.
    workspace.removed_.store(false);
  }
  return removed;
}

std::expected<void, WorkspaceError> check_plugin_temp_parent(const fs::path& path) {
  struct stat status {};
  // `lstat` does not follow a final link, so a link to a directory fails the directory test below.
  if (::lstat(platform::entry_path(path).c_str(), &status) != 0) {
    return std::unexpected(workspace_io_error("Could not inspect plugin temp parent", errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(insecure(path, "plugin temp parent is not a regular directory"));
  }
  // For example, mode 0755 passes and 0775 fails, because the group write bit 0020 is set.
  if ((status.st_mode & kOwnerOnlyWrite) != 0) {
    return std::unexpected(insecure(path, "plugin temp parent must be writable only by its owner"));
  }
  // Ownership is compared with the effective user, not the real one.
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(insecure(path, "plugin temp parent is not owned by the current user"));
  }
  return {};
}

std::expected<FilesystemIdentity, WorkspaceError> read_filesystem_identity(const fs::path& path) {
  auto identity = domain::file_identity(path);
  if (!identity) {
    return std::unexpected(workspace_io_error(kIdentityUnreadable, identity.error().number));
  }
  return *identity;
}

std::expected<void, WorkspaceError> create_project_metadata_root(const fs::path& project,
                                                                 std::string_view api_version) {
  std::error_code error;
  // Intermediate folders are created as needed, and ones that already exist are not an error.
  fs::create_directories(project / "force-app" / "main" / "default", error);
  if (error) {
    return std::unexpected(
        workspace_io_error("Could not create project metadata root", error.value()));
  }
  return write_sfdx_project_file(project, api_version);
}

std::expected<void, WorkspaceError> write_sfdx_project_file(const fs::path& project,
                                                            std::string_view api_version) {
  std::error_code error;
  fs::create_directories(project, error);
  if (error) {
    return std::unexpected(workspace_io_error("Could not create project root", error.value()));
  }
  // Doubled braces produce literal braces in the output; only `{}` takes the version, which is
  // inserted unquoted and unescaped.
  const std::string text = fmt::format(R"({{
  "packageDirectories": [{{"path": "force-app", "default": true}}],
  "name": "tideloom-temp",
  "namespace": "",
  "sourceApiVersion": "{}"
}}
)",
                                       api_version);
  // The whole file is written from this text.
  if (auto written = write_workspace_file(project / "sfdx-project.json", text); !written) {
    return std::unexpected(
        workspace_io_error("Could not write sfdx-project.json", written.error().number));
  }
  return {};
}

std::expected<void, WorkspaceError> create_edits_root(const fs::path& path) {
  std::error_code error;
  // An already existing folder counts as success.
  fs::create_directories(path, error);
  if (error) {
    return std::unexpected(
        workspace_io_error("Could not create workspace edits root", error.value()));
  }
  return {};
}

} // namespace quillmark::retrieval
