// The permission deployment project: its workspace, its recorded folder chain and the checks.
#include "packaging/permission_batch.h"

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include <sys/stat.h>

#include "domain/file_identity.h"
#include "packaging/deploy_gateway.h"
#include "platform/entry_path.h"
#include "regex/pattern.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;

// Failure texts are cut after this many scalar values by `take_scalar_values`, so a cut never
// splits a UTF-8 sequence.
constexpr std::size_t kFailureTextLimit = 2'000;
// The parent, the root, force-app, main and default must form one unbroken line of parent and
// child; the two document folders hang off default instead.
constexpr std::size_t kMinimumChain = 5;
// These are only tested for code points below 0x80.
constexpr std::string_view kForbiddenNameCharacters = "/\\<>:\"|?*";

// The words of the workspace failure kinds, in the order of the kinds.
constexpr std::array<std::string_view, 5> kWorkspaceFailureWords{
    "InvalidApiVersion", "NotDirectChild", "IdentityMismatch", "InsecureParent", "IOException"};
// Ties the word table to the number of workspace failure kinds, so the lookup by variant index in
// prepare_permission_deploy_workspace cannot run past the end; a new kind without a word stops the
// build.
static_assert(kWorkspaceFailureWords.size() ==
              std::variant_size_v<decltype(retrieval::WorkspaceError::value)>);

std::unexpected<std::string> illegal_argument() {
  return std::unexpected(std::string(kIllegalArgument));
}

enum class EntryKind { Directory, RegularFile };

// The mode comes from lstat, so a symbolic link is neither a directory nor a regular file and
// fails either check.
bool has_kind(const struct stat& status, EntryKind kind) {
  return kind == EntryKind::Directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

// Normalises the path, uses lstat so a final link is not followed and checks the kind, reads
// device, inode and creation time through file_identity, then calls lstat again for the owner;
// every failure becomes IllegalArgumentException.
std::expected<PathIdentity, std::string> capture_identity(const fs::path& path, EntryKind kind) {
  const fs::path normalized = absolute_normal_path(path);
  const std::string entry = platform::entry_path(normalized);
  struct stat status {};
  if (::lstat(entry.c_str(), &status) != 0 || !has_kind(status, kind)) {
    return illegal_argument();
  }
  const auto identity = domain::file_identity(normalized);
  if (!identity) {
    return illegal_argument();
  }
  // Read again for the owner, so that the owner belongs to the same reading as the identity
  // as closely as a path-based check allows.
  if (::lstat(entry.c_str(), &status) != 0) {
    return illegal_argument();
  }
  return PathIdentity{
      .path = normalized.native(),
      .device = identity->device,
      .inode = identity->inode,
      .created = identity->created,
      .owner = static_cast<std::uint32_t>(status.st_uid),
  };
}

// Leaves the path out and compares only what the file system reports, so an entry swapped in under
// the same name fails even though its path is unchanged.
bool same_identity(const PathIdentity& left, const PathIdentity& right) {
  return left.device == right.device && left.inode == right.inode &&
         left.created == right.created && left.owner == right.owner;
}

// A purely lexical check on the normalised path, with no file system access; "/" has no relative
// path and so never has a parent. For example, "/tmp/w/source-project" has the parent "/tmp/w".
bool has_parent(const std::string& path, const std::string& expected_parent) {
  const fs::path normalized = absolute_normal_path(path);
  return normalized.has_relative_path() && normalized.parent_path() == fs::path(expected_parent);
}

// mkdir refuses an existing entry of the same name, which turns it into IOException; the lstat
// that follows makes sure the new entry is a real folder and not a link.
std::expected<void, std::string> create_kind_directory(const fs::path& default_folder,
                                                       std::string_view name) {
  const fs::path folder = default_folder / name;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    return std::unexpected(std::string(kIoException));
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return illegal_argument();
  }
  return {};
}

// Rejects C0 controls, DEL and the C1 range. The cast to char runs only below 0x80, because U+012F
// cut to a char would read as '/'.
bool is_forbidden_in_name(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
         (code_point < 0x80 &&
          kForbiddenNameCharacters.find(static_cast<char>(code_point)) != std::string_view::npos);
}

} // namespace

WorkspaceRelease::WorkspaceRelease(std::shared_ptr<retrieval::Workspace> workspace)
    : workspace_(std::move(workspace)) {}

// Moving the pointer out empties the member before cleanup runs, so a second call finds nothing
// and returns success.
std::expected<void, retrieval::WorkspaceError> WorkspaceRelease::operator()() {
  std::shared_ptr<retrieval::Workspace> workspace = std::move(workspace_);
  if (!workspace) {
    return {};
  }
  return retrieval::cleanup_workspace(*workspace);
}

PermissionWorkspaceFactory new_permission_workspace_factory(retrieval::WorkspaceLocation location,
                                                            std::string api_version) {
  // Location and API version are captured by value, so each call prepares its own fresh workspace
  // after the caller's arguments are gone.
  return [location = std::move(location), api_version = std::move(api_version)] {
    return prepare_permission_deploy_workspace(location, api_version);
  };
}

std::expected<PermissionDeployProject, std::string>
prepare_permission_deploy_workspace(const retrieval::WorkspaceLocation& location,
                                    std::string_view api_version) {
  auto workspace = retrieval::prepare_workspace(location, api_version);
  if (!workspace) {
    // The failure word is chosen by the index of the variant alternative, which matches the
    // table's order.
    return std::unexpected(std::string(kWorkspaceFailureWords[workspace.error().value.index()]));
  }
  const fs::path root = (*workspace)->source_project();
  // No WorkspaceRelease holds the workspace at this point, so it is removed by hand; a failure of
  // that removal is ignored and the creation error is reported.
  if (auto created = create_permission_kind_directories(root); !created) {
    (void)retrieval::cleanup_workspace(**workspace);
    return std::unexpected(std::move(created.error()));
  }
  // From here on the release owns the workspace, and the tree preparation drops it on any failure.
  return prepare_permission_deploy_tree(root, WorkspaceRelease(std::move(*workspace)));
}

std::expected<void, std::string> create_permission_kind_directories(const fs::path& root) {
  // The default folder must already exist as a real directory before its two children are made.
  const fs::path default_folder = absolute_normal_path(root / "force-app" / "main" / "default");
  struct stat status {};
  if (::lstat(platform::entry_path(default_folder).c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode)) {
    return illegal_argument();
  }
  // profiles is only attempted after permissionsets succeeds.
  if (auto created = create_kind_directory(default_folder, "permissionsets"); !created) {
    return created;
  }
  return create_kind_directory(default_folder, "profiles");
}

std::expected<PermissionDeployProject, std::string>
prepare_permission_deploy_tree(const fs::path& root, WorkspaceRelease release) {
  // A root with no parent path is a caller error, not a runtime failure, so it throws instead of
  // returning a word.
  if (!root.has_parent_path()) {
    throw std::logic_error("permission deployment project root has a parent");
  }
  const fs::path parent = absolute_normal_path(root.parent_path());
  const fs::path normalized_root = absolute_normal_path(root);
  // Refuses a root whose last component is "." or "..": it would not lie inside its parent.
  if (!normalized_root.has_relative_path() || normalized_root.parent_path() != parent) {
    return illegal_argument();
  }
  const fs::path default_folder = normalized_root / "force-app" / "main" / "default";
  // The order matters: verify_directory_chain walks indices 0 to 4 as parent and child, and
  // indices 2, 5 and 6 become the named folders below.
  const std::array<fs::path, 7> paths{
      parent,
      normalized_root,
      normalized_root / "force-app",
      normalized_root / "force-app" / "main",
      default_folder,
      default_folder / "permissionsets",
      default_folder / "profiles",
  };
  std::vector<PathIdentity> chain;
  chain.reserve(paths.size());
  for (const fs::path& path : paths) {
    // The first folder that cannot be read returns its word; `release` is then dropped uncalled.
    auto identity = capture_directory_identity(path);
    if (!identity) {
      return std::unexpected(std::move(identity.error()));
    }
    chain.push_back(std::move(*identity));
  }
  // `chain` is copied, not moved, because the later initialisers still read chain[2], chain[5] and
  // chain[6] from the local vector.
  PermissionDeployProject project{
      .root = root,
      .chain = chain,
      .metadata_folder = chain[2],
      .permission_set_folder = chain[5],
      .profile_folder = chain[6],
      .workspace_release = std::move(release),
  };
  // The newly recorded chain is verified at once, so the same rules hold here as at each later
  // re-check.
  if (auto verified = verify_directory_chain(project); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  return project;
}

std::expected<void, std::string> verify_directory_chain(const PermissionDeployProject& project) {
  const std::vector<PathIdentity>& chain = project.chain;
  // Fewer than five records means the project was built wrongly, so this throws.
  if (chain.size() < kMinimumChain) {
    throw std::logic_error("a permission deployment project records at least five folders");
  }
  // Each of the first five records must be the lexical parent of the next, for example chain[0] of
  // chain[1].
  for (std::size_t index = 1; index < kMinimumChain; ++index) {
    if (!has_parent(chain[index].path, chain[index - 1].path)) {
      return illegal_argument();
    }
  }
  // The two document folders are siblings, so each is checked against default (chain[4]) on its
  // own.
  if (!has_parent(project.permission_set_folder.path, chain[4].path) ||
      !has_parent(project.profile_folder.path, chain[4].path)) {
    return illegal_argument();
  }
  // Every recorded path is read again as a directory; a link or a file in its place fails the
  // capture, and a replaced folder fails the comparison.
  for (const PathIdentity& recorded : chain) {
    auto current = capture_directory_identity(recorded.path);
    if (!current) {
      return std::unexpected(std::move(current.error()));
    }
    if (!same_identity(*current, recorded)) {
      return illegal_argument();
    }
  }
  // Every folder must have the same owner as the root's parent, chain[0].
  for (const PathIdentity& recorded : chain) {
    if (recorded.owner != chain.front().owner) {
      return illegal_argument();
    }
  }
  return {};
}

std::expected<PathIdentity, std::string> capture_directory_identity(const fs::path& path) {
  return capture_identity(path, EntryKind::Directory);
}

std::expected<PathIdentity, std::string> capture_regular_file_identity(const fs::path& path) {
  return capture_identity(path, EntryKind::RegularFile);
}

std::expected<void, std::string> verify_file_identity_unchanged(const PathIdentity& recorded) {
  // Only a regular file passes; a link now standing at the path fails here.
  auto current = capture_regular_file_identity(recorded.path);
  if (!current) {
    return std::unexpected(std::move(current.error()));
  }
  if (!same_identity(*current, recorded)) {
    return illegal_argument();
  }
  return {};
}

std::expected<void, std::string> validate_permission_file_name(std::string_view name) {
  // Whitespace at either end is refused by comparing the name with its trimmed form.
  if (text::is_blank(name) || text::trim_white_space(name) != name || name == "." || name == "..") {
    return illegal_argument();
  }
  // A byte that is not UTF-8 reads as U+FFFD, which no rule forbids.
  for (std::string_view rest = name; !rest.empty();) {
    // The loop advances by each scalar's encoded length, so every code point is tested once.
    const text::DecodedScalar scalar = text::decode_scalar(rest);
    if (is_forbidden_in_name(scalar.value)) {
      return illegal_argument();
    }
    rest.remove_prefix(scalar.length);
  }
  // Needs a letter, then letters, digits or underscores, then "__" and at least one more
  // character: "ns__Admin" is refused, while "Admin" and "Admin__" pass.
  if (RE2::FullMatch(name, namespaced_name_regex())) {
    return illegal_argument();
  }
  return {};
}

PermissionDeployKey permission_container_deploy_key(const documents::PermissionComponentKey& key) {
  return PermissionDeployKey{
      .type_name =
          key.kind == domain::PermissionContainerKind::Profile ? "Profile" : "PermissionSet",
      .full_name = key.full_name,
  };
}

std::string permission_deploy_failure_text(std::string_view context, std::string_view detail) {
  // A detail made only of white space also counts as blank; for example, context "X." with detail
  // "" gives "X. Unexpected failure".
  const std::string_view shown = text::is_blank(detail) ? "Unexpected failure" : detail;
  std::string joined = std::string(context) + " " + std::string(shown);
  return std::string(text::take_scalar_values(joined, kFailureTextLimit));
}

const RE2& namespaced_name_regex() {
  // A function-local static is built once, and the language makes that first construction
  // thread-safe.
  static const regex::Pattern kPattern{R"(^[A-Za-z][A-Za-z0-9_]*__.+$)"};
  return kPattern;
}

const RE2& permission_whitespace_regex() {
  static const regex::Pattern kPattern{R"([\r\n\t]+)"};
  return kPattern;
}

} // namespace quillmark::packaging
