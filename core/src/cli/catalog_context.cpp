// What every catalogue runs with, and the shared road from a command to its checked envelope.
#include "cli/catalog_context.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/cli_envelope.h"
#include "cli/gateway.h"

namespace quillmark::cli {

// Runs the arguments through the context's gateway with its timeout. A run failure is wrapped by
// CliCommandError::run, and an envelope error is returned as it is. On success the unchanged
// response is returned; the interpreted envelope is discarded.
std::expected<CliResponse, CliCommandError>
run_catalog_command(const CatalogContext& context, const std::vector<std::string>& arguments,
                    std::string_view label, std::string_view hint,
                    const concurrency::CancellationProbe& probe) {
  auto response =
      context.gateway->run_json_command(arguments, std::nullopt, context.timeout, probe);
  if (!response) {
    return std::unexpected(CliCommandError::run(std::move(response.error())));
  }
  if (auto envelope = interpret_cli_envelope(*response, label, hint); !envelope) {
    return std::unexpected(std::move(envelope.error()));
  }
  return std::move(*response);
}

// The query text travels as one argument after --query, so spaces inside it need no quoting.
std::expected<RecordQueryAnswer, CliCommandError>
run_record_query(const CatalogContext& context, std::string_view query, std::string_view alias,
                 std::string_view label, std::string_view hint,
                 const concurrency::CancellationProbe& probe) {
  auto response = run_catalog_command(
      context, {"data", "query", "--query", std::string{query}, "--target-org", std::string{alias}},
      label, hint, probe);
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  // result and records point into the envelope held in answer.response. A missing result, a
  // missing records member, or records that is not an array all end in the same invalid-response
  // error.
  RecordQueryAnswer answer{std::move(*response)};
  answer.result = json::find_member(answer.response.envelope(), "result");
  answer.records =
      answer.result != nullptr ? json::find_member(*answer.result, "records") : nullptr;
  if (answer.records == nullptr || !answer.records->is_array()) {
    return std::unexpected(
        invalid_cli_response(label, hint, "result.records is missing or is not an array"));
  }
  return answer;
}

std::string entry_detail(std::string_view context, std::string_view message) {
  return fmt::format("{} {}", context, message);
}

// entry_path("records", 2) gives "records[2]", and member_path on that with "Name" gives
// "records[2].Name".
std::string entry_path(std::string_view array, std::size_t index) {
  return fmt::format("{}[{}]", array, index);
}

std::string member_path(std::string_view entry, std::string_view member) {
  return fmt::format("{}.{}", entry, member);
}

} // namespace quillmark::cli
