// Test support of the deployment tests: a retrieved source tree and a package folder side by
// side in one temporary folder, snapshots of files in the source tree, and a deploy gateway
// that answers as it is told.
#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../domain/temp_dir.h"
#include "domain/component_snapshot.h"
#include "metadata_types/type_catalogue.h"
#include "packaging/deploy_gateway.h"

namespace quillmark::packaging::testing_support {

inline metadata_types::MetadataType type_named(std::string_view name) {
  const auto type = metadata_types::metadata_type_from_name(name);
  if (!type) {
    throw std::logic_error("unknown type in a test");
  }
  return *type;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every regular file below `root`, by its path relative to `root`, with its text.
inline std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) {
    return files;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.emplace(entry.path().lexically_relative(root).generic_string(),
                    read_file(entry.path()));
    }
  }
  return files;
}

// Answers every deployment with one preset answer and records what it was asked, and what
// the source folder held at that moment (the caller may remove it right after).
class FakeDeployGateway final : public DeployGateway {
 public:
  explicit FakeDeployGateway(std::expected<DeployReply, DeployError> answer)
      : answer_(std::move(answer)) {}

  std::expected<DeployReply, DeployError>
  deploy_with_cli(const std::filesystem::path& source_folder,
                  const std::filesystem::path& project_folder, std::string_view target_alias,
                  const DeployRequest& request, const concurrency::CancellationProbe&) override {
    ++calls;
    last_source = source_folder;
    last_project = project_folder;
    last_alias = target_alias;
    last_request = request;
    files = files_below(source_folder);
    return answer_;
  }
  std::optional<DeployTestCounts> deploy_test_counts() const override { return counts; }
  std::optional<std::string> deploy_test_failure_text() const override { return failure_text; }
  std::optional<std::uint64_t> deployed_component_count() const override { return components; }

  int calls = 0;
  std::filesystem::path last_source;
  std::filesystem::path last_project;
  std::string last_alias;
  DeployRequest last_request;
  std::map<std::string, std::string> files;
  std::optional<DeployTestCounts> counts;
  std::optional<std::string> failure_text;
  std::optional<std::uint64_t> components;

 private:
  std::expected<DeployReply, DeployError> answer_;
};

class PackageFixture {
 public:
  // Where the retrieved source files lie: a project's main/default folder.
  std::filesystem::path source_root() const {
    return folder_.path() / "source" / "force-app" / "main" / "default";
  }
  // The package's force-app folder; files go below its main/default.
  std::filesystem::path source_directory() const {
    return folder_.path() / "package" / "force-app";
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

  std::filesystem::path write_source(std::string_view relative, std::string_view text) const {
    const std::filesystem::path path = source_root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
  }

  void link_source(std::string_view relative, const std::filesystem::path& target) const {
    const std::filesystem::path path = source_root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

  // A snapshot of an existing source file.
  domain::ComponentSnapshot snapshot_at(metadata_types::MetadataType type, std::string name,
                                        std::string_view relative, std::string metadata) const {
    return domain::ComponentSnapshot{.key = {type, std::move(name)},
                                     .path = source_root() / relative,
                                     .metadata = std::move(metadata)};
  }

  // Writes the source file first.
  domain::ComponentSnapshot snapshot(metadata_types::MetadataType type, std::string name,
                                     std::string_view relative, std::string metadata) const {
    write_source(relative, metadata);
    return snapshot_at(type, std::move(name), relative, std::move(metadata));
  }

  std::map<std::string, std::string> package_files() const {
    return files_below(source_directory() / "main" / "default");
  }

 private:
  domain::testing_support::TempDir folder_;
};

} // namespace quillmark::packaging::testing_support
