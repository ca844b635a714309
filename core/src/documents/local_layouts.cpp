// Listing the layouts of a local source tree.
#include "documents/local_layouts.h"

#include <optional>
#include <string>

#include "documents/layout_reader.h"
#include "documents/local_source_listing.h"
#include "metadata_types/name_rules.h"
#include "regex/pattern.h"

namespace quillmark::documents {
namespace {

constexpr std::string_view kLayoutSuffix = ".layout-meta.xml";
constexpr ListingTexts kLayoutListing{"Could not list layout directory",
                                      "Could not read layout directory entry"};
constexpr std::string_view kCouldNotReadLayout = "Could not read layout metadata";

// A prefix of one to fifteen characters and its two underscores.
const RE2& namespace_prefix_regex() {
  static const regex::Pattern kPattern{R"(^[A-Za-z][A-Za-z0-9_]{0,14}__)"};
  return kPattern;
}

std::optional<std::string> layout_component_name(std::string_view file_name) {
  if (file_name.size() <= kLayoutSuffix.size() || !file_name.ends_with(kLayoutSuffix)) {
    return std::nullopt;
  }
  file_name.remove_suffix(kLayoutSuffix.size());
  if (is_namespaced_component_name(file_name)) {
    return std::nullopt;
  }
  return std::string(file_name);
}

} // namespace

bool is_namespaced_component_name(std::string_view name) {
  if (const std::size_t dash = name.find('-'); dash != std::string_view::npos) {
    // Only the layout's own name is examined: a managed object may carry local layouts.
    return RE2::PartialMatch(name.substr(dash + 1), namespace_prefix_regex());
  }
  return metadata_types::is_namespaced_custom_name(name);
}

LocalComponents list_local_layouts(const std::filesystem::path& source_directory) {
  auto folder = LocalDirectory::open(source_directory / "layouts", kLayoutListing.list);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (!*folder) {
    return {};
  }
  auto layouts =
      list_entries(**folder, kLayoutListing, EntryKind::RegularFile, layout_component_name);
  if (!layouts) {
    return std::unexpected(std::move(layouts.error()));
  }
  std::vector<domain::ComponentSnapshot> snapshots;
  for (ListedEntry& layout : *layouts) {
    auto text = read_source_file(**folder, layout.entry, kCouldNotReadLayout);
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    // The model only proves the file is a layout; the comparison reads it again later.
    if (auto model = parse_layout_model(layout.name, *text, layout.entry.path); !model) {
      return std::unexpected(std::move(model.error()));
    }
    snapshots.push_back(domain::ComponentSnapshot{
        .key = {metadata_types::MetadataType::Layout, std::move(layout.name)},
        .path = std::move(layout.entry.path),
        .metadata = std::move(*text),
    });
  }
  return snapshots;
}

} // namespace quillmark::documents
