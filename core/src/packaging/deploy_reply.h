// The reading of one Salesforce CLI deploy answer (deploy start or report): the job is still in
// flight, the deployment succeeded, or it failed with what the target rejected, attributed to
// the requested package members where the answer allows it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/cli_response.h"
#include "json/json.h"

namespace quillmark::packaging {

// One requested deploy member: its package.xml type name and its full name as written in
// package.xml (an object child as "Object.Child").
struct PackageMember {
  std::string type_name;
  std::string member_name;

  friend auto operator<=>(const PackageMember&, const PackageMember&) = default;
};

// The members a source folder holds, without duplicates, ordered bytewise.
using DeployRequest = std::set<PackageMember>;

// A rejection attributed to one requested member.
struct ComponentRejection {
  std::string type_name;
  std::string member_name;
  std::string message;

  friend bool operator==(const ComponentRejection&, const ComponentRejection&) = default;
};

// The successful deploy answer.
struct DeployReply {
  // Trimmed; empty when the answer named no job.
  std::string job_id;
  bool run_tests_enabled = false;

  friend bool operator==(const DeployReply&, const DeployReply&) = default;
};

struct DeployError {
  // At least one component failure belongs to a requested member.
  struct ComponentsRejected {
    // Never empty; at most one entry per member.
    std::vector<ComponentRejection> rejections;
    std::string message;
    // Some component failure could not be attributed to exactly one requested member.
    bool some_unattributed = false;

    friend bool operator==(const ComponentsRejected&, const ComponentsRejected&) = default;
  };
  // The target refused the deployment as a whole.
  struct TargetRejected {
    std::string message;
    std::vector<ComponentRejection> rejections;

    friend bool operator==(const TargetRejected&, const TargetRejected&) = default;
  };
  // The deployment did not run to an answer the target gave.
  struct Failed {
    std::string message;

    friend bool operator==(const Failed&, const Failed&) = default;
  };

  std::variant<ComponentsRejected, TargetRejected, Failed> value;

  static DeployError failed(std::string message) { return {Failed{std::move(message)}}; }

  friend bool operator==(const DeployError&, const DeployError&) = default;
};

// The sentence of any of the three failures.
const std::string& deploy_error_message(const DeployError& error);

// Tests run and tests failed.
struct DeployTestCounts {
  std::uint32_t run = 0;
  std::uint32_t failed = 0;

  friend bool operator==(const DeployTestCounts&, const DeployTestCounts&) = default;
};

// What a deploy gateway records across the answers it reads. Each value has its own lock,
// held only while the value is read or replaced, so readers on other threads never wait for
// a running CLI command.
class DeployStatistics {
 public:
  std::optional<DeployTestCounts> test_counts() const;
  std::optional<std::string> test_failure_text() const;
  std::optional<std::uint64_t> deployed_component_count() const;

  // Adds to the stored counts, starting from (0, 0); sums stop at the largest 32-bit value.
  void add_test_counts(DeployTestCounts counts);
  // Joins a further summary to the stored text with a line feed.
  void append_test_failure_text(std::string_view summary);
  void set_deployed_component_count(std::optional<std::uint64_t> count);

 private:
  mutable std::mutex test_counts_mutex_;
  std::optional<DeployTestCounts> test_counts_;
  mutable std::mutex failure_text_mutex_;
  std::optional<std::string> test_failure_text_;
  mutable std::mutex component_count_mutex_;
  std::optional<std::uint64_t> deployed_component_count_;
};

// The job is still running on the org: its report must be asked for.
struct DeployInFlight {
  std::string job_id;

  friend bool operator==(const DeployInFlight&, const DeployInFlight&) = default;
};

// The outcome of one answer: in flight, or final.
using DeployAnswer = std::variant<DeployInFlight, DeployReply, DeployError>;

// Reads one answer; every answer that is not in flight updates `statistics` first, even one
// that ends in a failure.
DeployAnswer parse_deploy_result(DeployStatistics& statistics, const cli::CliResponse& response,
                                 const DeployRequest& request);

// A CLI text made fit for a message: secrets redacted, line breaks and tabs turned into single
// spaces, trimmed and cut to 2,000 characters.
std::string one_line_cli_message(std::string_view text);

// The answer's own message: the top-level "message", else "result" › "errorMessage", else
// "result" › "message"; absent when all are blank.
std::optional<std::string> deploy_message_of(const json::Json& answer);

// What Salesforce said about one component failure ("problem", "error" or "message"), or
// "Salesforce rejected this metadata component.".
std::string component_failure_message(const json::Json& failure);

// "Apex test failures: …" from "details" › "runTestResult" › "failures" of a result.
std::optional<std::string> test_failure_summary(const json::Json& result);

// The present parts trimmed, the empty ones dropped, the rest joined by one space; the
// fallback when none remains.
std::string join_present_parts(std::string_view fallback,
                               const std::vector<std::optional<std::string>>& parts);

// A string's text, a number's JSON text, "true" or "false"; empty for null, arrays, objects
// and a missing value.
std::string json_value_text(const json::Json* value);

// A member of an object; absent when `value` is absent or not an object.
const json::Json* json_member(const json::Json* value, std::string_view key);

// `json_value_text` without its surrounding white space.
std::string trimmed_json_text(const json::Json* value);

// The text before the first '.' of a member name; empty without one.
std::string_view object_prefix_of(std::string_view member_name);

// Replaces the message of the member's entry, or appends a new entry.
void upsert_component_rejection(std::vector<ComponentRejection>& rejections,
                                ComponentRejection rejection);

// A file name from a deploy answer with every '\\' made '/' and trailing '/' removed.
std::string reported_path_of(std::string_view file_name);

} // namespace quillmark::packaging
