// REST requests through the Salesforce CLI ("sf api request rest"): the record-level reads and
// writes of the Revenue Cloud transfer. The system never opens a connection itself.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/catalog_context.h"
#include "cli/cli_command_error.h"
#include "cli/gateway.h"
#include "cli/rest_output.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::cli {

inline constexpr std::string_view kRestLabel = "Salesforce REST request";
inline constexpr std::string_view kRestHint =
    "Verify the selected Salesforce org is authenticated and retry.";
// Of one composite delete, as Salesforce allows.
inline constexpr std::size_t kMaxDeleteIds = 200;

// A successful reply: `status` is 200 to 299; `body` is JSON null when the reply had none, the
// value of a JSON body, or a JSON string holding a body of another content type (or a JSON body
// the project's parser refuses) byte for byte (a GET) or as the CLI printed it (the other
// methods).
struct RestResponse {
  std::int64_t status = 0;
  json::Json body;
};

enum class RestMethod { POST, PATCH, DELETE };

std::string_view rest_method_word(RestMethod method);

// One item of the "errors" array of a per-record outcome.
struct RecordOutcomeError {
  std::string statusCode;
  std::string message;
  std::vector<std::string> fields;
  friend bool operator==(const RecordOutcomeError&, const RecordOutcomeError&) = default;
};

// Each request runs one `sf` command with the context's time-out (a GET runs a second one when
// the printed reply cannot give back its body exactly, and fails when that run's bytes cannot be
// the printed reply's body); `alias` must not be blank (a programming error of the caller). Bad
// paths and ids fail before any process starts.
std::expected<RestResponse, CliCommandError>
rest_get_request(const CatalogContext& context, std::string_view alias, std::string_view path,
                 const concurrency::CancellationProbe& probe);

std::expected<RestResponse, CliCommandError>
rest_post_request(const CatalogContext& context, std::string_view alias, std::string_view path,
                  std::string_view body, const concurrency::CancellationProbe& probe);

std::expected<RestResponse, CliCommandError>
rest_patch_request(const CatalogContext& context, std::string_view alias, std::string_view path,
                   std::string_view body, const concurrency::CancellationProbe& probe);

// DELETE of composite/sobjects for 1 to 200 ids of 15 or 18 letters and digits, in the
// caller's order, with allOrNone false.
std::expected<RestResponse, CliCommandError>
rest_delete_records(const CatalogContext& context, std::string_view alias,
                    std::string_view api_version, const std::vector<std::string>& record_ids,
                    const concurrency::CancellationProbe& probe);

// Removes the request body's folder and everything in it; tests replace it to see a removal
// fail.
using RemoveBodyFolder = std::function<std::error_code(const std::filesystem::path&)>;
std::error_code remove_body_folder(const std::filesystem::path& folder);

// The shared road of POST, PATCH and DELETE: the body goes to the CLI in a file of a fresh
// private folder, which is gone again when the call returns (unless its removal failed, which
// the session log then records: the reply is still returned, as Salesforce has acted on it).
std::expected<RestResponse, CliCommandError>
rest_request(const CatalogContext& context, std::string_view alias, std::string_view path,
             RestMethod method, std::string_view body, const concurrency::CancellationProbe& probe,
             const RemoveBodyFolder& remove_folder = remove_body_folder);

// A reply the CLI printed, read for the request `path`.
std::expected<RestResponse, CliCommandError> parse_rest_response(const CliTextOutput& output,
                                                                 std::string_view path);

// "{errorCode}: {message}" of the first item of an error array, or an object's "message".
std::optional<std::string> parse_rest_error_items(const json::Json* body);

// Begins "/services/data/v", has no "..", and only ASCII letters, digits, "-", ".", "/" and
// "_": a query string never passes.
bool is_supported_rest_path(std::string_view path);

// Exactly 15 or 18 ASCII letters or digits.
bool is_salesforce_id(std::string_view text);

// Members of the wrong JSON type read as empty; an item that is not an object reads as empty.
RecordOutcomeError read_record_outcome_error(const json::Json& item);

} // namespace quillmark::cli
