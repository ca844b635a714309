// Reading the CLI's JSON envelope: success, or one complete failure sentence for the user.
#include "cli/cli_envelope.h"

#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/secret_redaction.h"
#include "domain/git_text_sanitizing.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::cli {
namespace {

using json::Json;

constexpr std::string_view kGuillemet = "\u00BB";
constexpr std::string_view kSingleAngle = "\u203A";

std::string_view trimmed(std::string_view text) {
  return text::trim_white_space(text);
}

// The comparison copy of a line: colour and cursor sequences (ESC "[" … letter) removed.
std::string without_ansi_sequences(std::string_view line) {
  std::string out;
  // The copy can never be longer than the line, so one reservation is enough.
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only ESC followed by "[" starts a sequence; a lone ESC is copied unchanged.
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < line.size() &&
             !((line[end] >= 'A' && line[end] <= 'Z') || (line[end] >= 'a' && line[end] <= 'z'))) {
        ++end;
      }
      i = end; // the letter itself is dropped too; an unterminated sequence runs to the end
      continue;
    }
    out.push_back(line[i]);
  }
  return out;
}

// Lines split at line feeds, a carriage return before the feed removed; a final line feed
// does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // "a\r\nb\n" gives {"a","b"}; empty text gives no lines at all.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) {
      break;
    }
    // Skipping past the feed leaves empty text after a final line feed, which ends the loop
    // without an extra empty line.
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The envelope's "name" and "message" when standard output is a JSON object that has a
// usable message.
std::optional<std::string> details_from_json(std::string_view stdout_text) {
  // Output that is not JSON, or has no non-blank message, lets the caller fall back to standard
  // error.
  const auto parsed = json::parse_json(stdout_text);
  if (!parsed) {
    return std::nullopt;
  }
  const auto message = json::string_member(*parsed, "message");
  if (!message || trimmed(*message).empty()) {
    return std::nullopt;
  }
  const std::string_view text = trimmed(*message);
  const auto name = json::string_member(*parsed, "name");
  if (!name || trimmed(*name).empty()) {
    return std::string{text};
  }
  const std::string_view full_name = trimmed(*name);
  // Only the part after the last colon is compared with the message's start: name "x:Boom" with
  // message "Boom happened" gives "Boom happened", while message "Oops" gives "x:Boom: Oops".
  const std::size_t colon = full_name.rfind(':');
  const std::string_view tail =
      colon == std::string_view::npos ? full_name : full_name.substr(colon + 1);
  // Many CLI messages already start with the error's name; repeating it reads badly.
  if (text.starts_with(tail)) {
    return std::string{text};
  }
  return fmt::format("{}: {}", full_name, text);
}

std::string kept_stderr_lines(std::string_view stderr_text) {
  std::string out;
  // The warning state starts false on each call and is carried from line to line.
  bool inside_warning = false;
  bool first = true;
  for (const std::string_view line : split_lines(stderr_text)) {
    if (!keep_cli_detail_line(line, inside_warning)) {
      continue;
    }
    if (!first) {
      out.push_back('\n');
    }
    out.append(line);
    first = false;
  }
  return out;
}

std::string raw_details(const CliResponse& response) {
  // Preference order: the JSON message, then the kept standard-error lines, then standard output,
  // then raw standard error.
  if (auto from_json = details_from_json(response.stdout)) {
    return std::move(*from_json);
  }
  std::string kept = kept_stderr_lines(response.stderr);
  if (!trimmed(kept).empty()) {
    return kept;
  }
  if (!trimmed(response.stdout).empty()) {
    // Returned untrimmed; only the emptiness test uses the trimmed view.
    return response.stdout;
  }
  // Standard error held only warnings: better than saying nothing.
  if (!trimmed(response.stderr).empty()) {
    return response.stderr;
  }
  return {};
}

} // namespace

std::string cli_status_text(const Json& envelope) {
  const Json* status = json::find_member(envelope, "status");
  if (status == nullptr || status->is_null()) {
    return "missing";
  }
  // int64 is tried first, so the unsigned path is reached only for values above the int64 maximum.
  if (const auto value = json::as_int64(*status)) {
    return std::to_string(*value);
  }
  if (const auto value = json::as_uint64(*status)) {
    return std::to_string(*value);
  }
  struct TypeWord {
    Json::value_t type;
    std::string_view word;
  };
  // Integers are handled above, so a whole number stored as float, such as 0.0, reads "invalid
  // number".
  static constexpr TypeWord kWords[] = {
      {Json::value_t::number_float, "number"}, {Json::value_t::boolean, "boolean"},
      {Json::value_t::string, "string"},       {Json::value_t::array, "array"},
      {Json::value_t::object, "object"},
  };
  for (const TypeWord& entry : kWords) {
    if (status->type() == entry.type) {
      return fmt::format("invalid {}", entry.word);
    }
  }
  return "invalid number"; // binary values never come out of the reader
}

bool keep_cli_detail_line(std::string_view line, bool& inside_warning) {
  const std::string copy = without_ansi_sequences(line);
  std::string_view rest = trimmed(copy);
  bool continuation = false;
  while (true) {
    // Markers are stripped only while they follow each other directly: "»›text" loses both, but "»
    // › text" loses only the first, because blanks are trimmed only after the loop.
    if (rest.starts_with(kGuillemet)) {
      rest.remove_prefix(kGuillemet.size());
    } else if (rest.starts_with(kSingleAngle)) {
      rest.remove_prefix(kSingleAngle.size());
    } else {
      break;
    }
    continuation = true;
  }
  rest = trimmed(rest);
  const bool warning = rest.starts_with("Warning:");
  // A marker line is dropped only while the previous line was dropped; any kept line resets the
  // state, so a later "»" line is kept.
  const bool drop = warning || (continuation && inside_warning);
  inside_warning = drop;
  return !drop;
}

std::string cli_failure_details(const CliResponse& response) {
  // Git-text cleaning and secret redaction run before the cut, so the limit applies to the cleaned
  // text.
  const std::string details = redact_secret_text(domain::sanitize_git_text(raw_details(response)));
  return std::string{text::take_scalar_values(details, kMaxCliDetailCharacters)};
}

std::expected<std::reference_wrapper<const Json>, CliCommandError>
interpret_cli_envelope(const CliResponse& response, std::string_view label, std::string_view hint) {
  if (is_clean_cli_success(response)) {
    return std::cref(response.envelope());
  }
  // Example: "Salesforce CLI X failed (exit code 1, status 1, timed out: false). {hint}"; the bool
  // is formatted as true or false.
  std::string text = fmt::format(
      "Salesforce CLI {} failed (exit code {}, status {}, timed out: {}). {}", label,
      response.exit_code, cli_status_text(response.envelope()), response.timed_out, hint);
  const std::string details = cli_failure_details(response);
  // The " CLI details: " part is added only when the CLI said something usable.
  if (!details.empty()) {
    text += " CLI details: ";
    text += details;
  }
  return std::unexpected(CliCommandError::message(std::move(text)));
}

CliCommandError invalid_cli_response(std::string_view label, std::string_view hint,
                                     std::string_view detail) {
  return CliCommandError::message(
      fmt::format("Salesforce CLI {} returned an invalid response: {}. {}", label, detail, hint));
}

} // namespace quillmark::cli
