// Writing comparison rows into the work folder of a branch deployment.
#include "git/worktree_writer.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/container_document.h"
#include "git/package_directories.h"
#include "git/safe_write.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "platform/io_error.h"
#include "text/utf8.h"

namespace quillmark::git {
namespace {

using domain::ComparisonRow;
using metadata_types::MetadataType;

constexpr std::string_view kDefaultProjectFile =
    "{\n"
    "  \"packageDirectories\": [\n"
    "    { \"path\": \"force-app\", \"default\": true }\n"
    "  ],\n"
    "  \"sourceApiVersion\": \"65.0\"\n"
    "}\n";

std::string relative_base(std::string_view package_directory) {
  return fmt::format("{}/main/default", package_directory);
}

// A container child waiting to be merged into its document.
struct ContainerGroup {
  std::string root_type;
  std::vector<documents::ContainerChildFragment> children;
  std::vector<ComponentDeployOutcome> outcomes;
};

class ComponentWriter {
 public:
  ComponentWriter(const GitClient& client, const std::filesystem::path& root,
                  const std::filesystem::path& work_folder)
      : client_(client), root_(root), work_folder_(work_folder) {}

  std::expected<void, RepositoryError> prepare_project() {
    auto project =
        read_regular_file_beneath(work_folder_, "sfdx-project.json", kProjectFileSizeLimit);
    if (!project) {
      return std::unexpected(std::move(project.error()));
    }
    if (!project->exists) {
      if (auto written =
              write_metadata_file(work_folder_, "sfdx-project.json", kDefaultProjectFile);
          !written) {
        return written;
      }
      result_.paths.insert("sfdx-project.json");
      default_directory_ = "force-app";
      directories_ = {default_directory_};
      return {};
    }
    if (project->read_error == EFBIG) {
      return std::unexpected(RepositoryError{RepositoryErrorKind::InvalidProject,
                                             std::string{kProjectFileTooLargeText}});
    }
    if (project->read_error != 0) {
      return std::unexpected(project_file_read_error(project->read_error));
    }
    if (!text::validate_utf8(project->bytes)) {
      return std::unexpected(unparsable_project_error({}));
    }
    ProjectPackageDirectories parsed = parse_project_package_directories(project->bytes);
    auto* listed = std::get_if<PackageDirectories>(&parsed.directories);
    if (listed == nullptr || !parsed.default_directory) {
      const auto* unsafe = std::get_if<NoSafePackageDirectory>(&parsed.directories);
      return std::unexpected(unparsable_project_error(
          unsafe != nullptr ? unsafe->refused : std::vector<std::string>{}));
    }
    default_directory_ = std::move(*parsed.default_directory);
    directories_ = std::move(listed->accepted);
    return {};
  }

  std::expected<void, RepositoryError> write_row(const ComparisonRow& row) {
    const MetadataType type = row.type();
    const std::string& name = row.name();
    const metadata_types::PathTemplate& form = metadata_types::type_descriptor(type).path_template;
    if (const auto* child = std::get_if<metadata_types::ContainerChild>(&form)) {
      return collect_child(row, form, *child);
    }
    auto package_directory = package_directory_of(form, name);
    if (!package_directory) {
      return std::unexpected(std::move(package_directory.error()));
    }
    auto files = files_of(row, form);
    if (!files) {
      return std::unexpected(std::move(files.error()));
    }
    const std::string base = relative_base(*package_directory);
    std::vector<std::string> planned;
    for (const auto& [path, text] : *files) {
      if (!metadata_types::is_safe_relative_path(path, false)) {
        return std::unexpected(unsafe_metadata_path_error(path));
      }
      const std::string relative = fmt::format("{}/{}", base, path);
      if (auto written = write_metadata_file(work_folder_, relative, text); !written) {
        return written;
      }
      result_.paths.insert(relative);
      planned.push_back(path);
    }
    if (const auto* bundle = std::get_if<metadata_types::BundleFolder>(&form);
        bundle != nullptr && !name.empty()) {
      if (auto cleaned =
              remove_stale_bundle_files(base, fmt::format("{}/{}", bundle->folder, name), planned);
          !cleaned) {
        return cleaned;
      }
    }
    result_.outcomes.push_back({row.key(), row.change});
    return {};
  }

  std::expected<void, RepositoryError> write_containers() {
    for (auto& [document_path, group] : groups_) {
      auto located = locate_package_file(document_path);
      if (!located) {
        return std::unexpected(std::move(located.error()));
      }
      std::ranges::sort(group.children, [](const auto& a, const auto& b) {
        return std::tie(a.tag, a.full_name) < std::tie(b.tag, b.full_name);
      });
      const std::string relative = fmt::format("{}/{}", located->first, document_path);
      auto existing = look_up_regular_file(work_folder_, relative, true);
      if (!existing) {
        return std::unexpected(std::move(existing.error()));
      }
      std::string text;
      if (!existing->exists) {
        std::vector<std::string> texts;
        for (const auto& child : group.children) {
          texts.push_back(child.text);
        }
        text = documents::write_container_document(group.root_type, texts);
      } else {
        auto merged = documents::merge_container_children(existing->text, group.root_type,
                                                          group.children, document_path);
        if (!merged) {
          const std::string file_name =
              domain_file_name(document_path).value_or(std::string{document_path});
          return std::unexpected(RepositoryError{
              RepositoryErrorKind::GitFailed,
              fmt::format("The container document {} in the target branch could not be parsed.",
                          file_name)});
        }
        text = std::move(*merged);
      }
      if (auto written = write_metadata_file(work_folder_, relative, text); !written) {
        return written;
      }
      result_.paths.insert(relative);
      std::ranges::move(group.outcomes, std::back_inserter(result_.outcomes));
    }
    return {};
  }

  std::expected<void, RepositoryError> write_permissions(const PermissionDocuments& documents) {
    for (const auto& [container, text] : documents) {
      const auto path = permission_file_path(container.first, container.second);
      if (!path) {
        return std::unexpected(underivable_component_path_error(container.second));
      }
      auto located = locate_package_file(*path);
      if (!located) {
        return std::unexpected(std::move(located.error()));
      }
      // Profiles are only updated: a profile the branch does not hold is never added.
      if (!located->second && container.first == domain::PermissionContainerKind::Profile) {
        continue;
      }
      const std::string relative = fmt::format("{}/{}", located->first, *path);
      if (auto written = write_metadata_file(work_folder_, relative, text); !written) {
        return written;
      }
      result_.paths.insert(relative);
    }
    return {};
  }

  WrittenComponents take_result() { return std::move(result_); }

 private:
  static std::optional<std::string> domain_file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::nullopt : std::optional<std::string>{std::string{name}};
  }

  // The relative base of the first package directory holding the file, and whether one does;
  // the default package directory when none does. A link on the way is refused.
  std::expected<std::pair<std::string, bool>, RepositoryError>
  locate_package_file(std::string_view path) {
    for (const std::string& directory : directories_) {
      const std::string base = relative_base(directory);
      auto entry = look_up_regular_file(work_folder_, fmt::format("{}/{}", base, path), false);
      if (!entry) {
        return std::unexpected(std::move(entry.error()));
      }
      if (entry->exists) {
        return std::pair{base, true};
      }
    }
    return std::pair{relative_base(default_directory_), false};
  }

  // The package directory that already holds the component, so that it is updated where the
  // team edits it rather than copied into the default one; the default for a new component.
  std::expected<std::string, RepositoryError>
  package_directory_of(const metadata_types::PathTemplate& form, std::string_view name) {
    if (const auto* bundle = std::get_if<metadata_types::BundleFolder>(&form)) {
      for (const std::string& directory : directories_) {
        const std::string folder =
            fmt::format("{}/{}/{}", relative_base(directory), bundle->folder, name);
        if (name.empty() || !metadata_types::is_safe_relative_path(folder, false)) {
          break;
        }
        auto opened = open_folder_beneath(work_folder_, folder, false);
        if (!opened) {
          return std::unexpected(std::move(opened.error()));
        }
        if (!opened->missing) {
          return directory;
        }
      }
      return default_directory_;
    }
    const metadata_types::MetaFilePath meta = metadata_types::component_meta_file_path(form, name);
    if (meta.outcome != metadata_types::MetaFilePath::Outcome::Path ||
        !metadata_types::is_safe_relative_path(meta.path, false)) {
      return default_directory_;
    }
    for (const std::string& directory : directories_) {
      auto entry = look_up_regular_file(
          work_folder_, fmt::format("{}/{}", relative_base(directory), meta.path), false);
      if (!entry) {
        return std::unexpected(std::move(entry.error()));
      }
      if (entry->exists) {
        return directory;
      }
    }
    return default_directory_;
  }

  std::expected<std::vector<std::pair<std::string, std::string>>, RepositoryError>
  files_of(const ComparisonRow& row, const metadata_types::PathTemplate& form) const {
    const std::string& name = row.name();
    std::vector<std::pair<std::string, std::string>> files;
    if (const auto* source = std::get_if<metadata_types::SourceWithMeta>(&form)) {
      const std::string file = fmt::format("{}/{}.{}", source->folder, name, source->suffix);
      files.emplace_back(file + "-meta.xml", row.snapshot.metadata);
      if (row.snapshot.body && !name.empty()) {
        files.emplace_back(file, row.snapshot.body->text);
      }
      return files;
    }
    if (std::holds_alternative<metadata_types::BundleFolder>(form)) {
      for (const auto& [inner, text] : row.snapshot.bundle_files) {
        auto path = metadata_types::component_bundle_file_path(form, name, inner);
        if (!path) {
          return std::unexpected(underivable_component_path_error(name));
        }
        files.emplace_back(std::move(*path), text);
      }
      return files;
    }
    const auto location = metadata_types::document_location(form);
    auto path = location ? metadata_types::component_source_path(*location, name) : std::nullopt;
    if (!path) {
      return std::unexpected(underivable_component_path_error(name));
    }
    files.emplace_back(std::move(*path), row.snapshot.metadata);
    return files;
  }

  std::expected<void, RepositoryError> collect_child(const ComparisonRow& row,
                                                     const metadata_types::PathTemplate& form,
                                                     const metadata_types::ContainerChild& child) {
    const std::string& name = row.name();
    const metadata_types::MetaFilePath meta = metadata_types::component_meta_file_path(form, name);
    if (meta.outcome != metadata_types::MetaFilePath::Outcome::Path) {
      return std::unexpected(underivable_component_path_error(name));
    }
    if (!metadata_types::is_safe_relative_path(meta.path, false)) {
      return std::unexpected(unsafe_metadata_path_error(meta.path));
    }
    auto children = documents::container_children_of(row.snapshot.metadata, row.snapshot.path);
    if (!children) {
      return std::unexpected(
          RepositoryError{RepositoryErrorKind::GitFailed,
                          "The source document of a container component could not be parsed."});
    }
    const std::size_t dot = name.find('.');
    const std::string full_name = dot == std::string::npos ? name : name.substr(dot + 1);
    const auto found =
        std::ranges::find_if(*children, [&](const documents::ContainerChildElement& e) {
          return e.tag == child.child_element && e.full_name == full_name;
        });
    if (found == children->end()) {
      return std::unexpected(
          RepositoryError{RepositoryErrorKind::GitFailed,
                          "The source document of a container component has no matching element."});
    }
    ContainerGroup& group = groups_[meta.path];
    group.root_type = child.location.container_type;
    group.children.push_back({found->tag, found->full_name, found->text});
    group.outcomes.push_back({row.key(), row.change});
    return {};
  }

  std::expected<void, RepositoryError>
  remove_stale_bundle_files(const std::string& base, const std::string& bundle_folder,
                            const std::vector<std::string>& planned) {
    if (!metadata_types::is_safe_relative_path(bundle_folder, false)) {
      return std::unexpected(unsafe_metadata_path_error(bundle_folder));
    }
    if (planned.empty()) {
      return {};
    }
    const std::string tracked_prefix = fmt::format("{}/{}", base, bundle_folder);
    auto listed =
        run_git(client_, work_folder_, {"ls-files", "--cached", "-z", "--", tracked_prefix});
    if (!listed) {
      return std::unexpected(repository_error_from_run(listed.error()));
    }
    if (listed->exit_code != 0) {
      return std::unexpected(RepositoryError{RepositoryErrorKind::GitFailed,
                                             describe_git_failure(*listed, {root_, work_folder_})});
    }
    std::set<std::string> tracked;
    std::string_view rest = listed->stdout;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\0');
      if (end != 0) {
        tracked.emplace(rest.substr(0, end));
      }
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    // Only tracked files can be stale; each is removed through a descriptor walk that follows
    // no link, so a linked folder inside the bundle cannot lead the removal outside.
    for (const std::string& path : tracked) {
      const auto inner = path.starts_with(tracked_prefix + "/")
                             ? std::optional<std::string>{path.substr(tracked_prefix.size() + 1)}
                             : std::nullopt;
      if (!inner) {
        continue;
      }
      if (std::ranges::find(planned, fmt::format("{}/{}", bundle_folder, *inner)) !=
          planned.end()) {
        continue;
      }
      const std::size_t slash = path.rfind('/');
      auto folder = open_folder_beneath(work_folder_, path.substr(0, slash), false);
      if (!folder) {
        return std::unexpected(std::move(folder.error()));
      }
      if (folder->missing) {
        continue;
      }
      const std::string file = path.substr(slash + 1);
      struct stat status {};
      if (::fstatat(folder->fd.get(), file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
          continue;
        }
        return std::unexpected(RepositoryError{
            RepositoryErrorKind::FileAccess, fmt::format("Could not read the bundle directory: {}",
                                                         platform::io_error_kind_text(errno))});
      }
      if (S_ISDIR(status.st_mode)) {
        continue;
      }
      if (::unlinkat(folder->fd.get(), file.c_str(), 0) != 0) {
        return std::unexpected(
            RepositoryError{RepositoryErrorKind::FileAccess,
                            fmt::format("Could not remove the stale bundle file: {}",
                                        platform::io_error_kind_text(errno))});
      }
      result_.paths.insert(path);
    }
    return {};
  }

  const GitClient& client_;
  const std::filesystem::path& root_;
  const std::filesystem::path& work_folder_;
  std::string default_directory_;
  std::vector<std::string> directories_;
  std::map<std::string, ContainerGroup> groups_;
  WrittenComponents result_;
};

} // namespace

std::expected<WrittenComponents, RepositoryError>
write_components(const GitClient& client, const std::filesystem::path& root,
                 const std::filesystem::path& work_folder,
                 const std::vector<domain::ComparisonRow>& rows,
                 const PermissionDocuments& permission_documents) {
  ComponentWriter writer{client, root, work_folder};
  if (auto prepared = writer.prepare_project(); !prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  for (const ComparisonRow& row : rows) {
    if (auto written = writer.write_row(row); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  if (auto containers = writer.write_containers(); !containers) {
    return std::unexpected(std::move(containers.error()));
  }
  if (auto permissions = writer.write_permissions(permission_documents); !permissions) {
    return std::unexpected(std::move(permissions.error()));
  }
  return writer.take_result();
}

} // namespace quillmark::git
