// The record interface of the Revenue Cloud code: queries, describes, composite saves and
// deletes, and the constraint-model text, each one request to the org named per call.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/describe.h"
#include "concurrency/cancellation_probe.h"
#include "json/json.h"

namespace quillmark::record_port {

// The CLI run was cancelled through the caller's probe; nothing the org already applied is
// undone.
struct RecordPortCancelled {
  friend bool operator==(const RecordPortCancelled&, const RecordPortCancelled&) = default;
};

// Any other failure: a complete English sentence for the user.
struct RecordPortFailed {
  std::string text;
  friend bool operator==(const RecordPortFailed&, const RecordPortFailed&) = default;
};

using RecordPortError = std::variant<RecordPortCancelled, RecordPortFailed>;

// One error of a record, read from one item of a composite reply's `errors` member; members
// that are missing or of another JSON type read as empty.
struct RecordError {
  std::string status_code;
  std::string message;
  std::vector<std::string> fields;
  friend bool operator==(const RecordError&, const RecordError&) = default;
};

// The org's answer for one record of a composite save or delete, in the order sent.
struct RecordOutcome {
  std::optional<std::string> id;
  bool success = false;
  std::vector<RecordError> errors;
  friend bool operator==(const RecordOutcome&, const RecordOutcome&) = default;
};

// Shared by reference among the steps of one engine call and called from one thread at a
// time. `alias` names the org as the CLI knows it and must not be blank. A record the org
// rejects is an outcome with `success` false, not a failure of the operation.
class RecordRestPort {
 public:
  virtual ~RecordRestPort() = default;

  // The complete listing of the SOQL text, each record a JSON object as the org returned it.
  virtual std::expected<std::vector<json::Json>, RecordPortError>
  query_records(std::string_view alias, std::string_view soql,
                const concurrency::CancellationProbe& probe) const = 0;

  // None when the org does not know the object.
  virtual std::expected<std::optional<cli::SObjectDescribe>, RecordPortError>
  describe_object(std::string_view alias, std::string_view object_name,
                  const concurrency::CancellationProbe& probe) const = 0;

  // The ConstraintModel text of an ExpressionSetDefinitionVersion: none when the reply body is
  // a JSON object, the empty text for null, a boolean, a number or an array.
  virtual std::expected<std::optional<std::string>, RecordPortError>
  read_constraint_model_text(std::string_view alias, std::string_view version_id,
                             const concurrency::CancellationProbe& probe) const = 0;

  // One composite request (create, or update when `update`) for at most 200 records.
  virtual std::expected<std::vector<RecordOutcome>, RecordPortError>
  save_records(std::string_view alias, bool update, const std::vector<json::Json>& records,
               const concurrency::CancellationProbe& probe) const = 0;

  virtual std::expected<void, RecordPortError>
  write_constraint_model_text(std::string_view alias, std::string_view version_id,
                              std::string_view model_text,
                              const concurrency::CancellationProbe& probe) const = 0;

  // One composite request for 1 to 200 record Ids.
  virtual std::expected<std::vector<RecordOutcome>, RecordPortError>
  delete_records(std::string_view alias, const std::vector<std::string>& record_ids,
                 const concurrency::CancellationProbe& probe) const = 0;

  virtual std::expected<void, RecordPortError>
  set_expression_set_version_active(std::string_view alias, std::string_view version_id,
                                    bool active,
                                    const concurrency::CancellationProbe& probe) const = 0;
};

} // namespace quillmark::record_port
