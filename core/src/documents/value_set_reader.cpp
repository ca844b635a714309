// The validating capture shared by the value set and group member readers, and the two readers.
#include "documents/value_set_reader.h"

#include <functional>
#include <vector>

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/simple_xml_events.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::documents {
namespace {

// Whether the element that starts (its stack of open ancestors, root first) begins a capture.
using CaptureStart = std::function<bool(const std::vector<ElementFrame>&, const ElementFrame&)>;
// Receives each captured text, trimmed; blank texts are passed too.
using CaptureSink = std::function<void(std::string_view)>;

// Reads a document whose root must be `root` in the Metadata API namespace, and hands the text of
// every element that `starts` picks to `sink`. A capture ends at the next tag of any kind.
std::expected<void, MetadataDocumentError>
read_captures(const std::filesystem::path& path, std::string_view text, std::string_view root,
              const CaptureStart& starts, const CaptureSink& sink) {
  // Every failure carries the document's path alongside a single detail text.
  const auto fail = [&](std::string detail) {
    return std::unexpected(MetadataDocumentError::invalid(path, std::move(detail)));
  };
  // Error positions are computed against `body`, the text after any byte-order marks.
  const std::string_view body = skip_byte_order_marks(text);
  xml::PullReader reader(body);
  std::vector<ElementFrame> stack;
  bool root_seen = false;
  std::optional<std::string> buffer;
  xml::Event event;
  while (reader.next_into(event)) {
    switch (event.kind) {
    // A DOCTYPE anywhere fails the whole document.
    case xml::EventKind::Doctype:
      return fail(std::string(kDoctypeNotAllowed));
    case xml::EventKind::StartTag:
    case xml::EventKind::EmptyTag: {
      ElementFrame element = ElementFrame::of(event);
      // Each start or empty tag met while the stack is empty must be the root element.
      if (stack.empty()) {
        if (!element.is(root)) {
          return fail(fmt::format("root element must be {}", root));
        }
        root_seen = true;
      }
      // Any tag, even an empty one, drops an unfinished capture. For example,
      // <valueSetName>a<b/>c</valueSetName> passes nothing to the sink, because the buffer is gone
      // when the end tag arrives.
      buffer.reset();
      // Empty tags are never pushed and never start a capture, so <valueSetName/> yields no value.
      if (event.kind == xml::EventKind::StartTag) {
        // `starts` sees only the ancestors, because the element is pushed after the test.
        if (starts(stack, element)) {
          buffer.emplace();
        }
        stack.push_back(std::move(element));
      }
      break;
    }
    case xml::EventKind::Text:
      if (buffer) {
        *buffer += xml_text_to_string(event.content);
      }
      break;
    case xml::EventKind::CData:
      if (buffer) {
        *buffer += text::decode_utf8_lossy(event.content);
      }
      break;
    case xml::EventKind::Reference:
      if (buffer) {
        // References are resolved only inside a capture. One that fails there fails the whole
        // document, while references elsewhere are not checked.
        if (auto resolved = resolve_entity_reference(event.name, *buffer, path); !resolved) {
          return std::unexpected(std::move(resolved.error()));
        }
      }
      break;
    case xml::EventKind::EndTag:
      if (!stack.empty()) {
        stack.pop_back();
      }
      if (buffer) {
        // The sink receives a trimmed view of the buffer, and the buffer is then dropped.
        sink(text::trim_white_space(*buffer));
        buffer.reset();
      }
      break;
    default:
      break;
    }
  }
  // A tokenizer failure takes precedence over both the missing-root failure and the
  // unclosed-element failure.
  if (const auto& failure = reader.failure()) {
    return fail(reader_error_detail(reader, body, *failure));
  }
  if (!root_seen) {
    return fail("document has no root element");
  }
  if (!stack.empty()) {
    return fail(std::string(kNotProperlyClosed));
  }
  return {};
}

} // namespace

std::expected<std::optional<std::string>, MetadataDocumentError>
read_field_value_set_name(const std::filesystem::path& path, std::string_view text) {
  std::optional<std::string> value_set;
  // A stack of two means the ancestors are the CustomField root and a valueSet directly under it.
  const auto starts = [](const std::vector<ElementFrame>& stack, const ElementFrame& element) {
    return stack.size() == 2 && stack[1].is("valueSet") && element.is("valueSetName");
  };
  const auto sink = [&](std::string_view name) {
    // The first non-blank name wins; blank names and any later names are ignored.
    if (!name.empty() && !value_set) {
      value_set = std::string(name);
    }
  };
  if (auto read = read_captures(path, text, "CustomField", starts, sink); !read) {
    return std::unexpected(std::move(read.error()));
  }
  // Nothing is returned when no valueSetName held a non-blank name.
  return value_set;
}

std::expected<std::set<std::string>, MetadataDocumentError>
read_permission_set_group_members(const std::filesystem::path& path, std::string_view text) {
  std::set<std::string> members;
  // A stack of one means the element is a direct child of the root.
  const auto starts = [](const std::vector<ElementFrame>& stack, const ElementFrame& element) {
    return stack.size() == 1 &&
           (element.is("permissionSets") || element.is("mutingPermissionSets"));
  };
  const auto sink = [&](std::string_view name) {
    if (!name.empty()) {
      // Plain and muting members merge into one sorted set, and duplicates collapse.
      members.emplace(name);
    }
  };
  if (auto read = read_captures(path, text, "PermissionSetGroup", starts, sink); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return members;
}

} // namespace quillmark::documents
