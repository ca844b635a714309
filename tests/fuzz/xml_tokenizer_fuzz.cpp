// The XML pull tokenizer: on any bytes, the events tile the input without gaps, every view lies
// inside the event's own bytes, each event writes back as it was read, and attributes, references
// and namespaces are read without fault; an error, once met, is met again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "xml/attributes.h"
#include "xml/event_writer.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace {

using namespace quillmark::xml;

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// An error is described, and a reader that met one keeps answering with it.
template <class Reader>
void check_error_repeats(const Error& error, Reader& reader) {
  QM_FUZZ_CHECK(!error.description.empty());
  const auto again = reader.next();
  QM_FUZZ_CHECK(!again && again.error() == error);
}

void check_attributes(const Event& event) {
  AttributeReader attributes = event.attributes();
  std::size_t count = 0;
  while (true) {
    auto attribute = attributes.next();
    if (!attribute) {
      check_error_repeats(attribute.error(), attributes);
      return;
    }
    if (!attribute->has_value()) {
      return;
    }
    const Attribute& found = **attribute;
    QM_FUZZ_CHECK(++count <= event.attribute_text.size());
    for (const std::string_view part :
         {found.name, found.prefix, found.local_name, found.raw_value}) {
      QM_FUZZ_CHECK(inside(part, event.raw));
    }
    QM_FUZZ_CHECK(found.offset >= event.begin && found.value_offset < event.end);
    if (auto value = found.value(); !value) {
      QM_FUZZ_CHECK(value.error().offset >= found.value_offset);
    }
  }
}

void check_event(const Event& event, std::string_view text) {
  QM_FUZZ_CHECK(event.end > event.begin && event.end <= text.size());
  QM_FUZZ_CHECK(event.raw == text.substr(event.begin, event.end - event.begin));
  for (const std::string_view part :
       {event.name, event.prefix, event.local_name, event.content, event.attribute_text}) {
    QM_FUZZ_CHECK(inside(part, event.raw));
  }
  std::string written;
  append_event_text(written, event);
  if (event.kind == EventKind::EndTag) {
    QM_FUZZ_CHECK(written == "</" + std::string(event.name) + ">");
  } else {
    QM_FUZZ_CHECK(written == event.raw);
  }
  switch (event.kind) {
  case EventKind::StartTag:
  case EventKind::EmptyTag:
    QM_FUZZ_CHECK(!event.name.empty());
    check_attributes(event);
    break;
  case EventKind::Reference: {
    QM_FUZZ_CHECK(event.raw == "&" + std::string(event.name) + ";");
    std::string resolved;
    if (auto outcome = resolve_reference(event.name, resolved); !outcome) {
      QM_FUZZ_CHECK(!outcome.error().description.empty());
    }
    break;
  }
  case EventKind::Text: {
    // Text never holds a reference: the tokenizer splits text around every one.
    std::string unescaped;
    QM_FUZZ_CHECK(append_unescaped(event.raw, event.begin, unescaped).has_value());
    QM_FUZZ_CHECK(unescaped == event.raw);
    break;
  }
  default:
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PullReader reader(text);
  std::size_t expected_begin = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t depth = 0;
  while (true) {
    auto event = reader.next();
    if (!event) {
      check_error_repeats(event.error(), reader);
      return 0;
    }
    if (!event->has_value()) {
      break;
    }
    const Event& current = **event;
    QM_FUZZ_CHECK(current.begin == expected_begin);
    check_event(current, text);
    expected_begin = current.end;
    QM_FUZZ_CHECK(reader.position() == current.end);
    if (current.kind == EventKind::StartTag) {
      ++depth;
    } else if (current.kind == EventKind::EndTag) {
      QM_FUZZ_CHECK(depth > 0);
      --depth;
    }
    QM_FUZZ_CHECK(reader.depth() == depth);
  }
  // The events cover the whole input, and the end stays the end.
  QM_FUZZ_CHECK(expected_begin == text.size());
  QM_FUZZ_CHECK(reader.next().has_value() && !reader.next()->has_value());
  return 0;
}
