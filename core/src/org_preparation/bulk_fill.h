// Writing key values into the records of one object with one bulk upsert through the CLI.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "org_preparation/preparation_port.h"
#include "org_preparation/record_queries.h"

namespace quillmark::org_preparation {

// Each Id with its reversed Id under the key field, into "{object}-keys.csv" inside
// `working_directory`, then "sf data upsert bulk"; the failed rows' reasons on failure.
FillOutcome fill_external_ids(const RecordQueryContext& context, std::string_view alias,
                              std::string_view object, std::string_view key_field,
                              const std::vector<std::string>& record_ids,
                              const std::filesystem::path& working_directory,
                              const concurrency::CancellationProbe& probe);

// None for an empty Id list.
std::optional<std::string> write_external_id_csv(std::string_view key_field,
                                                 const std::vector<std::string>& record_ids);

std::string csv_field(std::string_view text);

// At most 3 distinct reasons from the job's failed-records file; empty on any failure.
std::vector<std::string> read_failed_bulk_rows(const RecordQueryContext& context,
                                               std::string_view alias, std::string_view job_id,
                                               const std::filesystem::path& working_directory,
                                               const concurrency::CancellationProbe& probe);

// The reasons of the `sf__Error` column of a failed-records file's text, distinct, at most 3.
std::vector<std::string> failed_row_reasons(std::string_view csv_text);

std::vector<std::string> split_csv_line(std::string_view line);

std::string fill_failure_text(std::string_view object, std::string_view detail);

std::vector<std::string> bulk_upsert_arguments(std::string_view object,
                                               const std::filesystem::path& csv_file,
                                               std::string_view alias);
std::vector<std::string> bulk_results_arguments(std::string_view job_id, std::string_view alias);

} // namespace quillmark::org_preparation
