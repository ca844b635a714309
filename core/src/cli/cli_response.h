// The answer of one Salesforce CLI run that printed one JSON document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "json/json.h"

namespace quillmark::cli {

struct CliResponse {
  // Both texts have passed through `sanitize_cli_output`: they may be logged and shown.
  std::string stdout;
  std::string stderr;
  // Parsed from the unredacted standard output, so ids, user names and results are intact.
  // Never null in a response the gateway returns; immutable, so copies (the cache's among
  // them) can share it across threads.
  std::shared_ptr<const json::Json> json;
  // -1 when a signal ended the process or it was stopped at its time-out.
  std::int32_t exit_code = 0;
  bool timed_out = false;

  const json::Json& envelope() const { return *json; }
};

// The top-level "status" is an integer equal to 0, the exit code is 0 and the run did not time
// out: the CLI reported success without reservation.
bool is_clean_cli_success(const CliResponse& response);

} // namespace quillmark::cli
