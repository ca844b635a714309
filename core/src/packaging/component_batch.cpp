// Writing the component files of a deploy package and proving where each snapshot came from.
#include "packaging/component_batch.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "metadata_types/name_rules.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "platform/entry_path.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "regex/pattern.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::packaging {
namespace {

namespace fs = std::filesystem;
using metadata_types::TypeDescriptor;

// This is the prefix of unsafe_destination, which appends the offending path after a colon.
constexpr std::string_view kUnsafeDestination =
    "Component destination path is not a safe relative path";
constexpr std::string_view kInvalidName = "Invalid Salesforce component API name";
constexpr std::string_view kMetadataNoParent = "Component metadata destination has no parent";
constexpr std::string_view kMetadataNotRegular =
    "Packaged component metadata is not a regular file";

// The no-parent and not-regular texts of one kind of packaged file.
struct FileTexts {
  std::string_view no_parent;
  std::string_view not_regular;
};

// Each packaged-file kind has its own pair of texts, so a failure names the metadata, body or
// bundle file it concerns.
constexpr FileTexts kMetadataFile{kMetadataNoParent, kMetadataNotRegular};
constexpr FileTexts kBodyFile{"Component body destination has no parent",
                              "Packaged component body is not a regular file"};
constexpr FileTexts kBundleFile{"Component bundle destination has no parent",
                                "Packaged component bundle file is not a regular file"};

// One selected child destined for a container document. The tag and name order it within the
// document, and the text is the element as captured from the snapshot.
struct PackagedContainerChild {
  std::string component_name;
  std::string element_tag;
  std::string text;
};

// The root element comes from the first child that creates the document.
struct PackagedContainerDocument {
  std::string root_element;
  std::vector<PackagedContainerChild> children;
};

// Keyed by the document's path relative to main/default; std::string orders by bytes.
using ContainerDocuments = std::map<std::string, PackagedContainerDocument>;

std::string unsafe_destination(std::string_view path) {
  return fmt::format("{}: {}", kUnsafeDestination, path);
}

// Empty parts are kept: "a//b" gives {"a", "", "b"} and "" gives {""}. The views point into
// `text`, so it must outlive the result.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // When no separator remains, substr with npos takes the rest of the text as the last part.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// If the path cannot be made absolute it is used as given, so the name comparisons still run on
// its components.
fs::path absolute_or_unchanged(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

bool is_directory_entry(const fs::path& path) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link to a directory is not counted as one.
  return ::lstat(platform::entry_path(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Step C: the parent and its missing ancestors, the file created new, then the written path
// inspected once more.
std::expected<void, std::string> write_package_file(const fs::path& destination,
                                                    std::string_view text, FileTexts texts) {
  // A destination without a parent or without a file name is rejected before any folder is
  // created.
  const fs::path parent = destination.parent_path();
  if (parent.empty() || destination.filename().empty()) {
    return std::unexpected(std::string(texts.no_parent));
  }
  std::error_code error;
  // Folders that already exist are not an error here; only a real creation failure stops the
  // write.
  fs::create_directories(parent, error);
  if (error) {
    return std::unexpected(platform::OsError{error.value()}.text());
  }
  // Creation is exclusive. Two snapshots that map to the same path fail on the second one instead
  // of overwriting the first.
  if (auto created = create_new_package_file(destination, text); !created) {
    return std::unexpected(std::move(created.error().text));
  }
  // The written path is checked again so that the result is known to be a regular file, not a
  // link.
  if (!packaging::is_regular_file(destination)) {
    return std::unexpected(std::string(texts.not_regular));
  }
  return {};
}

// When split_dotted_name splits the name, its second part is used; otherwise the whole name is
// used. This is the fullName that the element is looked up by.
std::string_view member_name_of(std::string_view component_name) {
  const auto parts = metadata_types::split_dotted_name(component_name);
  return parts ? parts->second : component_name;
}

std::expected<void, std::string> collect_container_child(const TypeDescriptor& descriptor,
                                                         const metadata_types::ContainerChild& form,
                                                         const domain::ComponentSnapshot& snapshot,
                                                         ContainerDocuments& documents) {
  // The snapshot's source path is proven the same way as for standalone components. That path is
  // also the key under which children of one document are grouped.
  auto document_path = check_component_source_path(descriptor, snapshot);
  if (!document_path) {
    return std::unexpected(std::move(document_path.error()));
  }
  auto children = documents::container_children_of(snapshot.metadata, snapshot.path);
  // Only parse success matters here. The parser's own error text is discarded.
  if (!children) {
    // The reader's own message could quote the source document; the fixed text is enough.
    return std::unexpected(std::string("Component metadata snapshot could not be parsed"));
  }
  // The child element is found by the type's child tag and the member part of the component name.
  auto element = take_component_file_entry(std::move(*children), form.child_element,
                                           member_name_of(snapshot.key.name));
  if (!element) {
    return std::unexpected(std::string("Component metadata snapshot has no matching element"));
  }
  // The first child of a document creates its entry and root element. Later children with the same
  // path only append, and their container_type is not used.
  auto [entry, inserted] = documents.try_emplace(
      std::move(*document_path), PackagedContainerDocument{form.location.container_type, {}});
  entry->second.children.push_back(PackagedContainerChild{
      .component_name = snapshot.key.name,
      .element_tag = form.child_element,
      .text = std::move(element->text),
  });
  return {};
}

std::expected<void, std::string> write_bundle(const TypeDescriptor& descriptor,
                                              const domain::ComponentSnapshot& snapshot,
                                              const fs::path& package_root) {
  // A bundle name is matched whole against the pattern, so a dotted name is refused here.
  if (!RE2::FullMatch(snapshot.key.name, component_api_name_regex())) {
    return std::unexpected(std::string(kInvalidName));
  }
  if (snapshot.bundle_files.empty()) {
    return std::unexpected(std::string("Component bundle snapshot is empty"));
  }
  // Every file of the bundle gets its own derived and checked path. The first failure stops the
  // loop and leaves earlier files written.
  for (const auto& [file, text] : snapshot.bundle_files) {
    const auto relative = metadata_types::component_bundle_file_path(descriptor.path_template,
                                                                     snapshot.key.name, file);
    if (!relative) {
      return std::unexpected(std::string("Component bundle destination path could not be derived"));
    }
    if (!metadata_types::is_safe_relative_path(*relative, false)) {
      return std::unexpected(unsafe_destination(*relative));
    }
    if (auto written = write_package_file(package_root / *relative, text, kBundleFile); !written) {
      return written;
    }
  }
  return {};
}

std::expected<void, std::string> write_document_and_body(const TypeDescriptor& descriptor,
                                                         const domain::ComponentSnapshot& snapshot,
                                                         const fs::path& package_root) {
  // The metadata file is written first. The body follows only when the snapshot carries one.
  auto relative = check_component_source_path(descriptor, snapshot);
  if (!relative) {
    return std::unexpected(std::move(relative.error()));
  }
  if (auto written = write_package_file(package_root / *relative, snapshot.metadata, kMetadataFile);
      !written) {
    return written;
  }
  if (!snapshot.body) {
    return {};
  }
  const auto body_path = component_single_file_path(descriptor.path_template, snapshot.key.name);
  if (!body_path) {
    return std::unexpected(std::string("Component body destination path could not be derived"));
  }
  // The body's recorded relative path must be valid UTF-8 and equal to the path derived from the
  // type and name. Any other path is refused rather than written.
  if (!text::validate_utf8(snapshot.body->relative_path) ||
      snapshot.body->relative_path != *body_path) {
    return std::unexpected(
        std::string("Component body destination path does not match the selected component"));
  }
  return write_package_file(package_root / *body_path, snapshot.body->text, kBodyFile);
}

std::expected<void, std::string> write_container_documents(ContainerDocuments& documents,
                                                           const fs::path& package_root) {
  // The map is walked in byte order of relative paths. This runs after all snapshots have been
  // collected, so each document holds every selected child.
  for (auto& [relative, document] : documents) {
    // Children are sorted by tag, then by component name. The stable sort keeps equal pairs in
    // snapshot order, so the output does not depend on the order in which snapshots arrived.
    std::ranges::stable_sort(document.children, [](const auto& left, const auto& right) {
      return std::tie(left.element_tag, left.component_name) <
             std::tie(right.element_tag, right.component_name);
    });
    std::vector<std::string> texts;
    texts.reserve(document.children.size());
    for (const PackagedContainerChild& child : document.children) {
      texts.push_back(child.text);
    }
    const std::string text = documents::write_container_document(document.root_element, texts);
    if (auto written = write_package_file(package_root / relative, text, kMetadataFile); !written) {
      return written;
    }
  }
  return {};
}

} // namespace

// Package files go below source_directory/main/default.
std::expected<void, std::string>
write_component_package_files(const std::vector<domain::ComponentSnapshot>& snapshots,
                              const fs::path& source_directory) {
  const fs::path package_root = source_directory / "main" / "default";
  ContainerDocuments documents;
  for (const domain::ComponentSnapshot& snapshot : snapshots) {
    const TypeDescriptor& descriptor = metadata_types::type_descriptor(snapshot.key.type);
    std::expected<void, std::string> packaged;
    // The type's path template decides the handling: container children are collected for later,
    // bundle folders are written file by file, and every other form is written as a metadata
    // document with an optional body.
    if (const auto* child =
            std::get_if<metadata_types::ContainerChild>(&descriptor.path_template)) {
      packaged = collect_container_child(descriptor, *child, snapshot, documents);
    } else if (std::holds_alternative<metadata_types::BundleFolder>(descriptor.path_template)) {
      packaged = write_bundle(descriptor, snapshot, package_root);
    } else {
      packaged = write_document_and_body(descriptor, snapshot, package_root);
    }
    // The first failing snapshot ends the call. Collected container documents are then not written
    // at all.
    if (!packaged) {
      return packaged;
    }
  }
  return write_container_documents(documents, package_root);
}

std::expected<std::string, std::string>
check_component_source_path(const TypeDescriptor& descriptor,
                            const domain::ComponentSnapshot& snapshot) {
  const std::string& name = snapshot.key.name;
  const metadata_types::MetaFilePath derived =
      metadata_types::component_meta_file_path(descriptor.path_template, name);
  // Any outcome other than Path, including types without a derivable metadata path, is refused.
  if (derived.outcome != metadata_types::MetaFilePath::Outcome::Path) {
    return std::unexpected(std::string("Component metadata destination path could not be derived"));
  }
  const std::string& relative = derived.path;
  if (!metadata_types::is_safe_relative_path(relative, false)) {
    return std::unexpected(unsafe_destination(relative));
  }
  if (!is_valid_component_api_name(descriptor, name)) {
    return std::unexpected(std::string(kInvalidName));
  }
  // For "a/b/c.xml", file_name is "c.xml" and segments become {"a", "b"}. The source must then end
  // in a/b/c.xml.
  std::vector<std::string_view> segments = split(relative, '/');
  const std::string_view file_name = segments.back();
  segments.pop_back();

  const fs::path source = absolute_or_unchanged(snapshot.path);
  // Names are compared byte for byte as native path text, with no case folding.
  if (source.filename().native() != file_name) {
    return std::unexpected(
        std::string("Component metadata source filename does not match the selected component"));
  }
  fs::path ancestor = source.parent_path();
  // The walk goes from the innermost folder outward. Each folder must have the expected name and
  // be a directory itself, not a link to one.
  for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
    if (ancestor.filename().native() != *segment) {
      return std::unexpected(
          std::string("Component metadata source path does not match the selected component"));
    }
    if (!is_directory_entry(ancestor)) {
      return std::unexpected(
          std::string("Component metadata source ancestry is not a regular metadata path"));
    }
    ancestor = ancestor.parent_path();
  }
  // The file's own type is checked only after its name and folders have matched.
  if (!packaging::is_regular_file(source)) {
    return std::unexpected(std::string("Component metadata source is not a regular file"));
  }
  // Metadata that is empty or only white space is refused even when the file checks pass.
  if (text::is_blank(snapshot.metadata)) {
    return std::unexpected(std::string("Component metadata snapshot is empty"));
  }
  return relative;
}

// The checks are tried in order: the layout form, then the Profile type by its package name, then
// container children, then everything else.
bool is_valid_component_api_name(const TypeDescriptor& descriptor, std::string_view name) {
  if (std::holds_alternative<metadata_types::LayoutFile>(descriptor.path_template)) {
    return metadata_types::is_safe_layout_name(name);
  }
  if (descriptor.package_xml_name == "Profile") {
    return metadata_types::is_safe_file_stem(name);
  }
  if (const auto* child = std::get_if<metadata_types::ContainerChild>(&descriptor.path_template)) {
    return metadata_types::is_valid_dotted_name(name, child->location.document_name.has_value());
  }
  // Each dot-separated segment must match the pattern. "A.B_1" passes, while "A..B" fails on its
  // empty segment and "1A" fails on its leading digit.
  return std::ranges::all_of(split(name, '.'), [](std::string_view segment) {
    return RE2::FullMatch(segment, component_api_name_regex());
  });
}

bool is_regular_file(const fs::path& path) {
  struct stat status {};
  return ::lstat(platform::entry_path(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::string> component_single_file_path(const metadata_types::PathTemplate& form,
                                                      std::string_view name) {
  const auto* source = std::get_if<metadata_types::SourceWithMeta>(&form);
  // A form other than SourceWithMeta, or an empty name, yields no path.
  if (source == nullptr || name.empty()) {
    return std::nullopt;
  }
  return fmt::format("{}/{}.{}", source->folder, name, source->suffix);
}

std::optional<documents::ContainerChildElement>
take_component_file_entry(std::vector<documents::ContainerChildElement> elements,
                          std::string_view element_tag, std::string_view full_name) {
  // The elements are taken by value so that the match can be moved out instead of copied.
  for (documents::ContainerChildElement& element : elements) {
    if (element.tag == element_tag && element.full_name == full_name) {
      return std::move(element);
    }
  }
  return std::nullopt;
}

std::expected<void, PackageFileError> create_new_package_file(const fs::path& destination,
                                                              std::string_view text) {
  // O_EXCL fails when anything already exists at the destination, and O_NOFOLLOW refuses a final
  // link. Together they keep the call from writing into an existing file.
  platform::UniqueFd file(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    const int number = errno;
    return std::unexpected(PackageFileError{number, platform::OsError{number}.text()});
  }
  // A write may accept only part of the buffer, so the loop repeats until all bytes are written. A
  // write interrupted by a signal is simply retried.
  while (!text.empty()) {
    const ssize_t written = ::write(file.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int number = errno;
      return std::unexpected(PackageFileError{number, platform::OsError{number}.text()});
    }
    // A write that accepts zero bytes would loop forever, so it ends the call with error number 0.
    if (written == 0) {
      return std::unexpected(PackageFileError{0, "failed to write whole buffer"});
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // A failure while closing is reported like a write failure, so the file does not count as
  // written.
  if (!file.close()) {
    const int number = errno;
    return std::unexpected(PackageFileError{number, platform::OsError{number}.text()});
  }
  return {};
}

const RE2& component_api_name_regex() {
  // The function-local static is compiled once on first use, and C++ makes that initialisation
  // happen only once even with concurrent callers.
  static const regex::Pattern kPattern{R"(^[A-Za-z][A-Za-z0-9_]*$)"};
  return kPattern;
}

} // namespace quillmark::packaging
