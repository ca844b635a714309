// What every catalogue runs with, and the shared road from a command to its checked envelope.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_command_error.h"
#include "cli/cli_response.h"
#include "concurrency/cancellation_probe.h"

namespace quillmark::cli {

class CliGateway;

struct CatalogContext {
  std::shared_ptr<const CliGateway> gateway;
  // Of each command the catalogue runs.
  std::chrono::nanoseconds timeout;
};

// Runs the command without working directory or extra environment (so read-only commands may
// be answered from the cache) and checks its envelope with the catalogue's label and hint.
// The response comes back only when the CLI reported a clean success.
std::expected<CliResponse, CliCommandError>
run_catalog_command(const CatalogContext& context, const std::vector<std::string>& arguments,
                    std::string_view label, std::string_view hint,
                    const concurrency::CancellationProbe& probe);

// A data query's checked answer. `result` and `records` point into the response's document,
// which the response keeps alive; `records` is an array.
struct RecordQueryAnswer {
  CliResponse response;
  const json::Json* result = nullptr;
  const json::Json* records = nullptr;
};

// Runs `sf data query --query {query} --target-org {alias}` as `run_catalog_command` does and
// finds result.records; without an array there the answer is invalid under the label and hint.
std::expected<RecordQueryAnswer, CliCommandError>
run_record_query(const CatalogContext& context, std::string_view query, std::string_view alias,
                 std::string_view label, std::string_view hint,
                 const concurrency::CancellationProbe& probe);

// "{context} {message}": the detail that names one entry of an answer.
std::string entry_detail(std::string_view context, std::string_view message);

// "{array}[{index}]", and ".{member}" when a member is named.
std::string entry_path(std::string_view array, std::size_t index);
std::string member_path(std::string_view entry, std::string_view member);

} // namespace quillmark::cli
