// The texts of one compared component on both sides.
#include "comparison/component_source_view.h"

#include <algorithm>
#include <map>

#include "documents/local_directory.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/source_paths.h"
#include "metadata_types/type_catalogue.h"
#include "text/utf8.h"

namespace quillmark::comparison {
namespace {

namespace fs = std::filesystem;

// Every project read is rooted here: a relative path X is read from
// <project>/force-app/main/default/X.
constexpr std::string_view kPackageFolder = "force-app/main/default";

// A failed read and text that is not valid UTF-8 both give no text. The view then shows nothing
// rather than bytes it cannot display.
std::optional<std::string> utf8_text_of(std::expected<std::string, platform::OsError> read) {
  if (!read || !text::validate_utf8(*read)) {
    return std::nullopt;
  }
  return std::move(*read);
}

bool is_safe(std::string_view relative_path) {
  return metadata_types::is_safe_relative_path(relative_path, false);
}

// The walk behind a bundle's text: entries whose kind or content cannot be read are skipped,
// so one bad file never hides the rest of the bundle.
void collect_bundle_files(const documents::LocalDirectory& folder, const std::string& prefix,
                          std::map<std::string, std::string>& files) {
  constexpr documents::ListingTexts kTexts{"", ""};
  auto entries = folder.entries(kTexts);
  if (!entries) {
    return;
  }
  for (const documents::DirectoryEntry& entry : *entries) {
    // Names are built from the bundle root, such as "css/main.css" for a file in subfolder css.
    // They are checked before use, so an unsafe name skips that file or that whole subfolder.
    const std::string relative = prefix.empty() ? entry.name : prefix + '/' + entry.name;
    if (!is_safe(relative)) {
      continue;
    }
    if (entry.kind == documents::EntryKind::Directory) {
      // The open can fail or yield no directory; either way that subfolder is skipped. Entries
      // that are neither directories nor regular files are ignored too.
      if (auto child = folder.open_subdirectory(entry.raw_name, ""); child && *child) {
        collect_bundle_files(**child, relative, files);
      }
    } else if (entry.kind == documents::EntryKind::RegularFile) {
      auto content = folder.read_file(entry.raw_name, "");
      if (content && text::validate_utf8(*content)) {
        // The map orders the files by relative path, which fixes the order of the combined text.
        files.emplace(relative, std::move(*content));
      }
    }
  }
}

// The layout of a layout item key ("<layout>::<item>") is shown whole.
std::string_view file_stem(std::string_view name) {
  // For example, "Account-Layout::field:Name" gives "Account-Layout", while a name without "::" is
  // returned whole.
  const auto separator = name.find("::");
  return separator == std::string_view::npos ? name : name.substr(0, separator);
}

struct SourcePaths {
  std::string document;
  std::optional<std::string> metadata;
};

std::optional<SourcePaths> source_paths(const metadata_types::TypeDescriptor& descriptor,
                                        std::string_view stem) {
  // For a folder F and suffix S, the stem Foo gives F/Foo.S and F/Foo.S-meta.xml. An empty stem is
  // refused because it would name only the suffix.
  if (const auto* source = std::get_if<metadata_types::SourceWithMeta>(&descriptor.path_template)) {
    if (stem.empty()) {
      return std::nullopt;
    }
    std::string document = source->folder + '/' + std::string(stem) + '.' + source->suffix;
    std::string metadata = document + "-meta.xml";
    return SourcePaths{std::move(document), std::move(metadata)};
  }
  // Every other type reads one document from its document location and has no separate metadata
  // file. A type without a location has no text to show.
  const auto location = metadata_types::document_location(descriptor.path_template);
  if (!location) {
    return std::nullopt;
  }
  auto document = metadata_types::component_source_path(*location, stem);
  if (!document) {
    return std::nullopt;
  }
  return SourcePaths{std::move(*document), std::nullopt};
}

} // namespace

std::optional<std::string> read_project_component_text(const fs::path& project,
                                                       std::string_view relative_path) {
  return utf8_text_of(documents::read_regular_file(project / kPackageFolder / relative_path));
}

std::optional<std::string> read_bundle_folder_text(const fs::path& project,
                                                   std::string_view relative_folder) {
  auto folder = documents::LocalDirectory::open(project / kPackageFolder / relative_folder, "");
  if (!folder || !*folder) {
    return std::nullopt;
  }
  std::map<std::string, std::string> files;
  collect_bundle_files(**folder, "", files);
  // A bundle with no readable file gives no text rather than an empty text.
  if (files.empty()) {
    return std::nullopt;
  }
  // Each file becomes a "=== path ===" header line, its content ending in a newline, and one blank
  // line. For example, a.js holding "x" gives "=== a.js ===\nx\n\n".
  std::string text;
  for (const auto& [path, content] : files) {
    text += "=== ";
    text += path;
    text += " ===\n";
    text += content;
    if (!content.ends_with('\n')) {
      text += '\n';
    }
    text += '\n';
  }
  return text;
}

std::expected<ComponentSourceView, SourceViewRefusal>
read_component_source_view(const SourceViewRequest& request) {
  // Only rows of the request's own comparison can be shown; any other key is NotFound.
  const auto row = std::ranges::find_if(request.rows, [&](const domain::ComparisonRow& candidate) {
    return candidate.key() == request.key;
  });
  if (row == request.rows.end()) {
    return std::unexpected(SourceViewRefusal::NotFound);
  }
  // Data records have no file in the project, so there is no text to show for them.
  if (request.key.type.is_data_record()) {
    return std::unexpected(SourceViewRefusal::UnsupportedType);
  }
  const std::string_view stem = file_stem(request.key.name);
  const metadata_types::TypeDescriptor& descriptor =
      metadata_types::type_descriptor(request.key.type);
  // Every text starts absent, so a side or metadata file that cannot be read stays absent in the
  // view.
  ComponentSourceView view{.source_label = std::string(request.source_label),
                           .target_label = std::string(request.target_label),
                           .source_text = std::nullopt,
                           .target_text = std::nullopt,
                           .source_metadata_text = std::nullopt,
                           .target_metadata_text = std::nullopt};

  // Both sides are read as a combined bundle text, and bundles have no separate metadata text. An
  // empty stem or an unsafe folder is answered as NotFound.
  if (const auto* bundle = std::get_if<metadata_types::BundleFolder>(&descriptor.path_template)) {
    const std::string folder = bundle->folder + '/' + std::string(stem);
    if (stem.empty() || !is_safe(folder)) {
      return std::unexpected(SourceViewRefusal::NotFound);
    }
    view.source_text = read_bundle_folder_text(request.source_project, folder);
    view.target_text = read_bundle_folder_text(request.target_project, folder);
    return view;
  }

  const std::optional<SourcePaths> paths = source_paths(descriptor, stem);
  // Any unsafe document or metadata path is answered as NotFound, the same as an unknown row.
  if (!paths || !is_safe(paths->document) || (paths->metadata && !is_safe(*paths->metadata))) {
    return std::unexpected(SourceViewRefusal::NotFound);
  }
  // A stored edit replaces only the source document text and is read from its own file, not under
  // the project. The source metadata text still comes from the source project.
  view.source_text = request.edited_body_file
                         ? utf8_text_of(documents::read_regular_file(*request.edited_body_file))
                         : read_project_component_text(request.source_project, paths->document);
  // The target side is always read from the target project; edits never change it.
  view.target_text = read_project_component_text(request.target_project, paths->document);
  if (paths->metadata) {
    view.source_metadata_text =
        read_project_component_text(request.source_project, *paths->metadata);
    view.target_metadata_text =
        read_project_component_text(request.target_project, *paths->metadata);
  }
  return view;
}

} // namespace quillmark::comparison
