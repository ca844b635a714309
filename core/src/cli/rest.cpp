// REST requests through the Salesforce CLI, and the reading of the reply it prints.
#include "cli/rest.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "cli/rest_path_display.h"
#include "cli/secret_redaction.h"
#include "platform/bounded_file_read.h"
#include "platform/fd_io.h"
#include "platform/io_error.h"
#include "platform/unique_fd.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRestPathPrefix = "/services/data/v";
constexpr std::string_view kBodyFileName = "body.json";
constexpr std::string_view kReplyFileName = "reply.body";

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(char c) {
  return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

CliCommandError rest_failure(std::string text) {
  return CliCommandError::message(std::move(text));
}

CliCommandError unsupported_path() {
  return rest_failure(fmt::format("{} failed: the request path is not supported.", kRestLabel));
}

void require_alias(std::string_view alias) {
  if (text::trim_white_space(alias).empty()) {
    throw std::logic_error("Org alias must not be blank");
  }
}

// " ({})" around the redacted text, or nothing.
std::string parenthesised_detail(const std::optional<std::string>& text) {
  if (!text) {
    return {};
  }
  return fmt::format(" ({})", sanitize_cli_output(*text));
}

struct BodyFolder {
  fs::path folder;
  fs::path file;
};

// A fresh folder only this user may enter, named "tideloom-rest-" and six random characters,
// and the path of `file_name` in it.
std::expected<BodyFolder, std::string> make_body_folder(std::string_view file_name) {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) {
    return std::unexpected(error.message());
  }
  std::string pattern = (temp / "tideloom-rest-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(platform::os_error_text(errno));
  }
  return BodyFolder{fs::path(pattern), fs::path(pattern) / file_name};
}

// The body in body.json of a fresh folder. A folder already made is removed again on failure.
std::expected<BodyFolder, std::string> write_body_file(std::string_view body,
                                                       const RemoveBodyFolder& remove_folder) {
  auto made = make_body_folder(kBodyFileName);
  if (!made) {
    return made;
  }
  const auto fail = [&](std::string detail) {
    (void)remove_folder(made->folder);
    return std::unexpected(std::move(detail));
  };
  platform::UniqueFd fd{::open(
      made->file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)};
  if (fd.get() < 0) {
    return fail(platform::os_error_text(errno));
  }
  if (!platform::write_all(fd.get(), body) || !fd.close()) {
    return fail(platform::os_error_text(errno));
  }
  if (!text::validate_utf8(made->file.native())) {
    return fail("the temporary path is not valid UTF-8");
  }
  return made;
}

std::vector<std::string> rest_arguments(std::string_view path, std::string_view method,
                                        std::string_view alias,
                                        const std::optional<fs::path>& body_file) {
  std::vector<std::string> arguments{"api",      "request",          "rest", std::string{path},
                                     "--method", std::string{method}};
  if (body_file) {
    arguments.push_back("--body");
    arguments.push_back("@" + body_file->native());
  }
  arguments.insert(arguments.end(), {"--target-org", std::string{alias}, "--include"});
  return arguments;
}

// The CLI writes the reply's bytes to the file untouched, but prints neither the status nor the
// headers then ("--include" and "--stream-to-file" exclude each other), so this run only follows
// a printed reply whose status is known.
std::vector<std::string> reply_file_arguments(std::string_view path, std::string_view alias,
                                              const fs::path& reply_file) {
  return {"api",
          "request",
          "rest",
          std::string{path},
          "--method",
          "GET",
          "--target-org",
          std::string{alias},
          "--stream-to-file",
          reply_file.native()};
}

// Terminals and IDEs export FORCE_COLOR, which wraps header names and JSON bodies in colour
// codes; the reply must come back plain to be read.
const process::EnvironmentVariables& rest_environment() {
  static const process::EnvironmentVariables environment = {{"FORCE_COLOR", "0"}};
  return environment;
}

std::expected<CliTextOutput, CliCommandError>
run_rest_command(const CatalogContext& context, const std::vector<std::string>& arguments,
                 const concurrency::CancellationProbe& probe) {
  auto output =
      context.gateway->run_text_command(arguments, context.timeout, probe, rest_environment());
  if (!output) {
    return std::unexpected(CliCommandError::run(std::move(output.error())));
  }
  return std::move(*output);
}

CliCommandError timed_out_failure(std::string_view display) {
  return rest_failure(
      fmt::format("{} failed on {} (the command timed out). {}", kRestLabel, display, kRestHint));
}

// stderr is redacted already; the detail keeps the CLI's words, so an unknown alias or an
// expired session is still recognised as such.
CliCommandError cli_reported_failure(std::string_view display, std::string_view stderr_text) {
  const std::optional<std::string> error_line = rest_cli_error_line(stderr_text);
  return rest_failure(fmt::format("{} failed on {}{}. {}", kRestLabel, display,
                                  error_line ? fmt::format(" ({})", *error_line) : std::string{},
                                  kRestHint));
}

// A printed reply with a status from 200 to 299, read for the request `path`.
std::expected<RestAnswer, CliCommandError> read_rest_reply(const CliTextOutput& output,
                                                           std::string_view path) {
  const std::string display = display_rest_path(path);
  // A run stopped at its time-out printed at most part of a reply.
  if (output.timed_out) {
    return std::unexpected(timed_out_failure(display));
  }
  std::optional<RestAnswer> answer = read_rest_output(output.stdout);
  if (!answer && output.exit_code == 0) {
    return std::unexpected(rest_failure(fmt::format(
        "{} failed without an HTTP status code on {}. {}", kRestLabel, display, kRestHint)));
  }
  // The CLI exits 0 for every status below 400: a lower status with another exit code is the
  // start of a reply from a process that died before it finished printing.
  if (!answer || (answer->status < 400 && output.exit_code != 0)) {
    return std::unexpected(cli_reported_failure(display, output.stderr));
  }
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(rest_failure(
        fmt::format("{} failed with HTTP {} on {}{}. {}", kRestLabel, answer->status, display,
                    parenthesised_detail(parse_rest_error_items(&answer->body)), kRestHint)));
  }
  return std::move(*answer);
}

// Larger than any model text; the limit only keeps a runaway reply out of memory.
constexpr std::uintmax_t kMaxReplyFileBytes = 256U * 1024U * 1024U;

CliCommandError reply_file_failure(std::string_view display, std::string_view detail) {
  return rest_failure(fmt::format("{} could not read its reply body on {} ({}). {}", kRestLabel,
                                  display, sanitize_cli_output(detail), kRestHint));
}

// The exact body of a reply already printed with a successful status (`printed`, read as
// `answer`), written by a second run of the CLI into a file of a fresh private folder, which is
// gone again afterwards. That run carries no status and reaches the org again, so its bytes are
// taken only where they can be the printed reply's body: an error reply between the two runs
// must never become a model text.
std::expected<json::Json, CliCommandError>
read_reply_file(const CatalogContext& context, std::string_view alias, std::string_view path,
                std::string_view printed, const RestAnswer& answer,
                const concurrency::CancellationProbe& probe) {
  const std::string display = display_rest_path(path);
  auto made = make_body_folder(kReplyFileName);
  if (!made) {
    return std::unexpected(reply_file_failure(display, made.error()));
  }
  auto body = [&]() -> std::expected<json::Json, CliCommandError> {
    if (!text::validate_utf8(made->file.native())) {
      return std::unexpected(reply_file_failure(display, "the temporary path is not valid UTF-8"));
    }
    auto output = run_rest_command(context, reply_file_arguments(path, alias, made->file), probe);
    if (!output) {
      return std::unexpected(std::move(output.error()));
    }
    if (output->timed_out) {
      return std::unexpected(timed_out_failure(display));
    }
    if (output->exit_code != 0) {
      return std::unexpected(cli_reported_failure(display, output->stderr));
    }
    auto read = platform::read_regular_file_bounded(made->file, kMaxReplyFileBytes);
    if (!read) {
      const std::string detail = platform::describe_bounded_read_error(read.error());
      return std::unexpected(
          reply_file_failure(display, detail.empty() ? "the reply is too large" : detail));
    }
    if (!text::validate_utf8(*read)) {
      return std::unexpected(reply_file_failure(display, "the reply is not valid UTF-8"));
    }
    std::optional<json::Json> body = reply_body_from_file(printed, answer, *read);
    if (!body) {
      return std::unexpected(
          reply_file_failure(display, "the streamed reply does not match the printed one"));
    }
    return std::move(*body);
  }();
  if (const std::error_code removal = remove_body_folder(made->folder)) {
    context.gateway->log_failure(
        fmt::format("{} could not remove its reply body file on {} ({}). {}", kRestLabel, display,
                    sanitize_cli_output(platform::os_error_text(removal.value())), kRestHint));
  }
  return body;
}

} // namespace

std::string_view rest_method_word(RestMethod method) {
  switch (method) {
  case RestMethod::POST:
    return "POST";
  case RestMethod::PATCH:
    return "PATCH";
  case RestMethod::DELETE:
    return "DELETE";
  }
  throw std::logic_error("every REST method has a word");
}

std::expected<RestResponse, CliCommandError> parse_rest_response(const CliTextOutput& output,
                                                                 std::string_view path) {
  auto answer = read_rest_reply(output, path);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  return RestResponse{answer->status, std::move(answer->body)};
}

std::optional<std::string> parse_rest_error_items(const json::Json* body) {
  if (body == nullptr) {
    return std::nullopt;
  }
  if (body->is_array()) {
    if (body->empty()) {
      return std::nullopt;
    }
    const json::Json& first = body->front();
    const auto code = json::string_member(first, "errorCode");
    const auto message = json::string_member(first, "message");
    if (!code || !message) {
      return std::nullopt;
    }
    return fmt::format("{}: {}", *code, *message);
  }
  if (const auto message = json::string_member(*body, "message")) {
    return std::string{*message};
  }
  return std::nullopt;
}

bool is_supported_rest_path(std::string_view path) {
  if (!path.starts_with(kRestPathPrefix) || path.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : path) {
    if (!is_ascii_alphanumeric(c) && c != '-' && c != '.' && c != '/' && c != '_') {
      return false;
    }
  }
  return true;
}

bool is_salesforce_id(std::string_view text) {
  if (text.size() != 15 && text.size() != 18) {
    return false;
  }
  for (const char c : text) {
    if (!is_ascii_alphanumeric(c)) {
      return false;
    }
  }
  return true;
}

RecordOutcomeError read_record_outcome_error(const json::Json& item) {
  RecordOutcomeError error;
  if (!item.is_object()) {
    return error;
  }
  error.statusCode = std::string{json::string_member(item, "statusCode").value_or("")};
  error.message = std::string{json::string_member(item, "message").value_or("")};
  if (const json::Json* fields = json::find_member(item, "fields"); fields && fields->is_array()) {
    for (const json::Json& field : *fields) {
      if (field.is_string()) {
        error.fields.push_back(field.get<std::string>());
      }
    }
  }
  return error;
}

std::error_code remove_body_folder(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  return error;
}

std::expected<RestResponse, CliCommandError>
rest_get_request(const CatalogContext& context, std::string_view alias, std::string_view path,
                 const concurrency::CancellationProbe& probe) {
  require_alias(alias);
  if (!is_supported_rest_path(path)) {
    return std::unexpected(unsupported_path());
  }
  auto output = run_rest_command(context, rest_arguments(path, "GET", alias, std::nullopt), probe);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  auto answer = read_rest_reply(*output, path);
  if (!answer) {
    return std::unexpected(std::move(answer.error()));
  }
  if (answer->body_needs_file) {
    auto body = read_reply_file(context, alias, path, output->stdout, *answer, probe);
    if (!body) {
      return std::unexpected(std::move(body.error()));
    }
    answer->body = std::move(*body);
  }
  return RestResponse{answer->status, std::move(answer->body)};
}

std::expected<RestResponse, CliCommandError>
rest_post_request(const CatalogContext& context, std::string_view alias, std::string_view path,
                  std::string_view body, const concurrency::CancellationProbe& probe) {
  require_alias(alias);
  if (!is_supported_rest_path(path)) {
    return std::unexpected(unsupported_path());
  }
  return rest_request(context, alias, path, RestMethod::POST, body, probe);
}

std::expected<RestResponse, CliCommandError>
rest_patch_request(const CatalogContext& context, std::string_view alias, std::string_view path,
                   std::string_view body, const concurrency::CancellationProbe& probe) {
  require_alias(alias);
  if (!is_supported_rest_path(path)) {
    return std::unexpected(unsupported_path());
  }
  return rest_request(context, alias, path, RestMethod::PATCH, body, probe);
}

std::expected<RestResponse, CliCommandError>
rest_delete_records(const CatalogContext& context, std::string_view alias,
                    std::string_view api_version, const std::vector<std::string>& record_ids,
                    const concurrency::CancellationProbe& probe) {
  require_alias(alias);
  if (record_ids.empty() || record_ids.size() > kMaxDeleteIds) {
    return std::unexpected(
        rest_failure(fmt::format("{} failed: a delete request carries from 1 to {} record ids.",
                                 kRestLabel, kMaxDeleteIds)));
  }
  const bool version_ok = !api_version.empty() &&
                          api_version.find("..") == std::string_view::npos &&
                          api_version.find_first_not_of("0123456789.") == std::string_view::npos;
  if (!version_ok) {
    return std::unexpected(unsupported_path());
  }
  std::string ids;
  for (const std::string& id : record_ids) {
    if (!is_salesforce_id(id)) {
      return std::unexpected(rest_failure(
          fmt::format("{} failed: a record id does not look like a Salesforce id.", kRestLabel)));
    }
    ids += (ids.empty() ? "" : ",") + id;
  }
  // The CLI refuses an empty body for a DELETE, so the request carries "{}".
  return rest_request(
      context, alias,
      fmt::format("/services/data/v{}/composite/sobjects?ids={}&allOrNone=false", api_version, ids),
      RestMethod::DELETE, "{}", probe);
}

std::expected<RestResponse, CliCommandError>
rest_request(const CatalogContext& context, std::string_view alias, std::string_view path,
             RestMethod method, std::string_view body, const concurrency::CancellationProbe& probe,
             const RemoveBodyFolder& remove_folder) {
  require_alias(alias);
  const std::string display = display_rest_path(path);
  auto made = write_body_file(body, remove_folder);
  if (!made) {
    return std::unexpected(
        rest_failure(fmt::format("{} could not prepare its request body on {} ({}). {}", kRestLabel,
                                 display, sanitize_cli_output(made.error()), kRestHint)));
  }
  auto output = run_rest_command(
      context, rest_arguments(path, rest_method_word(method), alias, made->file), probe);
  const std::error_code removal = remove_folder(made->folder);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  auto response = parse_rest_response(*output, path);
  if (response && removal) {
    // Salesforce has carried the request out: failing here would report records as not
    // written that were written. The leftover folder holds only the body, readable by this
    // user alone.
    context.gateway->log_failure(
        fmt::format("{} could not remove its request body file on {} ({}). {}", kRestLabel, display,
                    sanitize_cli_output(platform::os_error_text(removal.value())), kRestHint));
  }
  return response;
}

} // namespace quillmark::cli
