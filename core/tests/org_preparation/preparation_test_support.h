// A scripted OrgPreparationPort and describe builders for the org preparation tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../cli/cli_test_support.h"
#include "org_preparation/preparation_port.h"

namespace quillmark::org_preparation::testing {

// Builds one describe field. By default it is custom and not an external ID, so field("X__c",
// true) gives a custom external ID field.
inline cli::SObjectField field(std::string name, bool external_id = false, bool custom = true) {
  cli::SObjectField result;
  result.name = std::move(name);
  result.externalId = external_id;
  result.custom = custom;
  return result;
}

// A describe with Id, Name and the given fields.
inline cli::SObjectDescribe describe_of(std::string object, std::vector<cli::SObjectField> extra) {
  cli::SObjectDescribe describe;
  describe.name = std::move(object);
  // Id and Name go in first as standard, non-custom fields. An extra field of the same name
  // replaces them below, so passing field("Name") turns Name into a custom field.
  describe.fields.emplace("Id", field("Id", false, false));
  describe.fields.emplace("Name", field("Name", false, false));
  for (cli::SObjectField& item : extra) {
    // The name is copied before item is moved, so the map key is never read from a moved-from
    // field.
    std::string name = item.name;
    describe.fields.insert_or_assign(std::move(name), std::move(item));
  }
  return describe;
}

// A describe that already carries the custom external ID field whose name the preparation runs
// pass as key field. The tests treat such an object as keyed.
inline cli::SObjectDescribe with_own_field(std::string object) {
  return describe_of(std::move(object), {field("TideloomExternalId__c", true)});
}

// Answers from maps keyed by alias and object; records every call as one line.
class ScriptedPort final : public OrgPreparationPort {
 public:
  // Keyed by alias, then object name. An unknown alias or object makes describe_object answer an
  // empty optional rather than an error, which is how a test makes an object absent from an org.
  std::map<std::string, std::map<std::string, cli::SObjectDescribe>> describes;
  // (alias, object) → count; missing pairs answer 0.
  std::map<std::pair<std::string, std::string>, std::uint32_t> counts;
  // Record ids answered by query_unkeyed_record_ids for an (alias, object) pair. A pair not in the
  // map answers an empty list.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> ids;
  // Profile answer per alias. An alias not in the map answers "Admin", while a stored nullopt
  // answers no profile at all.
  std::map<std::string, std::optional<std::string>> profiles;
  // Aliases whose profile lookup answers an error instead of a profile.
  std::set<std::string> failing_profile_lookups;
  // (alias, object) pairs whose record query fails.
  std::set<std::pair<std::string, std::string>> failing_id_queries;
  // Alias to the error text that create_external_id_fields returns for that org. The call is still
  // recorded before it fails.
  std::map<std::string, std::string> failing_deployments;
  // Called with the alias and object only, so its answer ignores how many record ids were passed.
  // The default answers NothingToFill for every object.
  std::function<FillOutcome(const std::string&, const std::string&)> fill = [](const std::string&,
                                                                               const std::string&) {
    return FillOutcome{FillOutcome::NothingToFill{}};
  };
  // Runs after each call is appended, so calls.back() is the call that just happened. Tests use it
  // to raise a cancellation flag at a chosen point.
  std::function<void()> on_call = [] {};
  // Every port call as one space-separated line, in the order the calls were made.
  std::vector<std::string> calls;

  std::expected<std::optional<cli::SObjectDescribe>, cli::CliCommandError>
  describe_object(std::string_view alias, std::string_view object,
                  const concurrency::CancellationProbe&) override {
    record("describe " + std::string(alias) + " " + std::string(object));
    const auto org = describes.find(std::string(alias));
    if (org == describes.end()) {
      return std::nullopt;
    }
    const auto found = org->second.find(std::string(object));
    if (found == org->second.end()) {
      return std::nullopt;
    }
    return found->second;
  }
  std::expected<std::uint32_t, cli::CliCommandError>
  count_unkeyed_records(std::string_view alias, std::string_view object,
                        const std::optional<std::string>& key_field,
                        const concurrency::CancellationProbe&) override {
    // The line shows "<all>" when no key field is given, which separates a whole-object count from
    // an unkeyed count.
    record("count " + std::string(alias) + " " + std::string(object) + " " +
           key_field.value_or("<all>"));
    const auto found = counts.find({std::string(alias), std::string(object)});
    return found == counts.end() ? 0 : found->second;
  }
  std::expected<std::vector<std::string>, cli::CliCommandError>
  query_unkeyed_record_ids(std::string_view alias, std::string_view object,
                           std::string_view key_field,
                           const concurrency::CancellationProbe&) override {
    record("ids " + std::string(alias) + " " + std::string(object) + " " + std::string(key_field));
    // The failure set is checked before the ids map, so a failing pair errors even when ids are
    // scripted for it.
    if (failing_id_queries.contains({std::string(alias), std::string(object)})) {
      return std::unexpected(cli::CliCommandError::message("The record query failed."));
    }
    const auto found = ids.find({std::string(alias), std::string(object)});
    return found == ids.end() ? std::vector<std::string>{} : found->second;
  }
  std::expected<std::optional<std::string>, cli::CliCommandError>
  signed_in_user_profile(std::string_view alias, const concurrency::CancellationProbe&) override {
    record("profile " + std::string(alias));
    if (failing_profile_lookups.contains(std::string(alias))) {
      return std::unexpected(cli::CliCommandError::message("The profile listing failed."));
    }
    const auto found = profiles.find(std::string(alias));
    return found == profiles.end() ? std::optional<std::string>("Admin") : found->second;
  }
  std::expected<void, std::string>
  create_external_id_fields(std::string_view alias, const std::vector<std::string>& objects,
                            const std::optional<std::string>& profile,
                            const concurrency::CancellationProbe&) override {
    std::string line = "create " + std::string(alias) + " " + profile.value_or("<none>");
    for (const std::string& object : objects) {
      line += " " + object;
    }
    record(line);
    const auto failing = failing_deployments.find(std::string(alias));
    if (failing != failing_deployments.end()) {
      return std::unexpected(failing->second);
    }
    return {};
  }
  FillOutcome fill_external_id_values(std::string_view alias, std::string_view object,
                                      std::string_view key_field,
                                      const std::vector<std::string>& record_ids,
                                      const concurrency::CancellationProbe&) override {
    // Only the number of record ids goes into the line, not the ids themselves: 2 for source
    // Product2 in mixed_orgs.
    record("fill " + std::string(alias) + " " + std::string(object) + " " + std::string(key_field) +
           " " + std::to_string(record_ids.size()));
    return fill(std::string(alias), std::string(object));
  }
  void report_preparation_progress(progress::ProgressStage stage,
                                   std::optional<std::uint32_t> current,
                                   std::optional<std::uint32_t> total,
                                   std::optional<std::string_view> detail) override {
    // Each report becomes "stage current/total detail", with "-" for a missing count, e.g.
    // "fillingExternalId 3/3 Product2".
    progress.push_back(std::string(progress::progress_stage_wire_name(stage)) + " " +
                       (current ? std::to_string(*current) : "-") + "/" +
                       (total ? std::to_string(*total) : "-") + " " +
                       std::string(detail.value_or("")));
  }
  // Kept apart from calls, so progress reports neither appear in calls nor trigger on_call.
  std::vector<std::string> progress;

  // Returns the matching calls in their original order. Tests use it to assert on one kind of call
  // or one org, such as "create tgt".
  std::vector<std::string> calls_starting(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      if (call.starts_with(prefix)) {
        found.push_back(call);
      }
    }
    return found;
  }

 private:
  // Every scripted port method except the progress report passes through here, so calls and
  // on_call see the same sequence.
  void record(std::string line) {
    calls.push_back(std::move(line));
    on_call();
  }
};

} // namespace quillmark::org_preparation::testing

namespace quillmark::org_preparation::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the writable buffer of pattern ends up
    // holding the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-prep-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      // Throws when the folder cannot be created, so a test never runs without it.
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted so two objects never remove the same folder.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
  // Binary mode returns the file's bytes with line endings unchanged.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& file, std::string_view text) {
  // Missing parent folders are created first. An existing file at that path is truncated and
  // replaced.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

} // namespace quillmark::org_preparation::testing
