// How a composite save or delete reply becomes per-record outcomes.
#include "record_port/record_outcomes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/rest.h"
#include "cli/secret_redaction.h"
#include "encoding/base64.h"

namespace quillmark::record_port {
namespace {

// Each member is read only when present with the expected type: otherwise the id stays empty,
// success stays false and the error list stays empty. Each error item is read by
// cli::read_record_outcome_error and copied field by field into a RecordError.
RecordOutcome read_outcome(const json::Json& item) {
  RecordOutcome outcome;
  if (const auto id = json::string_member(item, "id")) {
    outcome.id = std::string{*id};
  }
  if (const json::Json* success = json::find_member(item, "success");
      success && success->is_boolean()) {
    outcome.success = success->get<bool>();
  }
  if (const json::Json* errors = json::find_member(item, "errors"); errors && errors->is_array()) {
    for (const json::Json& error : *errors) {
      cli::RecordOutcomeError read = cli::read_record_outcome_error(error);
      outcome.errors.push_back(
          {std::move(read.statusCode), std::move(read.message), std::move(read.fields)});
    }
  }
  return outcome;
}

} // namespace

std::expected<std::vector<RecordOutcome>, std::string>
parse_record_outcomes(const json::Json& body, std::size_t expected_count) {
  if (!body.is_array()) {
    return std::unexpected("the response body is not an array of per-record outcomes");
  }
  // The count is checked before any item is read. Three items for two records fails with "the
  // response carries 3 outcomes for 2 records".
  if (body.size() != expected_count) {
    return std::unexpected(fmt::format("the response carries {} outcomes for {} records",
                                       body.size(), expected_count));
  }
  std::vector<RecordOutcome> outcomes;
  outcomes.reserve(body.size());
  for (const json::Json& item : body) {
    // The first item that is not an object fails the whole reply; no partial list is returned.
    if (!item.is_object()) {
      return std::unexpected("a per-record outcome is not an object");
    }
    outcomes.push_back(read_outcome(item));
  }
  return outcomes;
}

std::expected<std::vector<RecordOutcome>, RecordPortError>
read_record_reply(const json::Json& body, std::size_t expected_count, RecordRequestKind kind) {
  auto outcomes = parse_record_outcomes(body, expected_count);
  if (outcomes) {
    return std::move(*outcomes);
  }
  // Used only to word the failure text.
  const std::string_view request =
      kind == RecordRequestKind::Save ? "The record request" : "The record delete request";
  // A body that is not a set of outcomes may be a REST error list. Its text goes through
  // sanitize_cli_output before it enters the user's message. Otherwise the parse reason is shown.
  if (const auto error = cli::parse_rest_error_items(&body)) {
    return std::unexpected(
        RecordPortFailed{fmt::format("{} was answered with an unexpected body ({}).", request,
                                     cli::sanitize_cli_output(*error))});
  }
  return std::unexpected(RecordPortFailed{
      fmt::format("{} was answered with an unexpected body: {}.", request, outcomes.error())});
}

std::string build_cml_update_body(std::string_view model_text) {
  json::Json body = json::Json::object();
  // Base64 of the text's bytes as given; nothing is trimmed or re-encoded.
  body["ConstraintModel"] = encoding::base64_encode(model_text);
  return json::write_compact(body);
}

} // namespace quillmark::record_port
