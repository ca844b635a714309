// How a composite save or delete reply becomes per-record outcomes, and the body that writes a
// constraint model's text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "record_port/record_rest_port.h"

namespace quillmark::record_port {

// Outcome i belongs to the i-th record or id sent. The reason text when the body is not an
// array of `expected_count` objects.
std::expected<std::vector<RecordOutcome>, std::string>
parse_record_outcomes(const json::Json& body, std::size_t expected_count);

enum class RecordRequestKind { Save, Delete };

// The outcomes of a composite reply, or the operation's failure: the Salesforce error the body
// carries (redacted), else the reason the body could not be read.
std::expected<std::vector<RecordOutcome>, RecordPortError>
read_record_reply(const json::Json& body, std::size_t expected_count, RecordRequestKind kind);

// {"ConstraintModel":"<base64 of the text's UTF-8 bytes>"}, compact; the text is sent exactly as
// given.
std::string build_cml_update_body(std::string_view model_text);

} // namespace quillmark::record_port
