// The record port of the Revenue Cloud services over the Salesforce CLI.
#include "main/ports/cli_record_rest_port.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/catalogs/record_listings.h"
#include "cli/describe.h"
#include "cli/rest.h"
#include "main/ports/cli_port_context.h"
#include "main/ports/port_error_conversions.h"
#include "record_port/record_outcomes.h"

namespace quillmark::server::ports {
namespace {

using record_port::RecordOutcome;
using record_port::RecordPortError;

// Two texts because the constraint-model write checks definition-version ids and the activation
// checks version ids. Both are returned as `Operation` errors before any CLI command runs.
constexpr std::string_view kDefinitionVersionIdInvalid =
    "The ExpressionSetDefinitionVersion record id is not valid.";
constexpr std::string_view kVersionIdInvalid = "The ExpressionSetVersion record id is not valid.";

// 15 to 18 ASCII letters or digits: looser than the exact 15 or 18 of the composite delete.
bool is_version_record_id(std::string_view id) {
  // The length check comes first. For example, a 16-character id of letters and digits passes,
  // while a 14- or 19-character id fails without its characters being read.
  if (id.size() < 15 || id.size() > 18) {
    return false;
  }
  // Only the ASCII ranges count. Any other byte, including each byte of a multi-byte UTF-8
  // character, rejects the id.
  for (const char c : id) {
    const bool letter_or_digit =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter_or_digit) {
      return false;
    }
  }
  return true;
}

// Keeps the alias as detail. It is used where the result stays a WorkflowError.
app_ports::WorkflowError cli_failure(const cli::CliCommandError& error, std::string_view alias) {
  return attach_alias_detail(cli_error_to_workflow_error(error), alias);
}

// No alias is attached here, because the record error keeps only the kind and the first message.
RecordPortError record_failure(const cli::CliCommandError& error) {
  return workflow_error_to_record_error(cli_error_to_workflow_error(error));
}

// Every request builds a fresh catalog context from the shared gateway, so each `sf` run gets the
// 120-second time-out. A failure passes through a WorkflowError into a RecordPortError, where only
// cancellation keeps its own kind.
class CliRecordRestPort final : public record_port::RecordRestPort {
 public:
  CliRecordRestPort(std::string api_version, std::shared_ptr<const cli::CliGateway> gateway)
      : api_version_{std::move(api_version)}, gateway_{std::move(gateway)} {}

  std::expected<std::vector<json::Json>, RecordPortError>
  query_records(std::string_view alias, std::string_view soql,
                const concurrency::CancellationProbe& probe) const override {
    // The SOQL text is passed on unchanged. Any quoting or escaping is the caller's to do.
    auto records = cli::catalogs::list_revenue_cloud_records(context(), alias, soql, probe);
    if (!records) {
      return std::unexpected(record_failure(records.error()));
    }
    return std::move(*records);
  }

  std::expected<std::optional<cli::SObjectDescribe>, RecordPortError>
  describe_object(std::string_view alias, std::string_view object_name,
                  const concurrency::CancellationProbe& probe) const override {
    auto describe = cli::describe_sobject(context(), alias, object_name, probe);
    if (!describe) {
      return std::unexpected(record_failure(describe.error()));
    }
    return std::move(*describe);
  }

  std::expected<std::optional<std::string>, RecordPortError>
  read_constraint_model_text(std::string_view alias, std::string_view version_id,
                             const concurrency::CancellationProbe& probe) const override {
    const std::string path =
        fmt::format("/services/data/v{}/sobjects/ExpressionSetDefinitionVersion/{}/ConstraintModel",
                    api_version_, version_id);
    auto response = cli::rest_get_request(context(), alias, path, probe);
    if (!response) {
      return std::unexpected(record_failure(response.error()));
    }
    // The reply is read in three ways. A JSON string is the model text. A JSON object gives
    // nullopt (no model). Any other body, such as null, a number or an array, gives the empty
    // text.
    const json::Json& body = response->body;
    if (body.is_string()) {
      return body.get<std::string>();
    }
    if (body.is_object()) {
      return std::nullopt;
    }
    return std::string{};
  }

  std::expected<std::vector<RecordOutcome>, RecordPortError>
  save_records(std::string_view alias, bool update, const std::vector<json::Json>& records,
               const concurrency::CancellationProbe& probe) const override {
    json::Json body = json::Json::object();
    // One rejected record must not roll back the others: the outcomes say which were written.
    body["allOrNone"] = false;
    // The records are copied in their given order. `records.size()` is the count handed to
    // read_record_reply.
    body["records"] = json::Json::array();
    for (const json::Json& record : records) {
      body["records"].push_back(record);
    }
    const std::string path = fmt::format("/services/data/v{}/composite/sobjects", api_version_);
    const std::string text = json::write_compact(body);
    // The same composite path serves both calls: PATCH when `update` is set, POST otherwise.
    auto response = update ? cli::rest_patch_request(context(), alias, path, text, probe)
                           : cli::rest_post_request(context(), alias, path, text, probe);
    if (!response) {
      return std::unexpected(record_failure(response.error()));
    }
    return record_port::read_record_reply(response->body, records.size(),
                                          record_port::RecordRequestKind::Save);
  }

  std::expected<void, RecordPortError>
  write_constraint_model_text(std::string_view alias, std::string_view version_id,
                              std::string_view model_text,
                              const concurrency::CancellationProbe& probe) const override {
    // The id is checked before it is put into the URL path, so a malformed id never reaches the
    // CLI.
    if (!is_version_record_id(version_id)) {
      return std::unexpected(workflow_error_to_record_error(app_ports::new_workflow_error(
          app_ports::WorkflowErrorKind::Operation, kDefinitionVersionIdInvalid)));
    }
    const std::string path = fmt::format(
        "/services/data/v{}/sobjects/ExpressionSetDefinitionVersion/{}", api_version_, version_id);
    auto response = cli::rest_patch_request(context(), alias, path,
                                            record_port::build_cml_update_body(model_text), probe);
    if (!response) {
      return std::unexpected(workflow_error_to_record_error(cli_failure(response.error(), alias)));
    }
    return {};
  }

  std::expected<std::vector<RecordOutcome>, RecordPortError>
  delete_records(std::string_view alias, const std::vector<std::string>& record_ids,
                 const concurrency::CancellationProbe& probe) const override {
    // The composite delete builds its own path from the API version and the ids. Its reply is read
    // against `record_ids.size()`.
    auto response = cli::rest_delete_records(context(), alias, api_version_, record_ids, probe);
    if (!response) {
      return std::unexpected(record_failure(response.error()));
    }
    return record_port::read_record_reply(response->body, record_ids.size(),
                                          record_port::RecordRequestKind::Delete);
  }

  std::expected<void, RecordPortError>
  set_expression_set_version_active(std::string_view alias, std::string_view version_id,
                                    bool active,
                                    const concurrency::CancellationProbe& probe) const override {
    // The `ports::` qualifier is needed: inside the class, the member of the same name hides the
    // namespace function.
    auto done = ports::set_expression_set_version_active(gateway_, api_version_, alias, version_id,
                                                         active, probe);
    if (!done) {
      return std::unexpected(workflow_error_to_record_error(done.error()));
    }
    return {};
  }

 private:
  cli::CatalogContext context() const { return catalog_context(gateway_); }

  std::string api_version_;
  std::shared_ptr<const cli::CliGateway> gateway_;
};

} // namespace

// For example, a Validation error with messages {"a", "b"} becomes RecordPortFailed{"a"}.
record_port::RecordPortError workflow_error_to_record_error(const app_ports::WorkflowError& error) {
  if (error.kind == app_ports::WorkflowErrorKind::Cancelled) {
    return record_port::RecordPortCancelled{};
  }
  return record_port::RecordPortFailed{error.messages.empty() ? std::string{}
                                                              : error.messages.front()};
}

std::expected<void, app_ports::WorkflowError>
set_expression_set_version_active(std::shared_ptr<const cli::CliGateway> gateway,
                                  std::string_view api_version, std::string_view alias,
                                  std::string_view version_id, bool active,
                                  const concurrency::CancellationProbe& probe) {
  // Checked first, so a malformed id returns `Operation` without any CLI run.
  if (!is_version_record_id(version_id)) {
    return std::unexpected(
        app_ports::new_workflow_error(app_ports::WorkflowErrorKind::Operation, kVersionIdInvalid));
  }
  const std::string path =
      fmt::format("/services/data/v{}/sobjects/ExpressionSetVersion/{}", api_version, version_id);
  // The body is just {"IsActive":true} or {"IsActive":false}. No other field of the version is
  // sent.
  json::Json body = json::Json::object();
  body["IsActive"] = active;
  // The gateway parameter is taken by value, so it is moved into this one context.
  auto response = cli::rest_patch_request(catalog_context(std::move(gateway)), alias, path,
                                          json::write_compact(body), probe);
  if (!response) {
    return std::unexpected(cli_failure(response.error(), alias));
  }
  return {};
}

// The port is const. Every method is const and only reads the API version and the gateway.
std::shared_ptr<const record_port::RecordRestPort>
make_cli_record_rest_port(std::string api_version, std::shared_ptr<const cli::CliGateway> gateway) {
  return std::make_shared<const CliRecordRestPort>(std::move(api_version), std::move(gateway));
}

} // namespace quillmark::server::ports
