// How REST paths appear in failure texts and the CLI command log: record ids masked.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::cli {

// Each path segment that looks like a record id becomes "<id>"; an "ids" query parameter
// becomes "ids=<N ids>". Record ids identify customer data, so logs never show them.
std::string display_rest_path(std::string_view path);

// Exactly 15 or 18 ASCII letters and digits, at least one of them a digit (so object names
// such as "Opportunities" stay readable).
bool looks_like_record_id(std::string_view segment);

} // namespace quillmark::cli
