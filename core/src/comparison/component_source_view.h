// The texts of one compared component on both sides, as the user opens it from the review:
// read from the comparison's retrieved projects, the edited body standing in for the source.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"

namespace quillmark::comparison {

// An absent text: the side has no such file, or it cannot be read as UTF-8 text.
struct ComponentSourceView {
  std::string source_label;
  std::string target_label;
  std::optional<std::string> source_text;
  std::optional<std::string> target_text;
  // The -meta.xml companions of Apex classes, triggers and pages.
  std::optional<std::string> source_metadata_text;
  std::optional<std::string> target_metadata_text;

  friend bool operator==(const ComponentSourceView&, const ComponentSourceView&) = default;
};

enum class SourceViewRefusal {
  // A record row: records have no files to show.
  UnsupportedType,
  // Not among the rows, or its files cannot be located safely.
  NotFound,
};

struct SourceViewRequest {
  const std::vector<domain::ComparisonRow>& rows;
  std::string_view source_label;
  std::string_view target_label;
  // The retrieved projects, each holding its files under force-app/main/default.
  const std::filesystem::path& source_project;
  const std::filesystem::path& target_project;
  const metadata_types::ComponentKey& key;
  // The user's edited body of the component, when one is stored.
  std::optional<std::filesystem::path> edited_body_file;
};

// Reads files and never writes.
std::expected<ComponentSourceView, SourceViewRefusal>
read_component_source_view(const SourceViewRequest& request);

// The file at <project>/force-app/main/default/<relative path>, as UTF-8 text.
std::optional<std::string> read_project_component_text(const std::filesystem::path& project,
                                                       std::string_view relative_path);

// Every regular file below the bundle folder, in path order, each as a block
// "=== <relative path> ===\n<text>\n\n" (no second line feed added to a text ending with one).
// Links are never followed; absent when the folder is missing or holds no readable file.
std::optional<std::string> read_bundle_folder_text(const std::filesystem::path& project,
                                                   std::string_view relative_folder);

} // namespace quillmark::comparison
