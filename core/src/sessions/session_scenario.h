// The session scenario file: what a saved comparison session holds, its JSON text (written as
// version 4, read from versions 1 to 4) and the texts of a file that cannot be loaded.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/deploy_mode.h"
#include "domain/fls_mode.h"
#include "domain/permission_container_kind.h"
#include "domain/selection_map.h"
#include "metadata_types/component_key.h"

namespace quillmark::sessions {

// Session files are small; anything larger is refused before it is parsed.
inline constexpr std::uintmax_t kSessionFileSizeLimit = 5'242'880;

enum class ScenarioScreen : std::uint8_t {
  SELECTING,
  REVIEWING,
  SELECTING_TESTS,
  SELECTING_FLS_CONTAINERS,
  RESULTS,
};

enum class ScenarioTargetHealth : std::uint8_t {
  FixAndDeploy,
  DeployWithoutFixing,
  DeployAfterRecheck,
};

struct ScenarioOrg {
  std::string alias;
  friend bool operator==(const ScenarioOrg&, const ScenarioOrg&) = default;
};

struct ScenarioGit {
  std::string repository;
  std::string branch;
  friend bool operator==(const ScenarioGit&, const ScenarioGit&) = default;
};

using ScenarioEndpoint = std::variant<ScenarioOrg, ScenarioGit>;

using ScenarioContainer = std::pair<domain::PermissionContainerKind, std::string>;

struct SessionScenario {
  std::optional<ScenarioScreen> screen;
  std::uint64_t captured_at = 0;
  std::optional<ScenarioEndpoint> source;
  std::optional<ScenarioEndpoint> target;
  // May hold types with no names; never a record type when read from a file.
  domain::SelectionMap comparison_manifest;
  std::optional<std::set<metadata_types::ComponentKey>> deploy_selection;
  std::optional<domain::FlsMode> permissions_mode;
  // In the order given, duplicates kept.
  std::optional<std::vector<std::string>> apex_tests;
  std::optional<std::set<ScenarioContainer>> permission_containers;
  std::optional<domain::DeployMode> deploy_mode;
  bool deploy_mode_is_final = false;
  std::optional<ScenarioTargetHealth> target_health;
  // Not written: the reader's warnings, in file order, one per name it left out because it
  // cannot be used (a product bundle or constraint model name that is no safe file name); past
  // the first 100 such names, one last line counts the others.
  std::vector<std::string> warnings;

  friend bool operator==(const SessionScenario&, const SessionScenario&) = default;
};

enum class SessionScenarioErrorKind : std::uint8_t {
  Read,
  TooLarge,
  Parse,
  RootNotObject,
  UnsupportedVersion,
  InvalidField,
  UnknownValue,
};

struct SessionScenarioError {
  SessionScenarioErrorKind kind;
  // Read and Parse: the description; UnsupportedVersion: the version text; InvalidField: the
  // key; UnknownValue: what was unknown ("metadata type", "screen", ...).
  std::string text;
  // UnknownValue: the value found in the file.
  std::string value;

  friend bool operator==(const SessionScenarioError&, const SessionScenarioError&) = default;
};

// The file text: two-space indentation, one line feed at the end. Never fails.
std::string write_session_scenario(const SessionScenario& scenario);

// Reads a regular file of at most kSessionFileSizeLimit bytes as UTF-8 and parses it.
std::expected<SessionScenario, SessionScenarioError>
load_session_scenario(const std::filesystem::path& path);

std::expected<SessionScenario, SessionScenarioError> parse_session_scenario(std::string_view text);

// The user's sentence for a load failure.
std::string format_session_scenario_error(const SessionScenarioError& error);

} // namespace quillmark::sessions
