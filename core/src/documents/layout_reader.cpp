// Building the comparable model of a layout from its document.
#include "documents/layout_reader.h"

#include <array>
#include <utility>

namespace quillmark::documents {
namespace {

// Pairs a child element's local name with the element-item kind it produces.
struct ElementItemKind {
  std::string_view element;
  LayoutItemKind kind;
};

// These are the element names that can make a LayoutElementItem. The array order does not decide
// which kind wins, because layout_item_from_node walks the children in document order.
constexpr std::array<ElementItemKind, 5> kElementItemKinds{{
    {"customLink", LayoutItemKind::CustomLink},
    {"page", LayoutItemKind::Page},
    {"report", LayoutItemKind::Report},
    {"canvas", LayoutItemKind::Canvas},
    {"analyticsCloudComponent", LayoutItemKind::AnalyticsCloudComponent},
}};

// A linear search by exact local name. The pointer returned points into the static array, and null
// means the name places nothing, as for "behavior".
const ElementItemKind* element_item_kind(std::string_view element) {
  for (const ElementItemKind& kind : kElementItemKinds) {
    if (kind.element == element) {
      return &kind;
    }
  }
  return nullptr;
}

// The texts of every child with that local name, in order.
std::vector<std::string> child_texts(const LayoutDocument& document,
                                     const std::vector<LayoutElement>& children,
                                     std::string_view local_name) {
  std::vector<std::string> texts;
  for (const LayoutElement& child : children) {
    if (child.local_name == local_name) {
      texts.push_back(element_text(document, child.start, child.closing));
    }
  }
  return texts;
}

// Stops at the first match. The result is absent only when no child has the name; a present but
// empty child gives "".
std::optional<std::string> first_child_text(const LayoutDocument& document,
                                            const std::vector<LayoutElement>& children,
                                            std::string_view local_name) {
  for (const LayoutElement& child : children) {
    if (child.local_name == local_name) {
      return element_text(document, child.start, child.closing);
    }
  }
  return std::nullopt;
}

// Builds one related list from a `relatedLists` element, reading only its direct children.
std::optional<LayoutRelatedList> related_list_of(const LayoutDocument& document,
                                                 const LayoutElement& element) {
  const std::vector<LayoutElement> children = layout_child_elements(document, element.start);
  std::optional<std::string> related_list = first_child_text(document, children, "relatedList");
  // Absence, not emptiness, drops the list: an empty <relatedList/> still yields a list whose name
  // is "".
  if (!related_list) {
    return std::nullopt;
  }
  return LayoutRelatedList{
      .related_list = std::move(*related_list),
      .source = std::string(element_source_text(document, element.start, element.closing)),
      .fields = child_texts(document, children, "fields"),
      .sort_field = first_child_text(document, children, "sortField"),
      .sort_order = first_child_text(document, children, "sortOrder"),
      .custom_buttons = child_texts(document, children, "customButtons"),
      .exclude_buttons = child_texts(document, children, "excludeButtons"),
  };
}

// The label defaults to "" when there is no label child, so unlabelled sections share one
// occurrence counter. The occurrence is filled in later by parse_layout_model.
LayoutSection section_of(const LayoutDocument& document, const LayoutElement& element) {
  const std::vector<LayoutElement> children = layout_child_elements(document, element.start);
  LayoutSection section{
      .label = first_child_text(document, children, "label").value_or(std::string()),
      .occurrence = 0,
      .columns = {},
      .style = first_child_text(document, children, "style"),
      .custom_label = first_child_text(document, children, "customLabel"),
      .detail_heading = first_child_text(document, children, "detailHeading"),
      .edit_heading = first_child_text(document, children, "editHeading"),
  };
  // Each layoutColumns child adds a column even when it holds no items, so column positions match
  // the source. Other children of a column are skipped.
  for (const LayoutElement& column : children) {
    if (column.local_name != "layoutColumns") {
      continue;
    }
    std::vector<LayoutItem>& items = section.columns.emplace_back();
    for (const LayoutElement& item : layout_child_elements(document, column.start)) {
      if (item.local_name == "layoutItems") {
        items.push_back(layout_item_from_node(document, item.start, item.closing));
      }
    }
  }
  return section;
}

} // namespace

LayoutItem layout_item_from_node(const LayoutDocument& document, std::size_t start,
                                 std::size_t closing) {
  const std::vector<LayoutElement> children = layout_child_elements(document, start);
  // The source is built only when a field or element item is returned, so a blank item copies no
  // text.
  const auto source = [&] { return std::string(element_source_text(document, start, closing)); };
  // A non-empty field wins over any link, page or other named child. An empty <field/> falls
  // through to them.
  if (std::optional<std::string> field = first_child_text(document, children, "field");
      field && !field->empty()) {
    return LayoutFieldItem{std::move(*field), first_child_text(document, children, "behavior"),
                           source()};
  }
  // Children are tried in document order. For <page></page><report>R</report>, the empty page is
  // passed over and a Report item named "R" results.
  for (const LayoutElement& child : children) {
    const ElementItemKind* kind = element_item_kind(child.local_name);
    if (kind == nullptr) {
      continue;
    }
    // The first child of that name decides, so a later one of the same name is not a second
    // chance.
    std::string name = first_child_text(document, children, kind->element).value_or("");
    if (!name.empty()) {
      return LayoutElementItem{kind->kind, std::move(name), source()};
    }
  }
  // Reached when there is no field and no named child with text, for example when only a behavior
  // child is present.
  return LayoutBlankItem{};
}

std::expected<LayoutModel, MetadataDocumentError>
parse_layout_model(std::string_view name, std::string_view text,
                   const std::filesystem::path& path) {
  // Parse errors pass through unchanged, and nothing is built from a document that failed.
  auto document = parse_layout_document(text, path);
  if (!document) {
    return std::unexpected(std::move(document.error()));
  }
  LayoutModel model{.name = std::string(name), .sections = {}, .related_lists = {}};
  std::map<std::string, std::size_t, std::less<>> sections_by_label;
  // Only direct children of the root are read, and any element other than these two is ignored.
  for (const LayoutElement& child : layout_child_elements(*document, document->root)) {
    if (child.local_name == "relatedLists") {
      if (auto related_list = related_list_of(*document, child)) {
        model.related_lists.push_back(std::move(*related_list));
      }
    } else if (child.local_name == "layoutSections") {
      LayoutSection section = section_of(*document, child);
      // Counts earlier sections with the same label: labels "A", "B", "A" get occurrences 0, 0 and
      // 1. operator[] inserts 0 on a label's first sight, and the post-increment returns the old
      // count.
      section.occurrence = sections_by_label[section.label]++;
      model.sections.push_back(std::move(section));
    }
  }
  return model;
}

const LayoutFieldItem* find_layout_item(const LayoutModel& model, std::string_view field) {
  // The pointer returned points into model, so it is valid only while model lives unchanged.
  for (const LayoutSection& section : model.sections) {
    for (const std::vector<LayoutItem>& column : section.columns) {
      for (const LayoutItem& item : column) {
        const auto* field_item = std::get_if<LayoutFieldItem>(&item);
        if (field_item != nullptr && field_item->field == field) {
          return field_item;
        }
      }
    }
  }
  return nullptr;
}

const std::optional<LayoutModel>& cached_layout_model(LayoutModelCache& cache,
                                                      std::string_view component_name,
                                                      std::string_view text,
                                                      const std::filesystem::path& path) {
  // A cached entry is returned whether or not it holds a model, so a layout that failed is never
  // parsed again.
  if (auto found = cache.find(component_name); found != cache.end()) {
    return found->second;
  }
  auto model = parse_layout_model(component_name, text, path);
  // The parse error is discarded here, and only absence is cached.
  std::optional<LayoutModel> stored;
  if (model) {
    stored = std::move(*model);
  }
  // The reference stays valid while the cache lives, even as entries are added, because inserting
  // into a std::map does not move existing nodes.
  return cache.emplace(std::string(component_name), std::move(stored)).first->second;
}

} // namespace quillmark::documents
