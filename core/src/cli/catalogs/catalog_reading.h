// Member readers shared by the catalogues that check every entry of a CLI answer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmark::cli::catalogs {

// Each failure is the entry detail ("{path}.{member} {message}") for `invalid_cli_response`.

// Present, text and not blank; kept untrimmed.
std::expected<std::string, std::string>
read_non_blank_text(const json::Json& entry, std::string_view path, std::string_view member);

// Missing or null gives none; text is kept as written, blank or not.
std::expected<std::optional<std::string>, std::string>
read_optional_text(const json::Json& entry, std::string_view path, std::string_view member);

// Like `read_optional_text`, but the member must be present.
std::expected<std::optional<std::string>, std::string>
read_present_text_or_null(const json::Json& entry, std::string_view path, std::string_view member);

// Present and a JSON boolean.
std::expected<bool, std::string> read_boolean(const json::Json& entry, std::string_view path,
                                              std::string_view member);

bool is_blank(std::string_view text);
bool is_non_blank(const std::optional<std::string>& text);

} // namespace quillmark::cli::catalogs
