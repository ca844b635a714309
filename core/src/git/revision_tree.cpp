// Walking a revision's trees and reading its regular files through a batch reader.
#include "git/revision_tree.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace quillmark::git {
namespace {

constexpr std::uint32_t kTreeFormatMask = 0170000;
constexpr std::uint32_t kTreeFolder = 0040000;
constexpr std::uint32_t kTreeRegular = 0100000;

// git's own default bound (core.maxTreeDepth) on how deep it walks a tree: the deepest listed
// path has this many components.
constexpr std::size_t kMaxTreeDepth = 4096;

// A walk over trees already read never waits on git, so it asks for the request's cancellation
// itself, once per this many entries.
constexpr std::size_t kEntriesBetweenCancellationChecks = 4096;

bool is_folder_mode(std::uint32_t mode) {
  return (mode & kTreeFormatMask) == kTreeFolder;
}

// Links (120000) and submodules (160000) are neither listed nor read, as on the work tree.
bool is_regular_mode(std::uint32_t mode) {
  return (mode & kTreeFormatMask) == kTreeRegular;
}

RepositoryError revision_file_not_found() {
  return {RepositoryErrorKind::FileNotFound, std::string{kFileNotInBranchText}};
}

RepositoryError malformed_tree() {
  return {RepositoryErrorKind::GitFailed, "git answered with a malformed tree object."};
}

RepositoryError too_deep_tree() {
  return {RepositoryErrorKind::UnsafePath,
          fmt::format("The selected branch holds folders nested more than {} levels deep, which "
                      "the plugin does not read.",
                      kMaxTreeDepth)};
}

RepositoryError walk_cancelled() {
  return repository_error_from_run(git_cancelled());
}

std::string hexadecimal(std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += kDigits[value >> 4];
    text += kDigits[value & 0x0f];
  }
  return text;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    if (slash > 0) {
      components.push_back(path.substr(0, slash));
    }
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return components;
}

} // namespace

RevisionTree::RevisionTree(const GitClient& client, const std::filesystem::path& root,
                           std::string revision, const concurrency::CancellationProbe* probe)
    : batch_(client, root, probe), probe_(probe), revision_(std::move(revision)) {}

std::expected<std::optional<std::string>, RepositoryError> RevisionTree::root_id() {
  if (!root_id_) {
    auto object = batch_.read_object(revision_ + "^{tree}");
    if (!object) {
      return std::unexpected(std::move(object.error()));
    }
    if (*object && (*object)->type != "tree") {
      return std::unexpected(malformed_tree());
    }
    root_id_ = *object ? std::optional<std::string>{(*object)->id} : std::nullopt;
  }
  return *root_id_;
}

std::expected<const RevisionTree::Tree*, RepositoryError>
RevisionTree::tree(const std::string& id) {
  if (const auto known = trees_.find(id); known != trees_.end()) {
    return &known->second;
  }
  auto object = batch_.read_object(id);
  if (!object) {
    return std::unexpected(std::move(object.error()));
  }
  if (!*object || (*object)->type != "tree") {
    return std::unexpected(malformed_tree());
  }
  // Each entry: "<octal mode> <name>\0<raw id>", the id as long as the tree's own.
  const std::size_t id_size = id.size() / 2;
  const std::string_view content = (*object)->content;
  Tree parsed;
  std::size_t position = 0;
  while (position < content.size()) {
    const std::size_t space = content.find(' ', position);
    const std::size_t nul = space == std::string_view::npos ? space : content.find('\0', space);
    if (nul == std::string_view::npos || space == position || nul + 1 + id_size > content.size()) {
      return std::unexpected(malformed_tree());
    }
    TreeEntry entry;
    for (const char digit : content.substr(position, space - position)) {
      if (digit < '0' || digit > '7') {
        return std::unexpected(malformed_tree());
      }
      entry.mode = entry.mode * 8 + static_cast<std::uint32_t>(digit - '0');
    }
    entry.name = std::string{content.substr(space + 1, nul - space - 1)};
    entry.id = hexadecimal(content.substr(nul + 1, id_size));
    parsed.entries.push_back(std::move(entry));
    position = nul + 1 + id_size;
  }
  // The entries no longer move, so views of their names stay valid.
  for (std::size_t index = 0; index < parsed.entries.size(); ++index) {
    parsed.by_name.emplace(parsed.entries[index].name, index);
  }
  return &trees_.emplace(id, std::move(parsed)).first->second;
}

std::expected<std::optional<RevisionTree::Found>, RepositoryError>
RevisionTree::find(std::string_view path) {
  auto root = root_id();
  if (!root) {
    return std::unexpected(std::move(root.error()));
  }
  if (!*root) {
    return std::nullopt;
  }
  Found found;
  std::string folder_id = **root;
  for (const std::string_view component : path_components(path)) {
    if (found.entry != nullptr && !is_folder_mode(found.entry->mode)) {
      return std::nullopt;
    }
    auto listed = tree(found.entry != nullptr ? found.entry->id : folder_id);
    if (!listed) {
      return std::unexpected(std::move(listed.error()));
    }
    const auto entry = (*listed)->by_name.find(component);
    if (entry == (*listed)->by_name.end()) {
      return std::nullopt;
    }
    found.entry = &(*listed)->entries[entry->second];
    ++found.depth;
    if (!found.path.empty()) {
      found.path += '/';
    }
    found.path += component;
  }
  return found;
}

std::expected<void, RepositoryError> RevisionTree::collect(const std::string& tree_id,
                                                           std::string path, std::size_t depth,
                                                           ListingBounds& bounds,
                                                           std::vector<std::string>& names) {
  // A branch may nest folders thousands of levels deep, so the walk keeps its own stack: one
  // frame per open folder. `path` is always the open folder's, cut back when a folder is left.
  struct Frame {
    const Tree* tree;
    std::size_t next;
    std::size_t path_size;
  };
  std::vector<Frame> open;
  const auto enter = [&](const std::string& id) -> std::expected<void, RepositoryError> {
    if (depth + open.size() >= kMaxTreeDepth) {
      return std::unexpected(too_deep_tree());
    }
    auto listed = tree(id);
    if (!listed) {
      return std::unexpected(std::move(listed.error()));
    }
    open.push_back({*listed, 0, path.size()});
    return {};
  };
  if (auto entered = enter(tree_id); !entered) {
    return entered;
  }
  std::size_t visited = 0;
  while (!open.empty()) {
    Frame& frame = open.back();
    if (frame.next == frame.tree->entries.size()) {
      open.pop_back();
      if (!open.empty()) {
        path.resize(open.back().path_size);
      }
      continue;
    }
    if (++visited % kEntriesBetweenCancellationChecks == 0 && probe_ != nullptr &&
        probe_->is_cancelled()) {
      return std::unexpected(walk_cancelled());
    }
    const TreeEntry& entry = frame.tree->entries[frame.next++];
    // A folder's path begins every path below it, so a chain of long names is refused before
    // it is built.
    const std::size_t path_size = path.size() + entry.name.size();
    if (auto room = bounds.check_room(path_size); !room) {
      return room;
    }
    if (is_folder_mode(entry.mode)) {
      path += entry.name;
      path += '/';
      if (auto entered = enter(entry.id); !entered) {
        return entered;
      }
    } else if (is_regular_mode(entry.mode)) {
      // Names reach callers as git's listing did: decoded, invalid bytes replaced.
      std::string name = text::decode_utf8_lossy(path + entry.name);
      if (auto counted = bounds.count_path(name.size()); !counted) {
        return counted;
      }
      names.push_back(std::move(name));
    } else if (auto counted = bounds.count_path(path_size); !counted) {
      // A link or a submodule is left out, but counted as git would list it.
      return counted;
    }
  }
  return {};
}

std::expected<std::optional<std::vector<std::string>>, RepositoryError>
RevisionTree::list(std::string_view specification, ListingBounds& bounds) {
  auto root = root_id();
  if (!root) {
    return std::unexpected(std::move(root.error()));
  }
  if (!*root) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  auto found = find(specification == "." ? std::string_view{} : specification);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if (!*found) {
    return names;
  }
  const TreeEntry* entry = (*found)->entry;
  if (entry == nullptr || is_folder_mode(entry->mode)) {
    const std::string& id = entry == nullptr ? **root : entry->id;
    std::string prefix = (*found)->path.empty() ? std::string{} : (*found)->path + '/';
    if (auto collected = collect(id, std::move(prefix), (*found)->depth, bounds, names);
        !collected) {
      return std::unexpected(std::move(collected.error()));
    }
    return names;
  }
  // "A/" names a folder: when A is a file, git lists nothing.
  if (is_regular_mode(entry->mode) && !specification.ends_with('/')) {
    std::string name = text::decode_utf8_lossy((*found)->path);
    if (auto counted = bounds.count_path(name.size()); !counted) {
      return std::unexpected(std::move(counted.error()));
    }
    names.push_back(std::move(name));
  }
  return names;
}

std::expected<std::string, RepositoryError> RevisionTree::read_file(std::string_view path,
                                                                    std::uint64_t size_limit) {
  auto found = find(path);
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  if (!*found) {
    return std::unexpected(revision_file_not_found());
  }
  const TreeEntry* entry = (*found)->entry;
  if (entry == nullptr || !is_regular_mode(entry->mode)) {
    return std::unexpected(not_regular_file_error(path));
  }
  auto blob = batch_.read_object(entry->id, size_limit);
  if (!blob) {
    return std::unexpected(std::move(blob.error()));
  }
  if (!*blob || (*blob)->type != "blob") {
    return std::unexpected(revision_file_not_found());
  }
  return text::decode_utf8_lossy((*blob)->content);
}

} // namespace quillmark::git
