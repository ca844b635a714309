// The scanner skeleton shared by every reference scanner, and the custom field reference rule.
#include "dependency/reference_scan.h"

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/document_conventions.h"
#include "documents/simple_xml_events.h"
#include "metadata_types/name_rules.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::dependency {

std::string read_xml_text_value(std::string_view raw) {
  return documents::xml_text_to_string(raw);
}

// Example: "Invoice__c.Amount__c" splits at index 10 into the field part "Amount__c". That part
// has no further dot and ends in "__c", so it passes unless the name rules count it as namespaced.
// "Amount__c" (no dot) and ".Amount__c" (empty object part) fail at the first check.
bool is_custom_field_reference(std::string_view value) {
  const std::size_t dot = value.find('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view field = value.substr(dot + 1);
  return field.find('.') == std::string_view::npos && field.ends_with("__c") &&
         !metadata_types::is_namespaced_custom_name(field);
}

bool is_wanted_path(const OpenElements& open, const ElementFrame& element,
                    std::initializer_list<std::string_view> path) {
  // The length check comes first, so the walk below never steps past the end of `path`. Only the
  // new element's own namespace flag is read here; the open frames are judged through `is`.
  if (open.size() + 1 != path.size() || !element.in_metadata_namespace) {
    return false;
  }
  auto name = path.begin();
  for (const ElementFrame& frame : open) {
    if (!frame.is(*name++)) {
      return false;
    }
  }
  return element.local_name == *name;
}

std::string SingleRootRules::root_failure() const {
  return fmt::format("root element must be {}", root_);
}

// Events are handled in document order, and any failure returns at once, so the rules see nothing
// after the failing event.
std::expected<void, ScanFailure> run_reference_scan(std::string_view label, std::string_view text,
                                                    ScanRules& rules) {
  const auto fail = [&](std::string message) {
    return std::unexpected(ScanFailure{std::string(label), std::move(message)});
  };
  // The marks are dropped before the reader sees the body, so a document that opens with them
  // still starts with its root.
  const std::string_view body = documents::skip_byte_order_marks(text);
  xml::PullReader reader(body);
  OpenElements open;
  bool root_seen = false;
  struct Capture {
    int wanted;
    std::string buffer;
  };
  std::optional<Capture> capture;
  xml::Event event;
  while (reader.next_into(event)) {
    switch (event.kind) {
    case xml::EventKind::Doctype:
      return fail(std::string(documents::kDoctypeNotAllowed));
    case xml::EventKind::StartTag:
    case xml::EventKind::EmptyTag: {
      ElementFrame element = ElementFrame::of(event);
      // The root check runs whenever nothing is open, so a second top-level element after the root
      // has closed must also pass `is_root`.
      if (open.empty()) {
        if (!rules.is_root(element)) {
          return fail(rules.root_failure());
        }
        root_seen = true;
      }
      // Any start tag drops a live capture. A wanted element that holds child elements therefore
      // yields no value, and text written before a child is lost.
      capture.reset();
      // An empty tag is never pushed, captured or reported to the element hooks, so `<x/>` yields
      // no value even when `keeps_empty` holds for its id.
      if (event.kind == xml::EventKind::StartTag) {
        // The rules are asked before the push, so `open` excludes the element as they expect.
        if (const std::optional<int> wanted = rules.wanted(open, element)) {
          capture.emplace(Capture{*wanted, {}});
        }
        rules.element_started(open, element);
        open.push_back(std::move(element));
      }
      break;
    }
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      // Pieces accumulate, so text split by CDATA sections or references joins into one value
      // before trimming.
      if (capture) {
        capture->buffer += read_xml_text_value(event.content);
      } else {
        rules.uncaptured_text(open, event.content);
      }
      break;
    case xml::EventKind::Reference:
      // References outside a capture are ignored. Inside one, a resolution failure ends the scan:
      // an Invalid error gives its own detail, and any other error gives a formatted message.
      if (capture) {
        if (auto resolved = documents::resolve_entity_reference(event.name, capture->buffer,
                                                                std::string(label));
            !resolved) {
          const auto* invalid =
              std::get_if<documents::MetadataDocumentError::Invalid>(&resolved.error().error);
          return fail(invalid != nullptr ? invalid->detail
                                         : documents::invalid_custom_field_error(resolved.error()));
        }
      }
      break;
    case xml::EventKind::EndTag: {
      if (open.empty()) {
        return fail(std::string(documents::kNotProperlyClosed));
      }
      // The element is popped before `element_ended`, so `open` again excludes it.
      ElementFrame element = std::move(open.back());
      open.pop_back();
      // A live capture here belongs to the element just closed, because any start tag in between
      // would have reset it.
      if (capture) {
        std::string value(text::trim_white_space(capture->buffer));
        if (!value.empty() || rules.keeps_empty(capture->wanted)) {
          rules.value(capture->wanted, std::move(value));
        }
        capture.reset();
      }
      rules.element_ended(open, element);
      break;
    }
    default:
      break;
    }
  }
  // This is checked after the loop because `next_into` returns false both at the end and on an
  // error. The reader's failure is reported before the missing-root and open-element checks.
  if (const auto& failure = reader.failure()) {
    return fail(documents::reader_error_detail(reader, body, *failure));
  }
  if (!root_seen) {
    return fail("document has no root element");
  }
  if (!open.empty()) {
    return fail(std::string(documents::kNotProperlyClosed));
  }
  return {};
}

} // namespace quillmark::dependency
