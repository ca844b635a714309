// Reading the object mappings and hydration details of a ContextDefinition document.
#include "documents/context_definition_reader.h"

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/simple_xml_events.h"
#include "text/case_mapping.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::documents {
namespace {

// One frame for every open element in any namespace, pushed at its start tag and popped at its end
// tag; `item` holds the slot number only when the element is itself an item, so its end tag knows
// to close that item.
struct OpenElement {
  std::string_view local_name;
  bool in_metadata_namespace = false;
  std::optional<std::size_t> item;
  // The text of a direct child of an item, gathered until the child closes, so that a
  // reference inside a name does not split it.
  std::string text;
};

// An item between its start and end tags: `number` indexes `slots`, `parent` is the item that was
// innermost when this one opened, and `start` is the offset of its start tag.
struct OpenItem {
  std::size_t number = 0;
  bool is_object_mapping = false;
  std::optional<std::size_t> parent;
  std::size_t start = 0;
  std::optional<std::string> object;
  std::optional<std::string> field;
};

// An object mapping takes only an `object` child; a hydration detail takes `queryAttribute` as its
// field and `objectName` as its object. Any other child is ignored, and a later child of the same
// name overwrites an earlier one.
void take_child_text(OpenItem& item, std::string_view child, std::string piece) {
  if (item.is_object_mapping) {
    if (child == "object") {
      item.object = std::move(piece);
    }
  } else if (child == "queryAttribute") {
    item.field = std::move(piece);
  } else if (child == "objectName") {
    item.object = std::move(piece);
  }
}

// Moves the strings out of the item, so it is called once, when the item closes; a hydration
// detail missing either its object or its field yields no payload.
ContextItemPayload payload_of(OpenItem& item) {
  if (item.is_object_mapping) {
    if (item.object) {
      return ContextObjectMapping{std::move(*item.object)};
    }
  } else if (item.object && item.field) {
    return ContextFieldReference{std::move(*item.object), std::move(*item.field)};
  }
  return std::monostate{};
}

// Only A to Z are folded, so "Account" equals "ACCOUNT" but a byte of 0x80 or above must match
// exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

} // namespace

// Items are numbered when their start tag arrives but filled in only when their end tag arrives.
// An outer item therefore gets a smaller number than the items nested in it, even though it closes
// after them. Neither the root element nor its namespace is checked.
std::expected<std::vector<ContextDefinitionItem>, std::string>
read_context_definition_items(std::string_view text) {
  xml::PullReader reader(text);
  std::vector<OpenElement> elements;
  std::vector<OpenItem> open_items;
  // One slot per item, in start-tag order; a slot stays empty until its item's end tag is seen.
  std::vector<std::optional<ContextDefinitionItem>> slots;
  xml::Event e;
  while (reader.next_into(e)) {
    switch (e.kind) {
    case xml::EventKind::StartTag: {
      const bool in_namespace = is_metadata_namespace(e);
      OpenElement element{e.local_name, in_namespace, std::nullopt, {}};
      // Only items in the Metadata API namespace count; an element of the same name in any other
      // namespace is just an ordinary frame.
      if (in_namespace && (e.local_name == "contextNodeMappings" ||
                           e.local_name == "contextAttrHydrationDetails")) {
        // The slot index is taken before the slot is added, so the first item is 0, the second 1,
        // and so on.
        const std::size_t number = slots.size();
        slots.emplace_back();
        OpenItem item;
        item.number = number;
        item.is_object_mapping = e.local_name == "contextNodeMappings";
        // The innermost open item becomes the parent, so `parent` is always a smaller number than
        // the item's own.
        if (!open_items.empty()) {
          item.parent = open_items.back().number;
        }
        item.start = e.begin;
        open_items.push_back(std::move(item));
        element.item = number;
      }
      elements.push_back(element);
      break;
    }
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Reference: {
      // Text is kept only for a direct child of an item, with both in the Metadata API namespace;
      // text directly inside an item, or in a grandchild, is dropped.
      if (elements.size() < 2) {
        break;
      }
      OpenElement& child = elements.back();
      const OpenElement& around = elements[elements.size() - 2];
      if (!child.in_metadata_namespace || !around.in_metadata_namespace || !around.item) {
        break;
      }
      // Text, CDATA and references all go into the child's own buffer, which is read only when
      // that child closes.
      append_element_text(child.text, e);
      break;
    }
    case xml::EventKind::EndTag: {
      if (elements.empty()) {
        return std::unexpected(std::string(kContextClosesUnopened));
      }
      const OpenElement element = std::move(elements.back());
      elements.pop_back();
      // The popped element is a direct child of the innermost open item, because
      // `elements.back().item` is set only on an item's own frame.
      if (!elements.empty() && element.in_metadata_namespace &&
          elements.back().in_metadata_namespace && elements.back().item && !open_items.empty()) {
        // An empty or blank child leaves what an earlier child of the same name gave.
        const std::string_view value = text::trim_white_space(element.text);
        if (!value.empty()) {
          take_child_text(open_items.back(), element.local_name, std::string(value));
        }
      }
      // The element being closed is itself an item; its slot is filled with the range from its
      // start tag to `e.end`, just past the end tag.
      if (element.item) {
        if (open_items.empty()) {
          return std::unexpected(std::string(kContextNotNested));
        }
        OpenItem item = std::move(open_items.back());
        open_items.pop_back();
        slots[item.number] = ContextDefinitionItem{item.is_object_mapping, item.parent,
                                                   payload_of(item), item.start, e.end};
      }
      break;
    }
    default:
      break;
    }
  }
  // When the reader fails at depth 0 on text starting with "</", it is reported in the same words
  // as the end-tag check above.
  if (const auto& failure = reader.failure()) {
    // The tokenizer refuses an end tag with no element open before the end tag reaches the
    // check above; it is the same fault and gets the same words.
    if (reader.depth() == 0 && failure->offset < text.size() &&
        text.substr(failure->offset).starts_with("</")) {
      return std::unexpected(std::string(kContextClosesUnopened));
    }
    return std::unexpected(failure->description);
  }
  // Elements still open at the end of input mean the text was cut off.
  if (!elements.empty()) {
    return std::unexpected(std::string(kContextNotClosed));
  }
  std::vector<ContextDefinitionItem> items;
  items.reserve(slots.size());
  // A slot that is still empty means its item never reached an end tag.
  for (auto& slot : slots) {
    if (!slot) {
      return std::unexpected(std::string(kContextNotClosed));
    }
    items.push_back(std::move(*slot));
  }
  return items;
}

std::expected<ContextReferences, std::string>
collect_context_definition_references(std::string_view text) {
  // The offsets in the items are relative to the text after its byte-order marks, not to the text
  // passed in.
  auto items = read_context_definition_items(skip_byte_order_marks(text));
  if (!items) {
    return std::unexpected(std::move(items.error()));
  }
  ContextReferences references;
  // Nesting is dropped here, items without a payload add nothing, and repeated references collapse
  // in the sets.
  for (ContextDefinitionItem& item : *items) {
    if (auto* mapping = std::get_if<ContextObjectMapping>(&item.payload)) {
      references.objects.insert(std::move(mapping->object));
    } else if (auto* field = std::get_if<ContextFieldReference>(&item.payload)) {
      references.field_references.emplace(std::move(field->object), std::move(field->field));
    }
  }
  return references;
}

std::expected<std::set<std::string>, std::string>
list_context_definition_objects(std::string_view text) {
  auto references = collect_context_definition_references(text);
  if (!references) {
    return std::unexpected(std::move(references.error()));
  }
  // The mapped objects, together with the object half of every field reference.
  std::set<std::string> objects = std::move(references->objects);
  for (const auto& [object, field] : references->field_references) {
    objects.insert(object);
  }
  return objects;
}

// A linear pass over every object; the ContextReferenceIndex costs less when many names are looked
// up.
bool contains_name_ignore_case(const ContextReferences& references, std::string_view name) {
  for (const std::string& object : references.objects) {
    if (equals_ignore_ascii_case(object, name)) {
      return true;
    }
  }
  return false;
}

bool contains_field_reference_ignore_case(const ContextReferences& references,
                                          std::string_view object, std::string_view field) {
  for (const auto& [known_object, known_field] : references.field_references) {
    if (equals_ignore_ascii_case(known_object, object) &&
        equals_ignore_ascii_case(known_field, field)) {
      return true;
    }
  }
  return false;
}

// Both sets are keyed by ASCII-lowercased names, so references that differ only in case collapse
// into one entry.
ContextReferenceIndex::ContextReferenceIndex(const ContextReferences& references) {
  for (const std::string& object : references.objects) {
    objects_.insert(text::to_lower_ascii(object));
  }
  for (const auto& [object, field] : references.field_references) {
    field_references_.emplace(text::to_lower_ascii(object), text::to_lower_ascii(field));
  }
}

// The name is folded the same way as the keys, so "ACCOUNT" finds "Account".
bool ContextReferenceIndex::contains_name(std::string_view name) const {
  return objects_.contains(text::to_lower_ascii(name));
}

bool ContextReferenceIndex::contains_field_reference(std::string_view object,
                                                     std::string_view field) const {
  return field_references_.contains({text::to_lower_ascii(object), text::to_lower_ascii(field)});
}

} // namespace quillmark::documents
