// Listing and reading the files of a repository side.
#include "git/repository_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "git/listing_bounds.h"
#include "git/revision_tree.h"
#include "platform/unique_fd.h"
#include "text/utf8.h"

namespace quillmark::git {
namespace {

RepositoryError file_not_found() {
  return {RepositoryErrorKind::FileNotFound, std::string{kFileNotInBranchText}};
}

// The records of a -z listing, every byte kept (a name may end in a line feed); empty records
// skipped.
std::vector<std::string> split_listing(std::string_view output) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = std::min(output.find('\0', start), output.size());
    if (end > start) {
      names.emplace_back(output.substr(start, end - start));
    }
    start = end + 1;
  }
  return names;
}

// Whether `name` is what a literal pathspec names: the path itself or anything below it ("."
// names everything).
bool is_under_specification(std::string_view name, std::string_view specification) {
  if (specification == ".") {
    return true;
  }
  if (specification.ends_with('/')) {
    return name.starts_with(specification);
  }
  return name.starts_with(specification) &&
         (name.size() == specification.size() || name[specification.size()] == '/');
}

bool is_regular_file_no_follow(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Reads a work-tree file from a descriptor walk that starts at the root and follows no link on
// the way: a committed link to a folder outside the repository cannot lead the read out of it.
std::expected<std::string, RepositoryError> read_work_tree_file(const std::filesystem::path& root,
                                                                std::string_view path,
                                                                std::uint64_t size_limit) {
  platform::UniqueFd directory{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.get() < 0) {
    return std::unexpected(file_not_found());
  }
  std::string_view rest = path;
  while (true) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      break;
    }
    const std::string component{rest.substr(0, slash)};
    rest.remove_prefix(slash + 1);
    if (component.empty()) {
      continue;
    }
    platform::UniqueFd next{::openat(directory.get(), component.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.get() < 0) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR) {
        return std::unexpected(not_regular_file_error(path));
      }
      return std::unexpected(file_not_found());
    }
    directory = std::move(next);
  }
  const std::string last{rest};
  struct stat status {};
  if (last.empty() || ::fstatat(directory.get(), last.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(file_not_found());
  }
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(not_regular_file_error(path));
  }
  platform::UniqueFd file{
      ::openat(directory.get(), last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.get() < 0) {
    return std::unexpected(errno == ELOOP ? not_regular_file_error(path) : file_not_found());
  }
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(not_regular_file_error(path));
  }
  if (static_cast<std::uint64_t>(status.st_size) > size_limit) {
    return std::unexpected(file_too_large_error());
  }
  std::string content;
  std::array<char, 65536> buffer{};
  while (true) {
    // A file that grew since its status was taken is read one byte past the limit, no further.
    if (content.size() > size_limit) {
      return std::unexpected(file_too_large_error());
    }
    const std::uint64_t remaining = size_limit - content.size();
    const std::size_t wanted =
        remaining >= buffer.size() ? buffer.size() : static_cast<std::size_t>(remaining) + 1;
    const ssize_t count = ::read(file.get(), buffer.data(), wanted);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(file_not_found());
    }
    if (count == 0) {
      break;
    }
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
  if (!text::validate_utf8(content)) {
    return std::unexpected(file_not_found());
  }
  return content;
}

} // namespace

// The work tree's whole listing, in git's order, and by name for cutting out one path. Outside
// the anonymous namespace because RepositoryReads, declared in the header, holds one.
struct WorkTreeListing {
  std::vector<std::string> names;
  // Indices into `names`, ordered by name byte-wise.
  std::vector<std::size_t> by_name;
  // Per name: not looked at yet, a regular file, or anything else (looked up once per request).
  std::vector<std::optional<bool>> regular;
};

namespace {

WorkTreeListing index_work_tree_listing(std::vector<std::string> names) {
  WorkTreeListing listing;
  listing.by_name.resize(names.size());
  for (std::size_t index = 0; index < names.size(); ++index) {
    listing.by_name[index] = index;
  }
  std::sort(listing.by_name.begin(), listing.by_name.end(),
            [&](std::size_t left, std::size_t right) { return names[left] < names[right]; });
  listing.regular.resize(names.size());
  listing.names = std::move(names);
  return listing;
}

} // namespace

class RepositoryReads {
 public:
  explicit RepositoryReads(ListingLimits limits) : kept(limits) {}

  std::optional<WorkTreeListing> work_tree;
  std::optional<RevisionTree> revision;
  // Every listing answered so far, by path specification: listing each type of a side asks for
  // the same package folders again and again.
  std::map<std::string, std::vector<std::string>, std::less<>> listed;
  // The paths of a branch kept in `listed`, counted against one set of bounds: a project file
  // may name any number of package directories, each of which could name the same subtree.
  ListingBounds kept;
};

namespace {

std::shared_ptr<RepositoryReads> reads_of(const RepositoryRef& reference) {
  return reference.reads ? reference.reads
                         : std::make_shared<RepositoryReads>(reference.client->listing_limits);
}

RevisionTree& revision_of(RepositoryReads& reads, const RepositoryRef& reference) {
  if (!reads.revision) {
    reads.revision.emplace(*reference.client, reference.root, *reference.branch, reference.probe);
  }
  return *reads.revision;
}

std::expected<process::ProcessOutput, RepositoryError>
run_repository_listing(const RepositoryRef& reference, const std::vector<std::string>& arguments) {
  auto output = run_git(*reference.client, reference.root, arguments);
  if (!output) {
    return std::unexpected(repository_error_from_run(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                           describe_git_failure(*output, {reference.root})});
  }
  return std::move(*output);
}

// The regular files of `git ls-tree -r -z`, taken record by record as git writes them
// ("<mode> <type> <id>\t<path>\0"; a regular file's mode is 100644 or 100755), so a listing past
// its bounds stops git instead of being kept first.
class TreeListingReader {
 public:
  explicit TreeListingReader(ListingBounds& bounds) : bounds_(bounds) {}

  std::expected<void, RepositoryError> read(std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t end = piece.find('\0');
      record_.append(piece.substr(0, end));
      if (end == std::string_view::npos) {
        // A record still arriving may already be a path longer than the listing has room for.
        const std::size_t tab = record_.find('\t');
        return bounds_.check_room(tab == std::string::npos ? record_.size()
                                                           : record_.size() - tab - 1);
      }
      piece.remove_prefix(end + 1);
      if (auto taken = take_record(); !taken) {
        return taken;
      }
    }
    return {};
  }

  // The files listed, once git's output ended.
  std::expected<std::vector<std::string>, RepositoryError> finish() && {
    if (auto taken = take_record(); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    return std::move(names_);
  }

 private:
  std::expected<void, RepositoryError> take_record() {
    const std::string record = std::exchange(record_, {});
    const std::size_t tab = record.find('\t');
    if (tab == std::string::npos) {
      return {};
    }
    const std::string_view path = std::string_view{record}.substr(tab + 1);
    // Links and submodules are left out, as the tree walk leaves them out, but count as it
    // counts them.
    if (!record.starts_with("100")) {
      return bounds_.count_path(path.size());
    }
    std::string name = text::decode_utf8_lossy(path);
    if (auto counted = bounds_.count_path(name.size()); !counted) {
      return counted;
    }
    names_.push_back(std::move(name));
    return {};
  }

  ListingBounds& bounds_;
  std::string record_;
  std::vector<std::string> names_;
};

std::expected<std::vector<std::string>, RepositoryError>
list_branch_files(const RepositoryRef& reference, RepositoryReads& reads,
                  const std::string& specification) {
  // Counted on top of what is kept already, and kept only when the listing is answered (the
  // caller keeps every answered listing).
  ListingBounds bounds = reads.kept;
  auto listed = revision_of(reads, reference).list(specification, bounds);
  if (!listed) {
    return std::unexpected(std::move(listed.error()));
  }
  if (*listed) {
    reads.kept = bounds;
    return std::move(**listed);
  }
  // git cannot name the revision's tree: its own listing says why (or, should it succeed after
  // all, gives the answer within the same bounds).
  TreeListingReader reader{bounds};
  auto output = stream_git(
      *reference.client, reference.root,
      {"ls-tree", "-r", "-z", "--end-of-options", *reference.branch, "--", specification},
      reference.probe, [&](std::string_view piece) { return reader.read(piece); });
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  if (output->exit_code != 0) {
    return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                           describe_git_failure(*output, {reference.root})});
  }
  auto names = std::move(reader).finish();
  if (names) {
    reads.kept = bounds;
  }
  return names;
}

std::expected<std::vector<std::string>, RepositoryError>
list_work_tree_files(const RepositoryRef& reference, RepositoryReads& reads,
                     std::string_view specification) {
  if (!reads.work_tree) {
    auto output = run_repository_listing(
        reference, {"ls-files", "--cached", "--others", "--exclude-standard", "-z", "--", "."});
    if (!output) {
      return std::unexpected(std::move(output.error()));
    }
    reads.work_tree = index_work_tree_listing(split_listing(output->stdout));
  }
  WorkTreeListing& listing = *reads.work_tree;
  const std::string_view start = specification == "." ? std::string_view{} : specification;
  std::vector<std::size_t> matched;
  for (auto position = std::lower_bound(listing.by_name.begin(), listing.by_name.end(), start,
                                        [&](std::size_t index, std::string_view wanted) {
                                          return listing.names[index] < wanted;
                                        });
       position != listing.by_name.end() && listing.names[*position].starts_with(start);
       ++position) {
    if (is_under_specification(listing.names[*position], specification)) {
      matched.push_back(*position);
    }
  }
  std::sort(matched.begin(), matched.end());
  std::vector<std::string> kept;
  std::set<std::string_view> seen;
  for (const std::size_t index : matched) {
    std::optional<bool>& regular = listing.regular[index];
    if (!regular) {
      regular = is_regular_file_no_follow(reference.root / listing.names[index]);
    }
    if (*regular && seen.insert(listing.names[index]).second) {
      kept.push_back(listing.names[index]);
    }
  }
  return kept;
}

} // namespace

RepositoryRef new_repository_ref(const GitClient& client, std::string_view root,
                                 std::optional<std::string> branch) {
  return RepositoryRef{std::filesystem::path{root}, std::move(branch), &client, nullptr,
                       std::make_shared<RepositoryReads>(client.listing_limits)};
}

std::expected<std::vector<std::string>, RepositoryError>
list_repository_files(const RepositoryRef& reference, std::string_view path) {
  const std::string specification = path.empty() ? std::string{"."} : std::string{path};
  if (reference.branch) {
    if (auto checked = check_not_option(*reference.branch, "branch name"); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  const std::shared_ptr<RepositoryReads> reads = reads_of(reference);
  if (const auto known = reads->listed.find(specification); known != reads->listed.end()) {
    return known->second;
  }
  auto listed = reference.branch ? list_branch_files(reference, *reads, specification)
                                 : list_work_tree_files(reference, *reads, specification);
  if (listed) {
    reads->listed.emplace(specification, *listed);
  }
  return listed;
}

std::expected<std::string, RepositoryError> read_repository_file(const RepositoryRef& reference,
                                                                 std::string_view path,
                                                                 std::uint64_t size_limit) {
  if (!reference.branch) {
    return read_work_tree_file(reference.root, path, size_limit);
  }
  if (auto checked = check_not_option(*reference.branch, "branch name"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const std::shared_ptr<RepositoryReads> reads = reads_of(reference);
  return revision_of(*reads, reference).read_file(path, size_limit);
}

} // namespace quillmark::git
