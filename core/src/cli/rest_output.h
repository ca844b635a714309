// Reading what `sf api request rest --include` prints: the status line, the header lines and the
// body, which the CLI prints with nothing between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace quillmark::cli {

// `body` is JSON null when the reply had none. A JSON reply (or one without a content type) gives
// its JSON value, or a JSON string when it does not parse. A reply of any other content type gives
// a JSON string. Where the printed output does not prove the body exact, `body_needs_file` is set
// and `body` is only the best reading of what was printed.
struct RestAnswer {
  std::int64_t status = 0;
  json::Json body;
  bool body_needs_file = false;
  // A JSON reply, or one without a content type: its body bytes are read as JSON too.
  bool body_is_json = false;
};

// None when standard output does not begin with a status line.
std::optional<RestAnswer> read_rest_output(std::string_view output);

// The body of a reply that a second run streamed to a file, when these bytes can be the body of
// the reply `output` printed (read as `answer`); none otherwise. The second run reaches the org
// again and carries no status, so an error reply or a changed record may stand in the file.
std::optional<json::Json> reply_body_from_file(std::string_view output, const RestAnswer& answer,
                                               std::string_view file_bytes);

// The CLI's own "Error (<name>): <message>" line of standard error, with the indented lines that
// continue it.
std::optional<std::string> rest_cli_error_line(std::string_view stderr_text);

} // namespace quillmark::cli
