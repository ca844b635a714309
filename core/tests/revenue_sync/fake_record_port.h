// Test helper: a record port whose answers the test scripts, recording every call it gets.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "record_port/record_rest_port.h"

namespace quillmark::revenue_sync::testing {

using record_port::RecordOutcome;
using record_port::RecordPortError;
using Records = std::vector<json::Json>;
using QueryAnswer = std::expected<Records, RecordPortError>;

class NeverCancelled final : public concurrency::CancellationProbe {
 public:
  // Used where the test only checks results, so no step is ever cut short.
  bool is_cancelled() const override { return false; }
};

// Answers "no" until it has been asked `allowed` times, then "yes".
class CancelAfterQuestions final : public concurrency::CancellationProbe {
 public:
  explicit CancelAfterQuestions(int allowed) : allowed_(allowed) {}
  // With `allowed` = 2, the first two questions see `asked_` 0 and 1 and get "no"; the third gets
  // "yes". The counter is mutable because the override is const.
  bool is_cancelled() const override { return asked_++ >= allowed_; }

 private:
  int allowed_;
  mutable int asked_ = 0;
};

inline json::Json record(std::string_view text) {
  // Parses the JSON text; malformed text makes the parser throw instead of giving a record.
  return json::Json::parse(text);
}

// The values of the first "IN (...)" of a SOQL text, unescaped.
inline std::vector<std::string> in_values(std::string_view soql) {
  std::vector<std::string> values;
  // Only the first IN-list is read; text between quoted values, such as commas and spaces, is
  // skipped. `IN ('a', 'O\'B')` gives a and O'B.
  const std::size_t open = soql.find("IN (");
  if (open == std::string_view::npos) {
    return values;
  }
  std::size_t i = open + 4;
  // A ')' inside a quoted value is consumed by the inner loop, so only an unquoted ')' ends the
  // list.
  while (i < soql.size() && soql[i] != ')') {
    if (soql[i] != '\'') {
      ++i;
      continue;
    }
    std::string value;
    for (++i; i < soql.size() && soql[i] != '\''; ++i) {
      if (soql[i] == '\\' && i + 1 < soql.size()) {
        ++i;
      }
      value += soql[i];
    }
    values.push_back(std::move(value));
    // Steps over the closing quote of the value just read.
    ++i;
  }
  return values;
}

// The text at a dotted path of a record ("ParentProduct.Name"), when it is a string.
inline std::optional<std::string> path_text(const json::Json& record, std::string_view path) {
  const json::Json* at = &record;
  while (true) {
    // With no dot, `substr` takes the rest of the path, and the loop ends after this key.
    const std::size_t dot = path.find('.');
    const std::string key(path.substr(0, dot));
    if (!at->is_object() || !at->contains(key)) {
      return std::nullopt;
    }
    at = &(*at)[key];
    if (dot == std::string_view::npos) {
      break;
    }
    path.remove_prefix(dot + 1);
  }
  // A number, boolean or null at the path gives no text, so such a field never matches a filter.
  if (!at->is_string()) {
    return std::nullopt;
  }
  return at->get<std::string>();
}

// The records whose `field` (a dotted path) is among the IN-list values of the query.
inline Records filter_in(const Records& records, std::string_view soql, std::string_view field) {
  const std::vector<std::string> values = in_values(soql);
  Records found;
  for (const json::Json& r : records) {
    const std::optional<std::string> text = path_text(r, field);
    // Linear search over the IN-list, enough for the small tables the tests build.
    if (text && std::find(values.begin(), values.end(), *text) != values.end()) {
      found.push_back(r);
    }
  }
  return found;
}

class FakeRecordPort final : public record_port::RecordRestPort {
 public:
  struct Call {
    std::string operation;
    std::string alias;
    // The SOQL text, object name or record Id.
    std::string text;
  };
  using QueryRule = std::function<QueryAnswer(std::string_view alias, std::string_view soql)>;

  // Mutable because every port override is const, yet each call must be recorded.
  mutable std::vector<Call> calls;
  // The first rule whose needle the SOQL text contains answers; no rule gives no records.
  std::vector<std::pair<std::string, QueryRule>> query_rules;
  // (alias, object) pairs the org does not know; every other object is known with `fields`.
  std::vector<std::pair<std::string, std::string>> unknown_objects;
  // Keyed by object name alone, so a describe or failure applies to every alias.
  std::map<std::string, cli::SObjectDescribe> describes;
  std::map<std::string, RecordPortError> describe_failures;
  // Version Id to the text (none: the org answers with an object).
  std::map<std::string, std::optional<std::string>> model_texts;
  std::map<std::string, RecordPortError> model_text_failures;
  // When set, it replaces the default outcomes for every save.
  std::function<std::expected<std::vector<RecordOutcome>, RecordPortError>(const Records&)>
      save_answer;
  mutable std::vector<Records> saved;
  mutable std::vector<std::pair<std::string, std::string>> written_texts;
  std::map<std::string, RecordPortError> write_failures;
  // (Id, active) pairs switched, in order.
  mutable std::vector<std::pair<std::string, bool>> switched;
  std::map<std::pair<std::string, bool>, RecordPortError> switch_failures;

  // Appends, so rules added earlier take precedence over later ones whose needles also match.
  void on_query(std::string needle, QueryRule rule) {
    query_rules.emplace_back(std::move(needle), std::move(rule));
  }
  void on_query(std::string needle, Records records) {
    on_query(std::move(needle),
             [records](std::string_view, std::string_view) -> QueryAnswer { return records; });
  }

  std::size_t count(std::string_view operation) const {
    std::size_t n = 0;
    for (const Call& call : calls) {
      n += call.operation == operation ? 1 : 0;
    }
    return n;
  }
  std::vector<std::string> queries() const {
    std::vector<std::string> texts;
    for (const Call& call : calls) {
      if (call.operation == "query") {
        texts.push_back(call.text);
      }
    }
    return texts;
  }

  std::expected<std::vector<json::Json>, RecordPortError>
  query_records(std::string_view alias, std::string_view soql,
                const concurrency::CancellationProbe&) const override {
    // The call is recorded before matching, so a query no rule answers still counts.
    calls.push_back({"query", std::string(alias), std::string(soql)});
    for (const auto& [needle, rule] : query_rules) {
      if (soql.find(needle) != std::string_view::npos) {
        return rule(alias, soql);
      }
    }
    return Records{};
  }

  std::expected<std::optional<cli::SObjectDescribe>, RecordPortError>
  describe_object(std::string_view alias, std::string_view object_name,
                  const concurrency::CancellationProbe&) const override {
    calls.push_back({"describe", std::string(alias), std::string(object_name)});
    // Checks run in this order: failure, then unknown object, then a stored describe, then a
    // default with no fields. A failure therefore wins over an unknown object.
    if (const auto failure = describe_failures.find(std::string(object_name));
        failure != describe_failures.end()) {
      return std::unexpected(failure->second);
    }
    for (const auto& [org, object] : unknown_objects) {
      if (org == alias && object == object_name) {
        return std::nullopt;
      }
    }
    if (const auto found = describes.find(std::string(object_name)); found != describes.end()) {
      return found->second;
    }
    return cli::SObjectDescribe{std::string(object_name), {}};
  }

  std::expected<std::optional<std::string>, RecordPortError>
  read_constraint_model_text(std::string_view alias, std::string_view version_id,
                             const concurrency::CancellationProbe&) const override {
    calls.push_back({"read_text", std::string(alias), std::string(version_id)});
    if (const auto failure = model_text_failures.find(std::string(version_id));
        failure != model_text_failures.end()) {
      return std::unexpected(failure->second);
    }
    if (const auto found = model_texts.find(std::string(version_id)); found != model_texts.end()) {
      return found->second;
    }
    // A version Id not listed reads as empty text, not as the "answers with an object" case.
    return std::optional<std::string>(std::string());
  }

  std::expected<std::vector<RecordOutcome>, RecordPortError>
  save_records(std::string_view alias, bool, const std::vector<json::Json>& records,
               const concurrency::CancellationProbe&) const override {
    // Records the count of records as the call's text, not the records; the records themselves go
    // to `saved`.
    calls.push_back({"save", std::string(alias), std::to_string(records.size())});
    saved.push_back(records);
    if (save_answer) {
      return save_answer(records);
    }
    std::vector<RecordOutcome> outcomes;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Default outcomes succeed with Ids "0Xy0", "0Xy1" and so on, one per record in order.
      outcomes.push_back({"0Xy" + std::to_string(i), true, {}});
    }
    return outcomes;
  }

  std::expected<void, RecordPortError>
  write_constraint_model_text(std::string_view alias, std::string_view version_id,
                              std::string_view model_text,
                              const concurrency::CancellationProbe&) const override {
    // The call is logged even when it fails; `written_texts` holds only texts that were accepted.
    calls.push_back({"write_text", std::string(alias), std::string(version_id)});
    if (const auto failure = write_failures.find(std::string(version_id));
        failure != write_failures.end()) {
      return std::unexpected(failure->second);
    }
    written_texts.emplace_back(version_id, model_text);
    return {};
  }

  std::expected<std::vector<RecordOutcome>, RecordPortError>
  delete_records(std::string_view alias, const std::vector<std::string>& record_ids,
                 const concurrency::CancellationProbe&) const override {
    calls.push_back({"delete", std::string(alias), std::to_string(record_ids.size())});
    // Every delete succeeds with no outcomes, whatever Ids are passed.
    return std::vector<RecordOutcome>{};
  }

  std::expected<void, RecordPortError>
  set_expression_set_version_active(std::string_view alias, std::string_view version_id,
                                    bool active,
                                    const concurrency::CancellationProbe&) const override {
    calls.push_back({"switch", std::string(alias), std::string(version_id)});
    // Keyed by (Id, active), so activating and deactivating the same version can fail separately.
    if (const auto failure = switch_failures.find({std::string(version_id), active});
        failure != switch_failures.end()) {
      return std::unexpected(failure->second);
    }
    switched.emplace_back(version_id, active);
    return {};
  }
};

inline RecordPortError failed(std::string text) {
  // Builds the failure alternative with a message, for scripting errors and comparing returned
  // ones.
  return record_port::RecordPortFailed{std::move(text)};
}

} // namespace quillmark::revenue_sync::testing
