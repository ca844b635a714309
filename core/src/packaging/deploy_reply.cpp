// The reading of deploy start and report answers into in flight, success or failure.
#include "packaging/deploy_reply.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/secret_redaction.h"
#include "metadata_types/source_paths.h"
#include "regex/pattern.h"
#include "text/case_mapping.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::packaging {
namespace {

// Caps every message that one_line_cli_message builds at this many scalar values. The cap is
// applied after the text is trimmed.
constexpr std::size_t kMaxMessageCharacters = 2000;
// Test counts are clamped to the largest uint32 before they are narrowed, so a reported total
// above it is stored as 4294967295 instead of wrapping. add_test_counts also saturates its sums at
// this value.
constexpr std::uint64_t kMaxTestCount = std::numeric_limits<std::uint32_t>::max();

// Fixed sentences used when an answer gives no usable text of its own, or has the wrong shape.
constexpr std::string_view kMalformedDetails =
    "Salesforce returned malformed component failure details.";
constexpr std::string_view kMalformedFailure =
    "Salesforce returned an empty or malformed component failure.";
constexpr std::string_view kRejectedComponents =
    "Salesforce rejected one or more metadata components.";
constexpr std::string_view kRejectedComponent = "Salesforce rejected this metadata component.";
constexpr std::string_view kRejectedByTarget = "Deployment rejected by the target.";

// The statuses of a job that is still queued or running, whatever "done" says.
constexpr std::string_view kRunningStatuses[] = {"queued", "pending", "canceling", "inprogress",
                                                 "in progress"};
// These statuses are consulted only when "done" is absent. Both lists are matched exactly, so
// callers must lower-case the status first; parse_deploy_result does.
constexpr std::string_view kFinalStatuses[] = {"succeeded", "failed", "canceled", "cancelled",
                                               "error"};

// A null pointer gives nothing; otherwise json::as_uint64 decides which values count.
std::optional<std::uint64_t> non_negative_integer(const json::Json* value) {
  return value == nullptr ? std::nullopt : json::as_uint64(*value);
}

// Only a real JSON boolean counts; a string such as "true" reads as absent.
std::optional<bool> boolean(const json::Json* value) {
  if (value == nullptr || !value->is_boolean()) {
    return std::nullopt;
  }
  return value->get<bool>();
}

// An array gives its elements, an object counts as one entry; anything else gives none.
std::vector<const json::Json*> entries_of(const json::Json* value) {
  std::vector<const json::Json*> entries;
  if (value == nullptr) {
    return entries;
  }
  if (value->is_array()) {
    for (const json::Json& entry : *value) {
      entries.push_back(&entry);
    }
  } else if (value->is_object()) {
    // A lone object is read like a one-element array.
    entries.push_back(value);
  }
  return entries;
}

// The first candidate that is not blank, made one line.
std::optional<std::string> first_present(std::initializer_list<const json::Json*> candidates) {
  // Candidates are tried in order. Strings, numbers and booleans give text, while a null pointer
  // and other JSON types read as empty and are skipped. For example, a blank "message" and an
  // "errorMessage" of 42 yield "42".
  for (const json::Json* candidate : candidates) {
    const std::string text = trimmed_json_text(candidate);
    if (!text.empty()) {
      return one_line_cli_message(text);
    }
  }
  return std::nullopt;
}

// A separator is added only once something has been joined. An empty first part therefore adds no
// separator, while an empty later part still adds one.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) {
      joined += separator;
    }
    joined += part;
  }
  return joined;
}

bool is_running_status(std::string_view status) {
  return std::ranges::find(kRunningStatuses, status) != std::end(kRunningStatuses);
}

bool is_final_status(std::string_view status) {
  return std::ranges::find(kFinalStatuses, status) != std::end(kFinalStatuses);
}

// An explicit done=false always wins. A running status then wins even over done=true; for example,
// done=true with "inprogress" is not terminal. When "done" is absent or not a boolean, the answer
// is terminal only if success is true or the status is final, as with an absent done and "failed".
bool is_terminal(const json::Json* result, std::string_view status) {
  const std::optional<bool> done = boolean(json_member(result, "done"));
  if (done == false) {
    return false;
  }
  if (is_running_status(status)) {
    return false;
  }
  if (done == true) {
    return true;
  }
  return boolean(json_member(result, "success")) == true || is_final_status(status);
}

// Runs for every answer that is not left in flight, so the counts and failure text accumulate
// across start and report answers. Tests are counted only when numberTestsTotal is present, and
// missing errors count as 0. The component count is overwritten each time, so an answer without
// numberComponentsDeployed clears an earlier value.
void record_statistics(DeployStatistics& statistics, const json::Json* result) {
  if (const auto total = non_negative_integer(json_member(result, "numberTestsTotal"))) {
    const std::uint64_t failed =
        non_negative_integer(json_member(result, "numberTestErrors")).value_or(0);
    statistics.add_test_counts({static_cast<std::uint32_t>(std::min(*total, kMaxTestCount)),
                                static_cast<std::uint32_t>(std::min(failed, kMaxTestCount))});
  }
  // A missing result is read as an empty JSON value.
  if (const auto summary = test_failure_summary(result == nullptr ? json::Json() : *result)) {
    statistics.append_test_failure_text(*summary);
  }
  statistics.set_deployed_component_count(
      non_negative_integer(json_member(result, "numberComponentsDeployed")));
}

bool is_non_blank_string(const json::Json* value) {
  return value != nullptr && value->is_string() &&
         !text::is_blank(value->get_ref<const std::string&>());
}

// Matches only the flat "objects/Name.object" form, optionally ending in -meta.xml and preceded by
// any folders. For "src/objects/Invoice__c.object" it captures "Invoice__c". The static pattern is
// compiled once.
const RE2& deploy_object_file_regex() {
  // An object's own file: a failure reported there for one of its children still names the
  // child in its fullName.
  static const regex::Pattern kPattern{
      R"(^(?:.*/)?objects/([A-Za-z][A-Za-z0-9_]*)\.object(?:-meta\.xml)?$)"};
  return kPattern;
}

// The positions just after each '/' of a path, and 0 for its start: where a path segment starts.
std::vector<std::size_t> segment_starts(std::string_view path) {
  // For example, "a/b/c" gives {0, 2, 4}. A trailing '/' adds a start equal to the path's length.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

std::size_t slash_count(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count(text, '/'));
}

// Texts mapped to the members they name. The keys borrow from the index's own strings.
class MemberLookup {
 public:
  // A repeated key appends its member, so one key can name several members. The key's characters
  // must outlive the lookup.
  void add(std::string_view key, std::size_t member) {
    members_[key].push_back(member);
    slash_counts_.insert(slash_count(key));
  }

  // The returned pointer points into the map, and it is nullptr for an unknown key.
  const std::vector<std::size_t>* find(std::string_view key) const {
    const auto found = members_.find(key);
    return found == members_.end() ? nullptr : &found->second;
  }

  // A key holds a fixed number of '/', so only the few spans of a text with as many can equal
  // one: looking those up keeps the cost of a text linear in its length, however many members
  // the request holds and however many segments the text has.
  const std::set<std::size_t>& slash_counts() const { return slash_counts_; }

 private:
  // Keyed by views, not copies, into strings the RequestIndex or the request owns.
  std::unordered_map<std::string_view, std::vector<std::size_t>> members_;
  std::set<std::size_t> slash_counts_;
};

// The requested members with their file paths, derived once per answer: an answer can hold
// thousands of component failures, and each is looked up here instead of deriving the paths of
// the whole request again.
class RequestIndex {
 public:
  // Holds pointers into `request`, so the request must outlive the index. The lookups are filled
  // only after members_ is complete. Their keys view strings inside the entries, and a
  // reallocation during the first loop would leave those views dangling.
  explicit RequestIndex(const DeployRequest& request) {
    members_.reserve(request.size());
    for (const PackageMember& requested : request) {
      members_.push_back(
          {&requested, text::to_lower_ascii(requested.type_name),
           metadata_types::package_member_file_path(requested.type_name, requested.member_name)});
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const Entry& entry = members_[i];
      by_type_[entry.folded_type].push_back(i);
      by_name_.add(entry.member->member_name, i);
      if (entry.paths.bundle_folder) {
        bundles_by_name_.add(entry.member->member_name, i);
        by_folder_.add(*entry.paths.bundle_folder, i);
      }
      for (const auto* path : {&entry.paths.document_path, &entry.paths.source_path}) {
        if (*path) {
          by_file_.add(**path, i);
          // A deployment may report the component by its file without the -meta.xml ending.
          if (path->value().ends_with(kMetaXmlEnding)) {
            // For example, a path "x/Y.z-meta.xml" is also keyed as "x/Y.z".
            by_file_.add(
                std::string_view(**path).substr(0, (*path)->size() - kMetaXmlEnding.size()), i);
          }
        }
      }
    }
  }

  const PackageMember& member(std::size_t i) const { return *members_[i].member; }
  const metadata_types::PackageMemberPaths& paths(std::size_t i) const { return members_[i].paths; }
  std::size_t size() const { return members_.size(); }

  // The members of a type, its name folded to ASCII lower case; none when the request has none.
  const std::vector<std::size_t>* of_type(std::string_view folded_type) const {
    // by_type_ is keyed by std::string, so the lookup builds one.
    const auto found = by_type_.find(std::string(folded_type));
    return found == by_type_.end() ? nullptr : &found->second;
  }

  bool has_type(std::size_t i, const std::optional<std::string>& folded_type) const {
    // With no type to match, every member passes.
    return !folded_type || members_[i].folded_type == *folded_type;
  }

  // The members the fullName names: the member of that name, or the bundle the name lies in.
  std::vector<std::size_t> named(std::string_view full_name) const {
    // The exact name is looked up first. Then, for each slash count k among bundle names, the
    // prefix up to the (k+1)th '/' is looked up. For example, for the bundle "myCmp" and the
    // fullName "myCmp/myCmp.js", the prefix "myCmp" is found. A fullName equal to a bundle name
    // matches only through by_name_.
    std::vector<std::size_t> found;
    append(found, by_name_.find(full_name));
    for (const std::size_t slashes : bundles_by_name_.slash_counts()) {
      // A file of the bundle: its name, one '/' more than the bundle's name has, and more.
      const std::size_t end = nth_slash(full_name, 0, slashes + 1);
      if (end != std::string_view::npos) {
        append(found, bundles_by_name_.find(full_name.substr(0, end)));
      }
    }
    return found;
  }

  // The members whose file the reported path is, or whose bundle folder it lies in.
  std::vector<std::size_t> located(std::string_view reported) const {
    std::vector<std::size_t> found;
    // For each slash count k among file keys, the suffix made of the last k+1 segments is looked
    // up. For "pkg/classes/Foo.cls", the starts are {0, 4, 12}, and k=1 tries "classes/Foo.cls".
    const std::vector<std::size_t> starts = segment_starts(reported);
    for (const std::size_t slashes : by_file_.slash_counts()) {
      // Equal to a member path, or ending with '/' and it.
      if (slashes < starts.size()) {
        append(found, by_file_.find(reported.substr(starts[starts.size() - 1 - slashes])));
      }
    }
    // For a folder key "lwc/myCmp" (k=1) and "force-app/lwc/myCmp/a.js", start 10 reaches its
    // second '/' at 19, which gives "lwc/myCmp".
    for (const std::size_t start : starts) {
      for (const std::size_t slashes : by_folder_.slash_counts()) {
        // The folder at the start of the path or after a '/', followed by a '/'.
        const std::size_t end = nth_slash(reported, start, slashes + 1);
        if (end != std::string_view::npos) {
          append(found, by_folder_.find(reported.substr(start, end - start)));
        }
      }
    }
    // One member can match through both a file and a folder, so the hits are sorted and
    // deduplicated.
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }

 private:
  struct Entry {
    // Points into the request the index was built from.
    const PackageMember* member;
    std::string folded_type;
    metadata_types::PackageMemberPaths paths;
  };

  static constexpr std::string_view kMetaXmlEnding = "-meta.xml";

  // A missing list adds nothing.
  static void append(std::vector<std::size_t>& found, const std::vector<std::size_t>* members) {
    if (members != nullptr) {
      found.insert(found.end(), members->begin(), members->end());
    }
  }

  // The position of the `n`th '/' at or after `from`; npos when there are fewer.
  static std::size_t nth_slash(std::string_view text, std::size_t from, std::size_t n) {
    // For example, nth_slash("a/b/c", 0, 2) is 3. An `n` of 0 never matches and gives npos;
    // callers always pass at least 1.
    std::size_t at = from;
    for (std::size_t seen = 0; at < text.size(); ++at) {
      if (text[at] == '/' && ++seen == n) {
        return at;
      }
    }
    return std::string_view::npos;
  }

  std::vector<Entry> members_;
  // Members by their type name folded to ASCII lower case.
  std::unordered_map<std::string, std::vector<std::size_t>> by_type_;
  MemberLookup by_name_;
  // Only members whose paths have a bundle folder, keyed by their name; by_folder_ keys the same
  // members by that folder.
  MemberLookup bundles_by_name_;
  MemberLookup by_file_;
  MemberLookup by_folder_;
};

// The one requested member the failure belongs to, if exactly one.
std::optional<std::size_t> attribute_component_failure(const json::Json& failure,
                                                       const RequestIndex& request) {
  // Absent: every requested member is a candidate.
  std::optional<std::string> folded_type;
  // A componentType that is present must be a non-blank string that names a type the request
  // holds; otherwise there is no owner.
  if (const json::Json* type = json::find_member(failure, "componentType")) {
    if (!is_non_blank_string(type)) {
      return std::nullopt;
    }
    folded_type = text::to_lower_ascii(type->get_ref<const std::string&>());
    if (request.of_type(*folded_type) == nullptr) {
      return std::nullopt;
    }
  } else if (request.size() == 0) {
    return std::nullopt;
  }
  // Keeps only members of the failure's type, when the failure names one.
  const auto candidates_of = [&](std::vector<std::size_t> members) {
    std::erase_if(members, [&](std::size_t i) { return !request.has_type(i, folded_type); });
    return members;
  };
  std::vector<std::vector<std::size_t>> narrowings;
  std::optional<std::string> object_name;
  // A fullName that is present but names no member of that type gives an empty narrowing. The
  // later size check then rejects it.
  if (const json::Json* full_name_value = json::find_member(failure, "fullName")) {
    if (!is_non_blank_string(full_name_value)) {
      return std::nullopt;
    }
    narrowings.push_back(
        candidates_of(request.named(full_name_value->get_ref<const std::string&>())));
  }
  if (const json::Json* file_name = json::find_member(failure, "fileName")) {
    if (!is_non_blank_string(file_name)) {
      return std::nullopt;
    }
    const std::string reported = reported_path_of(file_name->get_ref<const std::string&>());
    std::vector<std::size_t> located = candidates_of(request.located(reported));
    if (!located.empty()) {
      narrowings.push_back(std::move(located));
    } else {
      std::string captured;
      if (!RE2::FullMatch(reported, deploy_object_file_regex(), &captured)) {
        return std::nullopt;
      }
      object_name = std::move(captured);
    }
  }
  // A failure with neither usable key is not attributed. The same holds when only an object file
  // name matched, since that adds no narrowing.
  if (narrowings.empty()) {
    return std::nullopt;
  }
  std::optional<std::size_t> chosen;
  // Every narrowing must hold exactly one member, and all narrowings must agree on it.
  for (const auto& narrowing : narrowings) {
    if (narrowing.size() != 1 || (chosen && narrowing.front() != *chosen)) {
      return std::nullopt;
    }
    chosen = narrowing.front();
  }
  // For example, with fullName "Account.Rating__c" and fileName "objects/Account.object", the
  // member is kept only if its paths mark an object member and its prefix is "Account". The
  // comparison of names is case-sensitive.
  if (object_name && (!request.paths(*chosen).object_member ||
                      object_prefix_of(request.member(*chosen).member_name) != *object_name)) {
    return std::nullopt;
  }
  return chosen;
}

// Builds one DeployError from all component failures. Messages are deduplicated in first-seen
// order, and each member keeps one rejection at its first position.
DeployAnswer attribute_failures(const std::vector<const json::Json*>& failures,
                                const DeployRequest& request) {
  const RequestIndex index(request);
  std::vector<ComponentRejection> rejections;
  // Where each member's rejection sits in `rejections`: a later failure of the same member
  // replaces its message in place.
  std::unordered_map<std::size_t, std::size_t> rejection_of_member;
  std::vector<std::string> messages;
  std::unordered_set<std::string> seen_messages;
  bool some_unattributed = false;
  for (const json::Json* failure : failures) {
    // A single non-object or empty failure discards the whole answer's attributions.
    if (!failure->is_object() || failure->empty()) {
      return DeployError{DeployError::TargetRejected{std::string(kMalformedFailure), {}}};
    }
    std::string message = component_failure_message(*failure);
    if (seen_messages.insert(message).second) {
      messages.push_back(message);
    }
    if (const std::optional<std::size_t> owner = attribute_component_failure(*failure, index)) {
      const auto [at, added] = rejection_of_member.try_emplace(*owner, rejections.size());
      if (added) {
        const PackageMember& member = index.member(*owner);
        rejections.push_back({member.type_name, member.member_name, std::move(message)});
      } else {
        rejections[at->second].message = std::move(message);
      }
    } else {
      some_unattributed = true;
    }
  }
  std::string joined = join(messages, "; ");
  // Falls back to the generic sentence when every failure message is blank.
  if (text::is_blank(joined)) {
    joined = kRejectedComponents;
  }
  std::string message = one_line_cli_message(joined);
  // When no failure could be attributed, only the joined message is reported, with no
  // per-component entries.
  if (rejections.empty()) {
    return DeployError{DeployError::TargetRejected{std::move(message), {}}};
  }
  return DeployError{DeployError::ComponentsRejected{std::move(rejections), std::move(message),
                                                     some_unattributed}};
}

// A coverage warning with a non-blank message; its name is absent when blank.
struct CoverageWarning {
  std::optional<std::string> name;
  std::string message;
};

// A terminal answer without component failures that did not succeed: the target's own
// message, the failed tests and the code coverage warnings.
DeployError rejection_summary(const json::Json& answer, const json::Json* result,
                              const DeployRequest& request) {
  // Warnings with a blank message are dropped.
  std::vector<CoverageWarning> warnings;
  for (const json::Json* warning : entries_of(json_member(
           json_member(json_member(result, "details"), "runTestResult"), "codeCoverageWarnings"))) {
    std::string message = trimmed_json_text(json_member(warning, "message"));
    if (message.empty()) {
      continue;
    }
    std::string name = trimmed_json_text(json_member(warning, "name"));
    warnings.push_back(
        {name.empty() ? std::nullopt : std::optional(std::move(name)), std::move(message)});
  }
  std::optional<std::string> coverage;
  if (!warnings.empty()) {
    std::vector<std::string> entries;
    for (const CoverageWarning& warning : warnings) {
      entries.push_back(warning.name ? fmt::format("{}: {}", *warning.name, warning.message)
                                     : warning.message);
    }
    // For example, the warnings (Foo, "low") and (unnamed, "none") give "Code coverage: Foo: low;
    // none".
    coverage = one_line_cli_message(fmt::format("Code coverage: {}", join(entries, "; ")));
  }
  // The target's message, the failed tests and the coverage line are joined by spaces, falling
  // back to the generic sentence when all are absent.
  std::string message = join_present_parts(
      kRejectedByTarget,
      {deploy_message_of(answer), test_failure_summary(result == nullptr ? json::Json() : *result),
       coverage});
  // The Apex members by their names folded to ASCII lower case, looked up once per warning.
  std::unordered_map<std::string, std::vector<const PackageMember*>> apex_members;
  if (!warnings.empty()) {
    for (const PackageMember& requested : request) {
      // Type names are matched exactly here, while member names are folded.
      if (requested.type_name == "ApexClass" || requested.type_name == "ApexTrigger") {
        apex_members[text::to_lower_ascii(requested.member_name)].push_back(&requested);
      }
    }
  }
  std::vector<ComponentRejection> rejections;
  for (const CoverageWarning& warning : warnings) {
    if (!warning.name) {
      continue;
    }
    const auto owners = apex_members.find(text::to_lower_ascii(*warning.name));
    // A warning is attached only when exactly one Apex member has that folded name. For example, a
    // class "Foo" and a trigger "foo" make it ambiguous, so it is skipped.
    if (owners != apex_members.end() && owners->second.size() == 1) {
      const PackageMember& owner = *owners->second.front();
      upsert_component_rejection(
          rejections, {owner.type_name, owner.member_name,
                       one_line_cli_message(fmt::format("Code coverage: {}", warning.message))});
    }
  }
  return DeployError{DeployError::TargetRejected{std::move(message), std::move(rejections)}};
}

// The CLI response must be a clean success, and then either success is true or the status is
// "succeeded" in any ASCII case.
bool has_succeeded(const cli::CliResponse& response, const json::Json* result) {
  if (!cli::is_clean_cli_success(response)) {
    return false;
  }
  return boolean(json_member(result, "success")) == true ||
         text::equals_ignore_ascii_case(json_value_text(json_member(result, "status")),
                                        "succeeded");
}

} // namespace

// Every alternative of the variant must have a `message` member. The returned reference lives as
// long as `error`.
const std::string& deploy_error_message(const DeployError& error) {
  return std::visit([](const auto& failure) -> const std::string& { return failure.message; },
                    error.value);
}

std::optional<DeployTestCounts> DeployStatistics::test_counts() const {
  // Each value has its own mutex, and getters return copies under it. As a result, the three
  // values are not read together as one consistent set.
  const std::scoped_lock lock(test_counts_mutex_);
  return test_counts_;
}

std::optional<std::string> DeployStatistics::test_failure_text() const {
  const std::scoped_lock lock(failure_text_mutex_);
  return test_failure_text_;
}

std::optional<std::uint64_t> DeployStatistics::deployed_component_count() const {
  const std::scoped_lock lock(component_count_mutex_);
  return deployed_component_count_;
}

// An absent total starts from zero. For example, a stored 4294967290 plus 10 gives 4294967295.
void DeployStatistics::add_test_counts(DeployTestCounts counts) {
  const auto saturated = [](std::uint32_t stored, std::uint32_t added) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{stored} + added, kMaxTestCount));
  };
  const std::scoped_lock lock(test_counts_mutex_);
  const DeployTestCounts stored = test_counts_.value_or(DeployTestCounts{});
  test_counts_ =
      DeployTestCounts{saturated(stored.run, counts.run), saturated(stored.failed, counts.failed)};
}

void DeployStatistics::append_test_failure_text(std::string_view summary) {
  const std::scoped_lock lock(failure_text_mutex_);
  // Each answer's summary becomes its own line.
  if (test_failure_text_) {
    *test_failure_text_ += '\n';
    *test_failure_text_ += summary;
  } else {
    test_failure_text_ = std::string(summary);
  }
}

void DeployStatistics::set_deployed_component_count(std::optional<std::uint64_t> count) {
  const std::scoped_lock lock(component_count_mutex_);
  // An absent count clears the stored one.
  deployed_component_count_ = count;
}

DeployAnswer parse_deploy_result(DeployStatistics& statistics, const cli::CliResponse& response,
                                 const DeployRequest& request) {
  const json::Json& answer = response.envelope();
  const json::Json* result = json::find_member(answer, "result");
  // A result that is not an object is treated as missing.
  if (result != nullptr && !result->is_object()) {
    result = nullptr;
  }
  std::optional<std::string> job_id;
  if (const json::Json* id = json_member(result, "id"); id != nullptr && id->is_string()) {
    if (const std::string_view trimmed = text::trim_white_space(id->get_ref<const std::string&>());
        !trimmed.empty()) {
      job_id = std::string(trimmed);
    }
  }
  // Lower-cased in full so that the exact matches in the status lists work.
  const std::string status = text::to_lower_full(json_value_text(json_member(result, "status")));
  const bool terminal = is_terminal(result, status);
  // An unfinished job with an id is handed back before statistics are recorded, so in-flight
  // answers add no counts.
  if (!terminal && job_id) {
    return DeployInFlight{*job_id};
  }
  record_statistics(statistics, result);
  // A timed-out command without an id fails even when its answer looks terminal.
  if (!job_id && response.timed_out) {
    return DeployError::failed(
        "Salesforce deployment command timed out without a recoverable job ID.");
  }
  if (!terminal) {
    const std::optional<std::string> message = deploy_message_of(answer);
    if (!message) {
      return DeployError::failed(
          "Salesforce deployment response has no terminal result or recoverable job ID.");
    }
    const std::string name = trimmed_json_text(json::find_member(answer, "name"));
    // For example, the name "DeployFailed" and the message "x" give "DeployFailed: x".
    return DeployError::failed(
        name.empty() ? *message : one_line_cli_message(fmt::format("{}: {}", name, *message)));
  }
  const json::Json* failures_value =
      json_member(json_member(result, "details"), "componentFailures");
  // A componentFailures value that is a string, number or boolean is reported as malformed.
  if (failures_value != nullptr && !failures_value->is_null() && !failures_value->is_array() &&
      !failures_value->is_object()) {
    return DeployError{DeployError::TargetRejected{std::string(kMalformedDetails), {}}};
  }
  std::vector<const json::Json*> failures;
  if (failures_value != nullptr && failures_value->is_array()) {
    for (const json::Json& failure : *failures_value) {
      failures.push_back(&failure);
    }
  } else if (failures_value != nullptr && failures_value->is_object()) {
    failures.push_back(failures_value);
  }
  // Component failures take precedence over a success flag in the same answer.
  if (!failures.empty()) {
    return attribute_failures(failures, request);
  }
  if (has_succeeded(response, result)) {
    // The job id is empty when the answer carried none, and tests count as not run unless
    // runTestsEnabled is true.
    return DeployReply{job_id.value_or(std::string()),
                       boolean(json_member(result, "runTestsEnabled")).value_or(false)};
  }
  return rejection_summary(answer, result, request);
}

// The text passes through cli::sanitize_cli_output and a lossy UTF-8 decode. Then each run of CR,
// LF and tab becomes one space before trimming and the length cap. For example, "a\r\n\tb" becomes
// "a b", while repeated spaces are kept.
std::string one_line_cli_message(std::string_view text) {
  static const regex::Pattern kDeployWhitespace{"[\r\n\t]+"};
  const std::string sanitized = text::decode_utf8_lossy(cli::sanitize_cli_output(text));
  const std::string single_line = regex::replace_all(sanitized, kDeployWhitespace, " ");
  return std::string(
      text::take_scalar_values(text::trim_white_space(single_line), kMaxMessageCharacters));
}

// The top-level message is tried first, then the result's errorMessage, then the result's message.
std::optional<std::string> deploy_message_of(const json::Json& answer) {
  const json::Json* result = json::find_member(answer, "result");
  return first_present({json::find_member(answer, "message"), json_member(result, "errorMessage"),
                        json_member(result, "message")});
}

// The failure's problem is tried first, then error, then message, with a generic sentence when all
// are blank.
std::string component_failure_message(const json::Json& failure) {
  return first_present({json::find_member(failure, "problem"), json::find_member(failure, "error"),
                        json::find_member(failure, "message")})
      .value_or(std::string(kRejectedComponent));
}

// For example, {name "FooTest", methodName "testA", message "boom"} gives "FooTest.testA: boom".
// When one of these is missing, the others are used alone. The entries are joined after "Apex test
// failures: ".
std::optional<std::string> test_failure_summary(const json::Json& result) {
  std::vector<std::string> entries;
  for (const json::Json* failure : entries_of(json_member(
           json_member(json_member(&result, "details"), "runTestResult"), "failures"))) {
    const std::string name = trimmed_json_text(json_member(failure, "name"));
    const std::string method = trimmed_json_text(json_member(failure, "methodName"));
    const std::string message = trimmed_json_text(json_member(failure, "message"));
    const std::string label =
        !name.empty() && !method.empty() ? fmt::format("{}.{}", name, method) : name + method;
    const std::string entry = !label.empty() && !message.empty()
                                  ? fmt::format("{}: {}", label, message)
                                  : label + message;
    if (!text::is_blank(entry)) {
      entries.push_back(entry);
    }
  }
  if (entries.empty()) {
    return std::nullopt;
  }
  return one_line_cli_message(fmt::format("Apex test failures: {}", join(entries, "; ")));
}

// Absent or blank parts are dropped, and the rest are trimmed and joined by one space.
std::string join_present_parts(std::string_view fallback,
                               const std::vector<std::optional<std::string>>& parts) {
  std::vector<std::string> present;
  for (const auto& part : parts) {
    if (part) {
      if (const std::string_view trimmed = text::trim_white_space(*part); !trimmed.empty()) {
        present.emplace_back(trimmed);
      }
    }
  }
  return present.empty() ? std::string(fallback) : join(present, " ");
}

// A null input propagates, so lookups can be chained without checks.
const json::Json* json_member(const json::Json* value, std::string_view key) {
  return value == nullptr ? nullptr : json::find_member(*value, key);
}

std::string trimmed_json_text(const json::Json* value) {
  return std::string(text::trim_white_space(json_value_text(value)));
}

// Numbers come back in compact JSON form, for example "3". Null, arrays and objects give empty
// text.
std::string json_value_text(const json::Json* value) {
  if (value == nullptr) {
    return {};
  }
  if (value->is_string()) {
    return value->get<std::string>();
  }
  if (value->is_number()) {
    return json::write_compact(*value);
  }
  if (value->is_boolean()) {
    return value->get<bool>() ? "true" : "false";
  }
  return {};
}

// For example, "Account.Rating__c" gives "Account". With no dot the result is empty, and it never
// equals a regex capture, which starts with a letter.
std::string_view object_prefix_of(std::string_view member_name) {
  const std::size_t dot = member_name.find('.');
  return dot == std::string_view::npos ? std::string_view() : member_name.substr(0, dot);
}

// Members match on exact type and member name. A match keeps its position and takes the new
// message.
void upsert_component_rejection(std::vector<ComponentRejection>& rejections,
                                ComponentRejection rejection) {
  const auto existing = std::ranges::find_if(rejections, [&](const ComponentRejection& entry) {
    return entry.type_name == rejection.type_name && entry.member_name == rejection.member_name;
  });
  if (existing != rejections.end()) {
    existing->message = std::move(rejection.message);
  } else {
    rejections.push_back(std::move(rejection));
  }
}

// For example, "objects\Account.object\" becomes "objects/Account.object". Doubled slashes and
// leading "./" are kept.
std::string reported_path_of(std::string_view file_name) {
  std::string path(file_name);
  std::ranges::replace(path, '\\', '/');
  while (!path.empty() && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

} // namespace quillmark::packaging
