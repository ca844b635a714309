// Whether a document's top-level custom flag says true or false: the row rules tell standard
// profiles, which are never created in a target, from custom ones with it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::documents {

// The flag of the last top-level custom element holding true or false (any letter case); none
// when no such element does. Neither the root nor a DOCTYPE is checked; every reference of the
// document is resolved, and an unknown entity or a syntax error fails with its message.
std::expected<std::optional<bool>, std::string> read_custom_flag(std::string_view text);

} // namespace quillmark::documents
