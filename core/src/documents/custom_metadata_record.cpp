// Reading the custom fields a custom metadata record sets.
#include "documents/custom_metadata_record.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/element_frame.h"
#include "metadata_types/name_rules.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::documents {
namespace {

// A field the record's type owns: a local custom field. Standard fields and fields of managed
// packages lead nowhere that discovery could follow.
bool is_local_custom_field(std::string_view field) {
  return field.size() >= 3 && field.ends_with("__c") &&
         !metadata_types::is_namespaced_custom_name(field);
}

// Fed one pull event at a time through take, then finish. `stack_` holds the root at index 0 and
// `values` at index 1, so only a `field` that is a direct child of a `values` under the root is
// collected.
class RecordReader {
 public:
  RecordReader(std::string type_name, const std::filesystem::path& path) : path_(path) {
    result_.type_name = std::move(type_name);
  }

  std::expected<void, MetadataDocumentError> take(const xml::Event& event) {
    switch (event.kind) {
    case xml::EventKind::Doctype:
      return fail(std::string(kDoctypeNotAllowed));
    case xml::EventKind::StartTag: {
      if (stack_.empty()) {
        if (auto root = check_root(event); !root) {
          return root;
        }
      }
      ElementFrame element = ElementFrame::of(event);
      // Recomputed on every start tag, so a start tag nested inside a field turns collection off
      // and clears the buffer; such a field records nothing.
      collecting_ = stack_.size() == 2 && stack_[1].is("values") && element.is("field");
      buffer_.clear();
      stack_.push_back(std::move(element));
      break;
    }
    // An empty `field` element adds nothing; an empty root element still counts as the root.
    case xml::EventKind::EmptyTag:
      collecting_ = false;
      if (stack_.empty()) {
        return check_root(event);
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      // A piece that is not UTF-8 adds nothing: a field name is never made of such bytes.
      if (collecting_ && text::validate_utf8(event.content)) {
        buffer_ += event.content;
      }
      break;
    case xml::EventKind::Reference:
      if (collecting_) {
        // The reference is resolved straight into the field's buffer; an unknown entity fails the
        // whole read.
        return resolve_entity_reference(event.name, buffer_, path_);
      }
      break;
    case xml::EventKind::EndTag:
      end();
      break;
    default:
      break;
    }
    return {};
  }

  // Fails when no CustomMetadata root was seen or when elements are still open.
  std::expected<CustomMetadataRecordFields, MetadataDocumentError> finish() {
    if (!root_seen_) {
      return fail("document has no root element");
    }
    if (!stack_.empty()) {
      return fail(std::string(kNotProperlyClosed));
    }
    return std::move(result_);
  }

  std::unexpected<MetadataDocumentError> fail(std::string detail) const {
    return std::unexpected(MetadataDocumentError::invalid(path_, std::move(detail)));
  }

 private:
  std::expected<void, MetadataDocumentError> check_root(const xml::Event& event) {
    if (!ElementFrame::of(event).is("CustomMetadata")) {
      return fail("root element must be CustomMetadata");
    }
    root_seen_ = true;
    return {};
  }

  void end() {
    if (!stack_.empty()) {
      stack_.pop_back();
    }
    if (collecting_) {
      // Record "Region.East" gives type "Region__mdt", so a field "Code__c" becomes
      // "Region__mdt.Code__c".
      const std::string_view field = text::trim_white_space(buffer_);
      if (is_local_custom_field(field)) {
        result_.fields.insert(fmt::format("{}.{}", result_.type_name, field));
      }
      buffer_.clear();
      collecting_ = false;
    }
  }

  // Held by reference, so the reader must not outlive the path it was given; in
  // read_custom_metadata_record_fields that path is a local that outlives it.
  const std::filesystem::path& path_;
  std::vector<ElementFrame> stack_;
  bool root_seen_ = false;
  bool collecting_ = false;
  std::string buffer_;
  CustomMetadataRecordFields result_;
};

} // namespace

std::expected<CustomMetadataRecordFields, MetadataDocumentError>
read_custom_metadata_record_fields(std::string_view record_name, std::string_view text) {
  const std::filesystem::path path(record_name);
  const auto parts = metadata_types::split_dotted_name(record_name);
  // A name with no dot, or with an empty Type or Record part, is refused before any text is read.
  if (!parts || parts->first.empty() || parts->second.empty()) {
    return std::unexpected(
        MetadataDocumentError::invalid(path, "a custom metadata record name must be Type.Record"));
  }
  RecordReader record(fmt::format("{}__mdt", parts->first), path);
  // Offsets in reader errors are relative to this body, so the body and not the raw text is passed
  // to reader_error_detail below.
  const std::string_view body = skip_byte_order_marks(text);
  xml::PullReader reader(body);
  xml::Event event;
  while (reader.next_into(event)) {
    if (auto taken = record.take(event); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
  }
  if (const auto& failure = reader.failure()) {
    return record.fail(reader_error_detail(reader, body, *failure));
  }
  return record.finish();
}

} // namespace quillmark::documents
