// The one error value of the XML tokenizer and its helpers: where it happened and what went wrong.
#pragma once

#include <cstddef>
#include <string>

namespace quillmark::xml {

// `description` is a complete lower-case phrase that already names the byte offset
// ("... at byte 12"); callers embed it verbatim in their own sentences.
struct Error {
  std::size_t offset = 0;
  std::string description;

  friend bool operator==(const Error&, const Error&) = default;
};

} // namespace quillmark::xml
