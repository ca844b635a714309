// Writing, reading and loading session scenario files.
#include "sessions/session_scenario.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/json.h"
#include "metadata_types/path_safety.h"
#include "metadata_types/type_catalogue.h"
#include "platform/bounded_file_read.h"
#include "text/utf8.h"

namespace quillmark::sessions {
namespace {

using json::Json;
using metadata_types::MetadataType;

// Written files always carry version 4, and reading accepts 1 through 4.
constexpr std::uint64_t kWrittenVersion = 4;
constexpr std::uint64_t kOldestVersion = 1;

// Names in the file, indexed by the enumerations' values.
constexpr std::array<std::string_view, 5> kScreenNames = {
    "SELECTING", "REVIEWING", "SELECTING_TESTS", "SELECTING_FLS_CONTAINERS", "RESULTS"};
// In each name array, position i is the file name of enumerator value i, so reordering an array
// changes what old and new files mean.
constexpr std::array<std::string_view, 3> kTargetHealthNames = {
    "fixAndDeploy", "deployWithoutFixing", "deployAfterRecheck"};
constexpr std::array<std::string_view, 3> kFlsModeNames = {"NONE", "ADDITIVE", "ALL"};
constexpr std::array<std::string_view, 3> kDeployModeNames = {"BEST_EFFORT", "VALIDATE_ONLY",
                                                              "ALL_OR_NOTHING"};
constexpr std::array<std::string_view, 2> kContainerKindNames = {"PERMISSION_SET", "PROFILE"};

// Pairs an error kind with its format string. format_session_scenario_error fills the {}
// placeholders from error.text and then error.value.
struct ErrorText {
  SessionScenarioErrorKind kind;
  std::string_view text;
};
// The lookup is a linear search by kind, so the order of rows does not matter; only the
// placeholder counts must match the switch below.
constexpr std::array<ErrorText, 7> kErrorTexts = {{
    {SessionScenarioErrorKind::Read, "Could not read the session scenario file: {}"},
    {SessionScenarioErrorKind::TooLarge, "The session scenario file is too large (limit 5 MB)."},
    {SessionScenarioErrorKind::Parse, "Could not parse the session scenario file: {}"},
    {SessionScenarioErrorKind::RootNotObject,
     "The session scenario file root must be a JSON object."},
    {SessionScenarioErrorKind::UnsupportedVersion,
     "Unsupported session scenario format version {} (supported versions: 1, 2, 3 and 4)."},
    {SessionScenarioErrorKind::InvalidField,
     "The session scenario file has an invalid \"{}\" field."},
    {SessionScenarioErrorKind::UnknownValue, "Unknown {} \"{}\" in the session scenario file."},
}};
// Formatted at run time with the type's file name and the unusable name.
constexpr std::string_view kLeftOutNameText =
    "The {} name '{}' from the session file cannot be used and was left out.";
constexpr std::string_view kMoreLeftOutNamesText =
    "{} more names from the session file cannot be used and were left out.";
// A crafted file can list a million unusable names; past this many the rest are only counted.
constexpr std::size_t kNamedLeftOutLimit = 100;

// array::at throws std::out_of_range for an enumerator value past the end of the array.
template <std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, auto value) {
  return names.at(static_cast<std::size_t>(value));
}

// Matching is exact and case-sensitive. The index becomes the enumerator, so "ADDITIVE" in
// kFlsModeNames gives the value 1.
template <typename Enum, std::size_t N>
std::optional<Enum> value_named(const std::array<std::string_view, N>& names,
                                std::string_view name) {
  const auto* found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) {
    return std::nullopt;
  }
  return static_cast<Enum>(found - names.begin());
}

// The key goes into error.text and the value stays empty, matching the one-placeholder
// InvalidField text.
std::unexpected<SessionScenarioError> invalid_field(std::string_view key) {
  return std::unexpected(
      SessionScenarioError{SessionScenarioErrorKind::InvalidField, std::string(key), {}});
}

// Fills both placeholders of the UnknownValue text, for example the kind "endpoint kind" and the
// value "svn".
std::unexpected<SessionScenarioError> unknown_value(std::string_view what, std::string_view value) {
  return std::unexpected(SessionScenarioError{SessionScenarioErrorKind::UnknownValue,
                                              std::string(what), std::string(value)});
}

// ---- Writing.

Json endpoint_json(const std::optional<ScenarioEndpoint>& endpoint) {
  // An absent endpoint is written as JSON null, which read_endpoint reads back as none.
  if (!endpoint) {
    return nullptr;
  }
  Json out = Json::object();
  // Only the org alternative is checked; every other endpoint is written with the git fields.
  if (const auto* org = std::get_if<ScenarioOrg>(&*endpoint)) {
    out["kind"] = "org";
    out["alias"] = org->alias;
  } else {
    const auto& git = std::get<ScenarioGit>(*endpoint);
    out["kind"] = "git";
    out["repository"] = git.repository;
    out["branch"] = git.branch;
  }
  return out;
}

// Each type becomes a key named by metadata_type_name whose value is its names in set order. A
// type with an empty set is still written, as an empty array.
Json component_map_json(const domain::SelectionMap& map) {
  Json out = Json::object();
  for (const auto& [type, names] : map) {
    Json list = Json::array();
    for (const std::string& name : names) {
      list.push_back(name);
    }
    out[std::string(metadata_types::metadata_type_name(type))] = std::move(list);
  }
  return out;
}

// ---- Reading.

using Read = std::expected<void, SessionScenarioError>;

std::expected<std::optional<ScenarioEndpoint>, SessionScenarioError>
read_endpoint(const Json& root, std::string_view key) {
  // An absent key and an explicit null both read as no endpoint.
  const Json* value = json::find_member(root, key);
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  if (!value->is_object()) {
    return invalid_field(key);
  }
  // A missing or non-string kind is an invalid field; a string kind other than org or git is an
  // unknown value.
  const std::optional<std::string_view> kind = json::string_member(*value, "kind");
  if (!kind) {
    return invalid_field(key);
  }
  if (*kind == "org") {
    const auto alias = json::string_member(*value, "alias");
    if (!alias) {
      return invalid_field(key);
    }
    return ScenarioEndpoint{ScenarioOrg{std::string(*alias)}};
  }
  if (*kind == "git") {
    const auto repository = json::string_member(*value, "repository");
    const auto branch = json::string_member(*value, "branch");
    if (!repository || !branch) {
      return invalid_field(key);
    }
    return ScenarioEndpoint{ScenarioGit{std::string(*repository), std::string(*branch)}};
  }
  return unknown_value("endpoint kind", *kind);
}

// Product bundle and constraint model names become file names of synthesized documents.
bool needs_safe_names(MetadataType type) {
  return type == MetadataType::ProductBundle || type == MetadataType::ConstraintModel;
}

// The names left out while reading both component maps: a name that both maps list, or one map
// twice, is warned about once. An ordered set, because no order of names can degrade it.
struct LeftOutNames {
  // seen holds each unusable type-and-name pair once, and named holds at most kNamedLeftOutLimit
  // warning lines.
  std::set<metadata_types::ComponentKey> seen;
  std::vector<std::string> named;
};

// The listings offer such names as the org holds them and the writer saves any selection, so a
// name the import cannot use is left out with a warning rather than refusing the whole file.
void leave_out_unusable_name(MetadataType type, const std::string& name, LeftOutNames& left_out) {
  // A repeated pair returns without counting. Past the limit the pair is still inserted into seen,
  // so it is counted later; 150 distinct unusable names give 100 named lines and one "50 more"
  // line.
  if (!left_out.seen.insert({type, name}).second || left_out.named.size() >= kNamedLeftOutLimit) {
    return;
  }
  left_out.named.push_back(
      fmt::format(fmt::runtime(kLeftOutNameText), metadata_types::metadata_type_name(type), name));
}

// The first names in file order, then one line counting the others.
std::vector<std::string> left_out_warnings(LeftOutNames left_out) {
  // Each named line has exactly one entry in seen, so the difference counts exactly the unnamed
  // ones.
  if (const std::size_t unnamed = left_out.seen.size() - left_out.named.size(); unnamed > 0) {
    left_out.named.push_back(fmt::format(fmt::runtime(kMoreLeftOutNamesText), unnamed));
  }
  return std::move(left_out.named);
}

std::expected<domain::SelectionMap, SessionScenarioError>
read_component_map(const Json& value, std::string_view key, LeftOutNames& left_out) {
  // The map itself must be a JSON object, or the whole file is refused.
  if (!value.is_object()) {
    return invalid_field(key);
  }
  domain::SelectionMap map;
  // An unknown type name or a data-record type refuses the whole file, unlike an unusable name,
  // which is only left out.
  for (const auto& [type_name, names] : value.items()) {
    const std::optional<MetadataType> type = metadata_types::metadata_type_from_name(type_name);
    if (!type || type->is_data_record()) {
      return unknown_value("metadata type", type_name);
    }
    if (!names.is_array()) {
      return invalid_field(key);
    }
    // operator[] creates the type entry before its names are read, so an empty array keeps the
    // type selected with no names.
    std::set<std::string>& selected = map[*type];
    bool left_out_any = false;
    for (const Json& name : names) {
      if (!name.is_string()) {
        return invalid_field(key);
      }
      const auto& text = name.get_ref<const std::string&>();
      if (needs_safe_names(*type) && !metadata_types::is_safe_name(text)) {
        leave_out_unusable_name(*type, text, left_out);
        left_out_any = true;
        continue;
      }
      selected.insert(text);
    }
    // A type whose every name was left out is not selected as a type with no names.
    if (left_out_any && selected.empty()) {
      map.erase(*type);
    }
  }
  return map;
}

// A string member naming one of `names`; absent stays none.
template <typename Enum, std::size_t N>
std::expected<std::optional<Enum>, SessionScenarioError>
read_named(const Json& root, std::string_view key, const std::array<std::string_view, N>& names,
           std::string_view what) {
  // An absent key reads as none, but a present null is refused because it is not a string.
  const Json* value = json::find_member(root, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    return invalid_field(key);
  }
  const auto& text = value->get_ref<const std::string&>();
  const std::optional<Enum> found = value_named<Enum>(names, text);
  if (!found) {
    return unknown_value(what, text);
  }
  return found;
}

std::expected<std::optional<std::set<ScenarioContainer>>, SessionScenarioError>
read_containers(const Json& root) {
  constexpr std::string_view key = "permissionContainers";
  // An absent key is none, while an empty array is an empty set; the two stay distinct through a
  // write and a read.
  const Json* value = json::find_member(root, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_array()) {
    return invalid_field(key);
  }
  std::set<ScenarioContainer> containers;
  // Any element lacking a string kind or apiName refuses the whole file.
  for (const Json& element : *value) {
    const auto kind = json::string_member(element, "kind");
    const auto api_name = json::string_member(element, "apiName");
    if (!kind || !api_name) {
      return invalid_field(key);
    }
    const auto parsed = value_named<domain::PermissionContainerKind>(kContainerKindNames, *kind);
    if (!parsed) {
      return unknown_value("permission container kind", *kind);
    }
    // The set drops a repeated kind-and-name pair.
    containers.emplace(*parsed, std::string(*api_name));
  }
  return containers;
}

std::expected<std::optional<std::vector<std::string>>, SessionScenarioError>
read_apex_tests(const Json& root) {
  constexpr std::string_view key = "apexTests";
  const Json* value = json::find_member(root, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_array()) {
    return invalid_field(key);
  }
  std::vector<std::string> tests;
  for (const Json& element : *value) {
    if (!element.is_string()) {
      return invalid_field(key);
    }
    // File order and duplicates are kept here; only the writer sorts.
    tests.push_back(element.get<std::string>());
  }
  return tests;
}

// Assigns the value of a successful read or passes its failure on.
template <typename T>
Read take(std::expected<T, SessionScenarioError> read, T& into) {
  // On failure, `into` is left untouched.
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  into = std::move(*read);
  return {};
}

Read read_members(const Json& root, SessionScenario& out) {
  // A missing version is reported as an unsupported version with the text "missing".
  const Json* version = json::find_member(root, "version");
  if (version == nullptr) {
    return std::unexpected(
        SessionScenarioError{SessionScenarioErrorKind::UnsupportedVersion, "missing", {}});
  }
  const std::optional<std::uint64_t> number = json::as_uint64(*version);
  // The version must be stored as an unsigned integer from 1 to 4. So 4.0 (a float), 0 and 5 are
  // all refused, and the error shows the value as compact JSON.
  if (!version->is_number_unsigned() || !number || *number < kOldestVersion ||
      *number > kWrittenVersion) {
    return std::unexpected(SessionScenarioError{
        SessionScenarioErrorKind::UnsupportedVersion, json::write_compact(*version), {}});
  }
  const Json* captured = json::find_member(root, "capturedAt");
  // capturedAt is required and must be a non-negative integer; it is the only member besides
  // version without which the file is refused.
  if (captured == nullptr || !captured->is_number_unsigned()) {
    return invalid_field("capturedAt");
  }
  out.captured_at = captured->get<std::uint64_t>();
  if (auto read = take(read_endpoint(root, "source"), out.source); !read) {
    return read;
  }
  if (auto read = take(read_endpoint(root, "target"), out.target); !read) {
    return read;
  }
  LeftOutNames left_out;
  // An absent manifest leaves the default empty map. An absent deploySelection leaves none, which
  // differs from an empty selection.
  if (const Json* manifest = json::find_member(root, "comparisonManifest")) {
    if (auto read = take(read_component_map(*manifest, "comparisonManifest", left_out),
                         out.comparison_manifest);
        !read) {
      return read;
    }
  }
  if (const Json* selection = json::find_member(root, "deploySelection")) {
    domain::SelectionMap map;
    if (auto read = take(read_component_map(*selection, "deploySelection", left_out), map); !read) {
      return read;
    }
    // Flattening to ComponentKeys drops types whose name arrays were empty, since they contribute
    // no keys.
    std::set<metadata_types::ComponentKey> keys;
    for (const auto& [type, names] : map) {
      for (const std::string& name : names) {
        keys.insert({type, name});
      }
    }
    out.deploy_selection = std::move(keys);
  }
  // Warnings are taken after both component maps are read, because one LeftOutNames spans both
  // maps, so each unusable name is warned about once.
  out.warnings = left_out_warnings(std::move(left_out));
  if (auto read = take(
          read_named<domain::FlsMode>(root, "permissionsMode", kFlsModeNames, "permissions mode"),
          out.permissions_mode);
      !read) {
    return read;
  }
  if (auto read = take(read_apex_tests(root), out.apex_tests); !read) {
    return read;
  }
  if (auto read = take(read_containers(root), out.permission_containers); !read) {
    return read;
  }
  if (auto read =
          take(read_named<domain::DeployMode>(root, "deployMode", kDeployModeNames, "deploy mode"),
               out.deploy_mode);
      !read) {
    return read;
  }
  // Lenient by design: only a true boolean marks the mode as that of a finished deployment.
  const Json* is_final = json::find_member(root, "deployModeIsFinal");
  // A missing key, or any value other than a boolean, gives false.
  out.deploy_mode_is_final = is_final != nullptr && is_final->is_boolean() && is_final->get<bool>();
  if (auto read =
          take(read_named<ScenarioScreen>(root, "screen", kScreenNames, "screen"), out.screen);
      !read) {
    return read;
  }
  // Fields are read in a fixed order, so when several are bad, the first in this order is the one
  // reported.
  return take(
      read_named<ScenarioTargetHealth>(root, "targetHealth", kTargetHealthNames, "targetHealth"),
      out.target_health);
}

} // namespace

std::string write_session_scenario(const SessionScenario& scenario) {
  Json root = Json::object();
  // The version is always the newest one, whatever version the scenario was read from.
  root["version"] = kWrittenVersion;
  if (scenario.screen) {
    root["screen"] = name_of(kScreenNames, *scenario.screen);
  }
  root["capturedAt"] = scenario.captured_at;
  root["source"] = endpoint_json(scenario.source);
  root["target"] = endpoint_json(scenario.target);
  // comparisonManifest is always written, even when empty, while deploySelection is written only
  // when it is set.
  root["comparisonManifest"] = component_map_json(scenario.comparison_manifest);
  if (scenario.deploy_selection) {
    domain::SelectionMap grouped;
    for (const metadata_types::ComponentKey& key : *scenario.deploy_selection) {
      grouped[key.type].insert(key.name);
    }
    root["deploySelection"] = component_map_json(grouped);
  }
  if (scenario.permissions_mode) {
    root["permissionsMode"] = name_of(kFlsModeNames, *scenario.permissions_mode);
  }
  if (scenario.apex_tests) {
    // A sorted copy makes the file independent of selection order; the scenario itself is left
    // unchanged.
    std::vector<std::string> tests = *scenario.apex_tests;
    std::sort(tests.begin(), tests.end());
    root["apexTests"] = tests;
  }
  if (scenario.permission_containers) {
    Json containers = Json::array();
    for (const auto& [kind, api_name] : *scenario.permission_containers) {
      Json container = Json::object();
      container["kind"] = name_of(kContainerKindNames, kind);
      container["apiName"] = api_name;
      containers.push_back(std::move(container));
    }
    root["permissionContainers"] = std::move(containers);
  }
  if (scenario.deploy_mode) {
    root["deployMode"] = name_of(kDeployModeNames, *scenario.deploy_mode);
    // deployModeIsFinal is written only alongside deployMode, and reading treats its absence as
    // false.
    root["deployModeIsFinal"] = scenario.deploy_mode_is_final;
  }
  if (scenario.target_health) {
    root["targetHealth"] = name_of(kTargetHealthNames, *scenario.target_health);
  }
  std::string text = json::write_indented(root);
  // The text ends with a newline after the indented JSON.
  text.push_back('\n');
  return text;
}

std::expected<SessionScenario, SessionScenarioError> parse_session_scenario(std::string_view text) {
  // The parser's message becomes the error text of a Parse error.
  auto root = json::parse_json(text);
  if (!root) {
    return std::unexpected(
        SessionScenarioError{SessionScenarioErrorKind::Parse, std::move(root.error()), {}});
  }
  if (!root->is_object()) {
    return std::unexpected(SessionScenarioError{SessionScenarioErrorKind::RootNotObject, {}, {}});
  }
  SessionScenario scenario;
  if (auto read = read_members(*root, scenario); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return scenario;
}

std::expected<SessionScenario, SessionScenarioError>
load_session_scenario(const std::filesystem::path& path) {
  // The size limit is enforced while reading. Going past it gives TooLarge, which has no detail
  // text.
  auto bytes = platform::read_regular_file_bounded(path, kSessionFileSizeLimit);
  if (!bytes) {
    if (std::holds_alternative<platform::FileTooLarge>(bytes.error())) {
      return std::unexpected(SessionScenarioError{SessionScenarioErrorKind::TooLarge, {}, {}});
    }
    return std::unexpected(SessionScenarioError{
        SessionScenarioErrorKind::Read, platform::describe_bounded_read_error(bytes.error()), {}});
  }
  // Invalid UTF-8 is reported as a Read error with the validator's description, and the JSON
  // parser never sees it.
  if (auto valid = text::validate_utf8(*bytes); !valid) {
    return std::unexpected(SessionScenarioError{
        SessionScenarioErrorKind::Read, text::describe_utf8_error(valid.error()), {}});
  }
  return parse_session_scenario(*bytes);
}

std::string format_session_scenario_error(const SessionScenarioError& error) {
  // The row is found by kind. Its format string must have as many placeholders as the branch below
  // fills.
  const auto* row = std::find_if(kErrorTexts.begin(), kErrorTexts.end(),
                                 [&](const ErrorText& entry) { return entry.kind == error.kind; });
  switch (error.kind) {
  // These two texts have no placeholders and are returned as they are.
  case SessionScenarioErrorKind::TooLarge:
  case SessionScenarioErrorKind::RootNotObject:
    return std::string(row->text);
  case SessionScenarioErrorKind::UnknownValue:
    return fmt::format(fmt::runtime(row->text), error.text, error.value);
  // Every other kind fills its single placeholder with error.text; an InvalidField with the text
  // "apexTests" names that field.
  default:
    return fmt::format(fmt::runtime(row->text), error.text);
  }
}

} // namespace quillmark::sessions
