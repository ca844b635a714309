// The comparable view of a page layout: its sections with their items column by column, and its
// related lists.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "documents/document_conventions.h"
#include "documents/layout_document.h"

namespace quillmark::documents {

enum class LayoutItemKind { CustomLink, Page, Report, Canvas, AnalyticsCloudComponent };

// A `layoutItems` element that places a field. `source` is the item exactly as written.
struct LayoutFieldItem {
  std::string field;
  std::optional<std::string> behavior;
  std::string source;

  friend bool operator==(const LayoutFieldItem&, const LayoutFieldItem&) = default;
};

// A `layoutItems` element that places a custom link, page, report, canvas or analytics
// component, named by the child of that kind.
struct LayoutElementItem {
  LayoutItemKind kind = LayoutItemKind::CustomLink;
  std::string name;
  std::string source;

  friend bool operator==(const LayoutElementItem&, const LayoutElementItem&) = default;
};

// A `layoutItems` element with neither, such as one that only marks an empty space. It keeps
// its place in its column.
struct LayoutBlankItem {
  friend bool operator==(const LayoutBlankItem&, const LayoutBlankItem&) = default;
};

using LayoutItem = std::variant<LayoutFieldItem, LayoutElementItem, LayoutBlankItem>;

struct LayoutSection {
  std::string label;
  // How many earlier sections of the layout carry exactly the same label.
  std::size_t occurrence = 0;
  // One list per `layoutColumns` child, each with one item per `layoutItems` child.
  std::vector<std::vector<LayoutItem>> columns;
  std::optional<std::string> style;
  std::optional<std::string> custom_label;
  std::optional<std::string> detail_heading;
  std::optional<std::string> edit_heading;

  friend bool operator==(const LayoutSection&, const LayoutSection&) = default;
};

struct LayoutRelatedList {
  // May be empty; a `relatedLists` element without this child is left out of the model.
  std::string related_list;
  std::string source;
  std::vector<std::string> fields;
  std::optional<std::string> sort_field;
  std::optional<std::string> sort_order;
  std::vector<std::string> custom_buttons;
  std::vector<std::string> exclude_buttons;

  friend bool operator==(const LayoutRelatedList&, const LayoutRelatedList&) = default;
};

struct LayoutModel {
  std::string name;
  std::vector<LayoutSection> sections;
  std::vector<LayoutRelatedList> related_lists;

  friend bool operator==(const LayoutModel&, const LayoutModel&) = default;
};

// The model of a layout text; `name` is the component name, `path` only fills errors. Fails as
// `parse_layout_document` does; a model is never partly returned.
std::expected<LayoutModel, MetadataDocumentError>
parse_layout_model(std::string_view name, std::string_view text, const std::filesystem::path& path);

// The item of one `layoutItems` element.
LayoutItem layout_item_from_node(const LayoutDocument& document, std::size_t start,
                                 std::size_t closing);

// The first field item placing `field` (exact bytes), over the sections, their columns and
// their items in order; none when no field item matches.
const LayoutFieldItem* find_layout_item(const LayoutModel& model, std::string_view field);

// Models of retrieved layouts for one pass of dependency discovery, by component name. A layout
// that failed to parse is stored as absent. No lock: used only by the call that made it.
using LayoutModelCache = std::map<std::string, std::optional<LayoutModel>, std::less<>>;

// The model of a layout, parsed at most once per cache; a parse failure is dropped and the
// layout reported absent from then on.
const std::optional<LayoutModel>& cached_layout_model(LayoutModelCache& cache,
                                                      std::string_view component_name,
                                                      std::string_view text,
                                                      const std::filesystem::path& path);

} // namespace quillmark::documents
