// Writing the creation document of an object-like component.
#include "documents/object_creation_document.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "documents/document_conventions.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::documents {
namespace {

using metadata_types::ComparedField;
using metadata_types::MetadataType;

constexpr std::string_view kCustomSettingsType = "customSettingsType";

// A custom setting is created from these properties alone; the others do not apply to it.
constexpr std::array<std::string_view, 4> kCustomSettingKeys{"label", "visibility", "description",
                                                             "customSettingsType"};

// Only a CustomObject can be a custom setting. It counts as one when its customSettingsType
// compared value reads as non-blank text.
bool is_custom_setting(const metadata_types::TypeDescriptor& descriptor,
                       const domain::ComponentSnapshot& component) {
  if (component.key.type != MetadataType::CustomObject) {
    return false;
  }
  // Only positions that exist in both the descriptor and the snapshot are read, so a snapshot with
  // fewer values never indexes past its end.
  const std::size_t count = std::min(descriptor.compared_fields.size(), component.values.size());
  for (std::size_t index = 0; index < count; ++index) {
    if (descriptor.compared_fields[index].key == kCustomSettingsType &&
        read_object_creation_value(component.values[index])) {
      return true;
    }
  }
  return false;
}

// For a custom setting only the four keys above pass; for any other component every compared field
// does.
bool is_considered(const ComparedField& field, bool custom_setting) {
  return !custom_setting || std::ranges::find(kCustomSettingKeys, std::string_view(field.key)) !=
                                kCustomSettingKeys.end();
}

// The first nameField element directly under the root in the Metadata API namespace, exactly as
// written; none when there is none before the end or before malformed XML.
std::optional<std::string_view> name_field_block(std::string_view metadata) {
  xml::PullReader reader(metadata);
  std::optional<std::size_t> block_start;
  xml::Event current;
  while (reader.next_into(current)) {
    // For example, in `<CustomObject><nameField>…</nameField></CustomObject>` the root start tag
    // gives 1 − 1 = 0 and the nameField start tag gives 2 − 1 = 1. An empty tag is counted
    // directly as read.
    if (current.kind == xml::EventKind::StartTag || current.kind == xml::EventKind::EmptyTag) {
      // The depth counts the element itself once its start tag is read.
      const std::size_t depth = reader.depth() - (current.kind == xml::EventKind::StartTag);
      if (depth == 1 && current.local_name == "nameField" && is_metadata_namespace(current)) {
        if (current.kind == xml::EventKind::EmptyTag) {
          return current.raw;
        }
        // Only the start offset is kept; the block ends at the end tag that returns the reader to
        // depth 1.
        block_start = current.begin;
      }
    } else if (current.kind == xml::EventKind::EndTag && block_start && reader.depth() == 1) {
      // The slice runs from the start tag's first byte to the end tag's last byte, so prefixes,
      // attributes and inner layout are copied as written.
      return metadata.substr(*block_start, current.end - *block_start);
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> read_object_creation_value(const domain::AttributeValue& value) {
  std::optional<std::string> text;
  // The text is copied, not viewed, so the result outlives the value it came from.
  if (const auto* written = std::get_if<domain::TextAttribute>(&value)) {
    text = written->text;
  } else if (const auto* number = std::get_if<domain::NumberAttribute>(&value);
             number != nullptr && number->number) {
    text = std::to_string(*number->number);
  }
  // White space is trimmed only for this test; a kept text still carries its own surrounding
  // spaces.
  if (text && text::trim_white_space(*text).empty()) {
    return std::nullopt;
  }
  return text;
}

std::expected<std::string, std::string>
write_object_creation_document(const metadata_types::TypeDescriptor& descriptor,
                               const domain::ComponentSnapshot& component) {
  // The root element name comes from the type's path template; a template without one cannot be
  // written as a document.
  const std::optional<std::string_view> root =
      metadata_types::root_element(descriptor.path_template);
  if (!root) {
    return std::unexpected(
        fmt::format("Cannot create {} '{}': its metadata form has no XML document.",
                    descriptor.package_xml_name, component.key.name));
  }
  // This is worked out before the loop because it decides which fields the loop may write.
  const bool custom_setting = is_custom_setting(descriptor, component);
  MetadataDocumentWriter document(*root);
  // Fields are written in descriptor order, each only when its value reads as non-blank.
  const std::size_t count = std::min(descriptor.compared_fields.size(), component.values.size());
  for (std::size_t index = 0; index < count; ++index) {
    const ComparedField& field = descriptor.compared_fields[index];
    if (!is_considered(field, custom_setting)) {
      continue;
    }
    if (auto value = read_object_creation_value(component.values[index])) {
      document.element(field.key, *value);
    }
  }
  // A custom setting gets no nameField. Every other custom object must have one copied from its
  // source, or the whole document is refused.
  if (component.key.type == MetadataType::CustomObject && !custom_setting) {
    const std::optional<std::string_view> block = name_field_block(component.metadata);
    if (!block) {
      return std::unexpected(
          fmt::format("Cannot create {} '{}': its source metadata has no nameField element.",
                      descriptor.package_xml_name, component.key.name));
    }
    document.block(*block);
  }
  // `finish` is called on an rvalue, so the writer cannot be used after it.
  return std::move(document).finish();
}

} // namespace quillmark::documents
