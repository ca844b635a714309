// The bulk fill: the keys CSV, the bulk upsert and the reasons of its failed rows.
#include "org_preparation/bulk_fill.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cli/rest.h"
#include "cli/secret_redaction.h"
#include "org_preparation/external_keys.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::org_preparation {
namespace {

constexpr std::size_t kMaxFailedReasons = 3;
constexpr std::size_t kMaxReasonCharacters = 200;
constexpr std::string_view kNoCompletionText = "the bulk job did not complete";
constexpr std::string_view kCsvNotWrittenText = "the CSV file could not be written on this machine";

bool write_text_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> read_text_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return std::move(text).str();
}

// The line of a CSV text that starts at `offset`, which moves past its end; none after the last
// line. A line feed inside double quotes belongs to its field; carriage returns outside quotes
// are dropped, and a final line without a line feed counts when it holds anything.
std::optional<std::string> next_csv_line(std::string_view text, std::size_t& offset) {
  if (offset >= text.size()) {
    return std::nullopt;
  }
  std::string line;
  bool quoted = false;
  while (offset < text.size()) {
    const char c = text[offset++];
    if (c == '"') {
      quoted = !quoted;
      line.push_back(c);
    } else if (c == '\n' && !quoted) {
      return line;
    } else if (c != '\r' || quoted) {
      line.push_back(c);
    }
  }
  if (line.empty()) {
    return std::nullopt;
  }
  return line;
}

std::string limit_reason_length(std::string_view text) {
  if (text::count_scalar_values(text) <= kMaxReasonCharacters) {
    return std::string(text);
  }
  return std::string(text::take_scalar_values(text, kMaxReasonCharacters)) + "…";
}

} // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') {
      quoted.push_back('"');
    }
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::optional<std::string> write_external_id_csv(std::string_view key_field,
                                                 const std::vector<std::string>& record_ids) {
  if (record_ids.empty()) {
    return std::nullopt;
  }
  std::string csv = "Id," + csv_field(key_field) + "\n";
  for (const std::string& id : record_ids) {
    csv += csv_field(id);
    csv += ',';
    csv += csv_field(reverse_text(id));
    csv += '\n';
  }
  return csv;
}

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

std::vector<std::string> failed_row_reasons(std::string_view csv_text) {
  std::size_t offset = 0;
  const std::optional<std::string> header_line = next_csv_line(csv_text, offset);
  if (!header_line) {
    return {};
  }
  const std::vector<std::string> header = split_csv_line(*header_line);
  const auto column = std::ranges::find(header, "sf__Error");
  if (column == header.end()) {
    return {};
  }
  const auto position = static_cast<std::size_t>(column - header.begin());
  // The first distinct reasons are all that is kept, so the walk ends once it has them: a
  // large job's reasons hold record ids and are nearly all distinct.
  std::vector<std::string> reasons;
  while (reasons.size() < kMaxFailedReasons) {
    const std::optional<std::string> line = next_csv_line(csv_text, offset);
    if (!line) {
      break;
    }
    if (text::is_blank(*line)) {
      continue;
    }
    const std::vector<std::string> fields = split_csv_line(*line);
    if (position >= fields.size()) {
      continue;
    }
    const std::string value(text::trim_white_space(fields[position]));
    if (!value.empty() && std::ranges::find(reasons, value) == reasons.end()) {
      reasons.push_back(value);
    }
  }
  for (std::string& reason : reasons) {
    reason = limit_reason_length(cli::sanitize_cli_output(reason));
  }
  return reasons;
}

std::vector<std::string> read_failed_bulk_rows(const RecordQueryContext& context,
                                               std::string_view alias, std::string_view job_id,
                                               const std::filesystem::path& working_directory,
                                               const concurrency::CancellationProbe& probe) {
  auto response = context.gateway->run_json_command(
      bulk_results_arguments(job_id, alias), working_directory, context.query_timeout, probe);
  if (!response) {
    return {};
  }
  const auto text =
      read_text_file(working_directory / fmt::format("{}-failed-records.csv", job_id));
  if (!text) {
    return {};
  }
  return failed_row_reasons(*text);
}

std::string fill_failure_text(std::string_view object, std::string_view detail) {
  const std::string_view trimmed = text::trim_white_space(detail);
  if (trimmed.empty()) {
    return fmt::format("The external ID could not be filled in for {}.", object);
  }
  return fmt::format("The external ID could not be filled in for {}. {}", object, trimmed);
}

std::vector<std::string> bulk_upsert_arguments(std::string_view object,
                                               const std::filesystem::path& csv_file,
                                               std::string_view alias) {
  return {"data",
          "upsert",
          "bulk",
          "--sobject",
          std::string(object),
          "--external-id",
          "Id",
          "--file",
          csv_file.string(),
          "--line-ending",
          "LF",
          "--column-delimiter",
          "COMMA",
          "--wait",
          "10",
          "--target-org",
          std::string(alias)};
}

std::vector<std::string> bulk_results_arguments(std::string_view job_id, std::string_view alias) {
  return {"data",
          "bulk",
          "results",
          "--job-id",
          std::string(job_id),
          "--target-org",
          std::string(alias)};
}

FillOutcome fill_external_ids(const RecordQueryContext& context, std::string_view alias,
                              std::string_view object, std::string_view key_field,
                              const std::vector<std::string>& record_ids,
                              const std::filesystem::path& working_directory,
                              const concurrency::CancellationProbe& probe) {
  const std::optional<std::string> csv = write_external_id_csv(key_field, record_ids);
  if (!csv) {
    return {FillOutcome::NothingToFill{}};
  }
  const std::filesystem::path csv_file = working_directory / fmt::format("{}-keys.csv", object);
  std::error_code error;
  std::filesystem::create_directories(working_directory, error);
  if (error || !write_text_file(csv_file, *csv)) {
    return {FillOutcome::Failed{fill_failure_text(object, kCsvNotWrittenText)}};
  }
  auto response = context.gateway->run_json_command(bulk_upsert_arguments(object, csv_file, alias),
                                                    working_directory, context.bulk_timeout, probe);
  if (!response) {
    if (response.error().is_cancelled()) {
      return {FillOutcome::Cancelled{process::cli_run_error_text(response.error())}};
    }
    return {FillOutcome::Failed{fill_failure_text(
        object, cli::sanitize_cli_output(process::cli_run_error_text(response.error())))}};
  }
  if (cli::is_clean_cli_success(*response)) {
    return {FillOutcome::Keyed{static_cast<std::uint32_t>(record_ids.size())}};
  }
  const json::Json& envelope = response->envelope();
  const auto message_member = json::string_member(envelope, "message");
  const std::string message =
      message_member ? cli::sanitize_cli_output(*message_member) : std::string(kNoCompletionText);
  std::optional<std::string_view> job_id;
  if (const json::Json* data = json::find_member(envelope, "data")) {
    job_id = json::string_member(*data, "jobId");
  }
  // A job id of any other shape is never put on a command line or into a file name.
  if (!job_id || !cli::is_salesforce_id(*job_id)) {
    return {FillOutcome::Failed{fill_failure_text(object, message)}};
  }
  const std::vector<std::string> reasons =
      read_failed_bulk_rows(context, alias, *job_id, working_directory, probe);
  if (reasons.empty()) {
    return {FillOutcome::Failed{fill_failure_text(object, message)}};
  }
  return {FillOutcome::Failed{
      fill_failure_text(object, fmt::format("{} {}", message, fmt::join(reasons, " ")))}};
}

} // namespace quillmark::org_preparation
