// An in-memory record port for the transfer tests: describes, query answers and save answers
// are scripted, and every call is logged in order.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bundle_transfer/transfer_records.h"
#include "cli/describe.h"
#include "concurrency/cancellation_probe.h"
#include "record_port/record_rest_port.h"

namespace quillmark::bundle_transfer::testing {

using record_port::RecordOutcome;
using record_port::RecordPortError;

// Holds the cancelled flag as mutable, so a test can flip it through the const reference the port
// calls receive; is_cancelled only reports the flag.
class ScriptedProbe final : public concurrency::CancellationProbe {
 public:
  bool is_cancelled() const override { return cancelled; }
  mutable bool cancelled = false;
};

// One save_records call as the port received it, with the records copied so assertions made after
// the call see exactly what was sent; update false means a create.
struct SaveCall {
  std::string alias;
  bool update = false;
  std::vector<json::Json> records;
};

// Every override is const, so the recording members (log, queries, saves, created_count) are
// mutable; a test fills the scripted members before the call under test and reads the recorded
// ones afterwards.
class FakeRecordPort final : public record_port::RecordRestPort {
 public:
  using QueryAnswer = std::function<std::expected<std::vector<json::Json>, RecordPortError>(
      std::string_view alias, std::string_view soql)>;
  using SaveAnswer = std::function<std::expected<std::vector<RecordOutcome>, RecordPortError>(
      const SaveCall& call)>;

  std::expected<std::vector<json::Json>, RecordPortError>
  query_records(std::string_view alias, std::string_view soql,
                const concurrency::CancellationProbe&) const override {
    // The call is logged and recorded before any answer runs, so a query_answer can read
    // queries.size() to fail on, say, the second query.
    log.push_back("query " + std::string(alias) + ": " + std::string(soql));
    queries.emplace_back(alias, soql);
    if (query_answer) {
      return query_answer(alias, soql);
    }
    // With no query_answer scripted, every query succeeds with no rows.
    return std::vector<json::Json>{};
  }

  std::expected<std::optional<cli::SObjectDescribe>, RecordPortError>
  describe_object(std::string_view alias, std::string_view object_name,
                  const concurrency::CancellationProbe&) const override {
    log.push_back("describe " + std::string(alias) + " " + std::string(object_name));
    // The log line is pushed first, so describe_failure's position counts this describe among all
    // earlier logged calls; for example {2, cancelled} fails whichever call is logged second.
    if (describe_failure.has_value() && describe_failure->first == log.size()) {
      return std::unexpected(describe_failure->second);
    }
    // An unknown alias or object comes back as an empty optional, which the loaders treat as a
    // missing object rather than a port error.
    const auto org = describes.find(std::string(alias));
    if (org == describes.end()) {
      return std::nullopt;
    }
    const auto it = org->second.find(std::string(object_name));
    if (it == org->second.end()) {
      return std::nullopt;
    }
    return it->second;
  }

  std::expected<std::optional<std::string>, RecordPortError>
  read_constraint_model_text(std::string_view, std::string_view,
                             const concurrency::CancellationProbe&) const override {
    // Constraint-model reads always find nothing; this call and the write, delete and activation
    // calls below are neither logged nor recorded.
    return std::nullopt;
  }

  std::expected<std::vector<RecordOutcome>, RecordPortError>
  save_records(std::string_view alias, bool update, const std::vector<json::Json>& records,
               const concurrency::CancellationProbe&) const override {
    // Only the direction and record count reach the log, for example "save create 3"; the records
    // themselves go to saves.
    log.push_back(std::string("save ") + (update ? "update " : "create ") +
                  std::to_string(records.size()));
    saves.push_back({std::string(alias), update, records});
    if (save_answer) {
      // The answer receives the copy just stored in saves, which stays valid for the length of the
      // call.
      return save_answer(saves.back());
    }
    return created_ids(saves.back());
  }

  std::expected<void, RecordPortError>
  write_constraint_model_text(std::string_view, std::string_view, std::string_view,
                              const concurrency::CancellationProbe&) const override {
    return {};
  }

  std::expected<std::vector<RecordOutcome>, RecordPortError>
  delete_records(std::string_view, const std::vector<std::string>&,
                 const concurrency::CancellationProbe&) const override {
    return std::vector<RecordOutcome>{};
  }

  std::expected<void, RecordPortError>
  set_expression_set_version_active(std::string_view, std::string_view, bool,
                                    const concurrency::CancellationProbe&) const override {
    return {};
  }

  // Every record succeeds; creates get Ids "new-1", "new-2"... in the order sent.
  std::vector<RecordOutcome> created_ids(const SaveCall& call) const {
    std::vector<RecordOutcome> outcomes;
    // created_count is shared by all calls, so two creates of two records each get new-1, new-2
    // and then new-3, new-4; updates get no Id and leave the counter alone.
    for (std::size_t i = 0; i < call.records.size(); ++i) {
      outcomes.push_back(
          {call.update ? std::nullopt
                       : std::optional<std::string>("new-" + std::to_string(++created_count)),
           true,
           {}});
    }
    return outcomes;
  }

  // alias -> object -> describe.
  std::map<std::string, std::map<std::string, cli::SObjectDescribe>> describes;
  // The n-th call of the log (counting from 1) fails with the error.
  std::optional<std::pair<std::size_t, RecordPortError>> describe_failure;
  QueryAnswer query_answer;
  SaveAnswer save_answer;
  // Describes, queries and saves interleave here in call order, which is what the ordering
  // assertions rely on.
  mutable std::vector<std::string> log;
  mutable std::vector<std::pair<std::string, std::string>> queries;
  mutable std::vector<SaveCall> saves;
  // Counts Ids handed out by created_ids across the whole port, not per call.
  mutable std::size_t created_count = 0;
};

// Fields default to createable and updateable strings; pass false for read-only fields such as Id.
inline cli::SObjectField plain_field(std::string name, bool updateable = true) {
  cli::SObjectField field;
  field.name = std::move(name);
  field.type = "string";
  field.createable = true;
  field.updateable = updateable;
  return field;
}

inline cli::SObjectField reference_field(std::string name, std::string relationship) {
  cli::SObjectField field = plain_field(std::move(name));
  field.type = "reference";
  // The relationship name is what read queries use for paths like ParentProduct.Id on this
  // reference.
  field.relationshipName = std::move(relationship);
  return field;
}

inline cli::SObjectField external_id_field(std::string name) {
  cli::SObjectField field = plain_field(std::move(name));
  field.custom = true;
  // Marked custom as well as external-ID; the payload and schema tests look for this combination
  // on the key field.
  field.externalId = true;
  return field;
}

inline cli::SObjectDescribe describe_of(std::string object, std::vector<cli::SObjectField> fields) {
  cli::SObjectDescribe describe{.name = std::move(object), .fields = {}};
  // Id is added first as a non-updateable field; a listed field named Id replaces it through
  // insert_or_assign, and a later duplicate name replaces an earlier one.
  describe.fields.emplace("Id", plain_field("Id", false));
  for (cli::SObjectField& field : fields) {
    // The name is copied before the field is moved, because the argument order is unspecified and
    // the move could otherwise leave the key read from an emptied name.
    std::string name = field.name;
    describe.fields.insert_or_assign(std::move(name), std::move(field));
  }
  return describe;
}

} // namespace quillmark::bundle_transfer::testing
