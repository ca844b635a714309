// Test fakes for the ports a compare run calls while it expands its selection: a retriever that
// makes a real workspace, a source reader over an in-memory org, and a dependency resolver over
// an in-memory dependency graph. Every call is logged in order, and any call can be made to fail.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_ports/app_ports.h"
#include "metadata_types/type_catalogue.h"
#include "retrieval/workspace.h"

namespace quillmark::dependency::testing {

// Answers cancelled from its n-th question on (never when n is 0), counting every question.
class CancelledAtQuestion final : public concurrency::CancellationProbe {
 public:
  explicit CancelledAtQuestion(int n = 0) : n_(n) {}
  bool is_cancelled() const override { return ++questions_ == n_ || (n_ > 0 && questions_ > n_); }
  int questions() const { return questions_; }

 private:
  int n_;
  mutable std::atomic<int> questions_{0};
};

// One object_retriever call as the fake saw it.
struct RetrievalCall {
  std::string source;
  std::string target;
  domain::SelectionMap selection;
  std::set<std::string> target_objects;
  domain::SelectionMap fetched;
  bool had_workspace = false;
  bool target_side = false;
  std::string api_version;
};

class ExpansionFakes {
 public:
  // The workspaces are made under a private folder of HOME named after the test.
  explicit ExpansionFakes(std::string_view name)
      : anchor_(std::filesystem::path(std::getenv("HOME")) / std::string(name)) {
    std::filesystem::remove_all(anchor_);
    std::filesystem::create_directories(anchor_);
  }
  ExpansionFakes(const ExpansionFakes&) = delete;
  ExpansionFakes& operator=(const ExpansionFakes&) = delete;
  ~ExpansionFakes() { std::filesystem::remove_all(anchor_); }

  // What the source org holds; a retrieval finds all of it unless `missing_after` says a record
  // went away from a given retrieval on (1 is the first).
  std::vector<domain::ComponentRecord> org;
  std::map<metadata_types::ComponentKey, int> missing_after;
  // The Tooling API's answer: what each component depends on.
  std::map<metadata_types::ComponentKey, std::set<metadata_types::ComponentKey>> graph;
  // Set: the resolver answers Disabled with this reason.
  std::optional<std::string> disabled_reason;
  // Warnings the resolver's found outcome carries.
  std::vector<std::string> resolver_warnings;

  // Port call to fail ("retrieve 2", "read CustomField 1", "resolve 1": the n-th call of that
  // port, reads counted per type), with this error. `sabotage_cleanup` also replaces the
  // workspace root with a stranger folder first, so that removing it fails.
  void fail_at(std::string call, app_ports::WorkflowError error, bool sabotage_cleanup = false) {
    failures_[std::move(call)] = {std::move(error), sabotage_cleanup};
  }

  // Every port call in order: "retrieve N", "read {Type} N", "resolve N".
  std::vector<std::string> events;
  std::vector<RetrievalCall> retrievals;
  std::vector<std::vector<metadata_types::ComponentKey>> resolutions;

  // The root of the workspace the first retrieval made.
  const std::filesystem::path& workspace_root() const { return root_; }
  // Removes a stranger folder left by `sabotage_cleanup`.
  void remove_stranger() const { std::filesystem::remove_all(root_); }

  app_ports::AppPorts ports() {
    app_ports::AppPorts ports = app_ports::unfilled_app_ports();
    ports.object_retriever =
        [this](
            std::string_view source, std::string_view target, const domain::SelectionMap& selection,
            const std::set<std::string>& target_objects, const domain::SelectionMap& fetched,
            std::shared_ptr<retrieval::Workspace> workspace, bool target_side,
            std::string_view api_version,
            app_ports::Probe) -> std::expected<app_ports::RetrievedSide, app_ports::WorkflowError> {
      retrievals.push_back({std::string(source), std::string(target), selection, target_objects,
                            fetched, workspace != nullptr, target_side, std::string(api_version)});
      const std::string event = fmt::format("retrieve {}", retrievals.size());
      events.push_back(event);
      if (auto failure = scripted_failure(event)) {
        // A retrieval into a new workspace removes what it made itself.
        return std::unexpected(std::move(*failure));
      }
      if (!workspace) {
        auto made = retrieval::prepare_workspace({anchor_, anchor_ / "tideloom"}, "65.0");
        if (!made) {
          return std::unexpected(app_ports::new_workflow_error(
              app_ports::WorkflowErrorKind::Operation, "the fake could not make a workspace"));
        }
        workspace = std::move(*made);
        root_ = workspace->root();
      }
      std::set<std::string> missing;
      for (const auto& [type, names] : selection) {
        for (const std::string& name : names) {
          if (!target_objects.contains(name)) {
            missing.insert(name);
          }
        }
      }
      return app_ports::RetrievedSide{std::move(workspace), std::move(missing)};
    };
    ports.local_source_reader = [this](metadata_types::MetadataType type,
                                       const std::filesystem::path& directory)
        -> std::expected<std::vector<domain::ComponentRecord>, app_ports::WorkflowError> {
      const std::string event =
          fmt::format("read {} {}", metadata_types::metadata_type_name(type), ++reads_[type]);
      events.push_back(event);
      read_directories.insert(directory);
      if (auto failure = scripted_failure(event)) {
        return std::unexpected(std::move(*failure));
      }
      std::vector<domain::ComponentRecord> found;
      for (const domain::ComponentRecord& record : org) {
        const auto gone = missing_after.find(record.key);
        if (record.key.type == type &&
            (gone == missing_after.end() || static_cast<int>(retrievals.size()) < gone->second)) {
          found.push_back(record);
        }
      }
      return found;
    };
    ports.dependency_resolver = [this](std::string_view source,
                                       const std::vector<metadata_types::ComponentKey>& keys,
                                       app_ports::Probe)
        -> std::expected<domain::DependencyDiscovery, app_ports::WorkflowError> {
      resolutions.push_back(keys);
      resolved_orgs.insert(std::string(source));
      const std::string event = fmt::format("resolve {}", resolutions.size());
      events.push_back(event);
      if (auto failure = scripted_failure(event)) {
        return std::unexpected(std::move(*failure));
      }
      if (disabled_reason) {
        return domain::DependencyDiscovery{domain::DependencyDiscovery::Disabled{*disabled_reason}};
      }
      domain::DependencyDiscovery::Found found;
      found.warnings = resolver_warnings;
      for (const metadata_types::ComponentKey& key : keys) {
        if (const auto edges = graph.find(key); edges != graph.end()) {
          found.dependencies[key] = edges->second;
        }
      }
      return domain::DependencyDiscovery{std::move(found)};
    };
    return ports;
  }

  std::set<std::filesystem::path> read_directories;
  std::set<std::string> resolved_orgs;

 private:
  struct Failure {
    app_ports::WorkflowError error;
    bool sabotage_cleanup = false;
  };

  std::optional<app_ports::WorkflowError> scripted_failure(const std::string& event) {
    const auto failure = failures_.find(event);
    if (failure == failures_.end()) {
      return std::nullopt;
    }
    if (failure->second.sabotage_cleanup && !root_.empty()) {
      // A folder that is not the one the workspace made stands in its place now.
      std::filesystem::rename(root_, anchor_ / "moved-away");
      std::filesystem::create_directory(root_);
    }
    return failure->second.error;
  }

  std::filesystem::path anchor_;
  std::filesystem::path root_;
  std::map<metadata_types::MetadataType, int> reads_;
  std::map<std::string, Failure> failures_;
};

} // namespace quillmark::dependency::testing
