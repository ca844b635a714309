// The answer of one Salesforce CLI run that printed one JSON document.
#include "cli/cli_response.h"

#include <nlohmann/json.hpp>

namespace quillmark::cli {

bool is_clean_cli_success(const CliResponse& response) {
  if (response.exit_code != 0 || response.timed_out || response.json == nullptr) {
    return false;
  }
  const json::Json* status = json::find_member(*response.json, "status");
  if (status == nullptr) {
    return false;
  }
  const std::optional<std::int64_t> value = json::as_int64(*status);
  return value.has_value() && *value == 0;
}

} // namespace quillmark::cli
