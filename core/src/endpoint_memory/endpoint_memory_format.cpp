// Reading and writing the text of `last-endpoints.json`.
#include <nlohmann/json.hpp>

#include "endpoint_memory/endpoint_memory.h"
#include "json/json.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace quillmark::endpoint_memory {
namespace {

constexpr std::uint64_t kFormatVersion = 1;

// A missing side, a non-object such as the null that write_side gives, or an object whose "kind"
// is not "org" all read as absent.
std::optional<std::string> read_side(const json::Json& root, std::string_view key) {
  const json::Json* side = json::find_member(root, key);
  if (side == nullptr || !side->is_object() || json::string_member(*side, "kind") != "org") {
    return std::nullopt;
  }
  std::optional<std::string_view> alias = json::string_member(*side, "alias");
  if (!alias) {
    return std::nullopt;
  }
  // A blank alias counts as absent, and a kept alias is stored trimmed.
  std::string_view trimmed = text::trim_white_space(*alias);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

json::Json write_side(const std::optional<std::string>& alias) {
  if (!alias) {
    return nullptr;
  }
  json::Json side = json::Json::object();
  side["kind"] = "org";
  side["alias"] = *alias;
  return side;
}

} // namespace

std::expected<RememberedEndpoints, std::string> parse_remembered_endpoints(std::string_view text) {
  // UTF-8 is checked before parsing, so such a file fails with its own message.
  if (!text::validate_utf8(text)) {
    return std::unexpected("the file is not UTF-8 text");
  }
  std::expected<json::Json, std::string> root = json::parse_json(text);
  if (!root) {
    return std::unexpected(root.error());
  }
  const json::Json* version = json::find_member(*root, "v");
  // Only a value the parser holds as an unsigned integer equal to 1 passes; anything else fails
  // the whole text.
  if (version == nullptr || !version->is_number_unsigned() ||
      json::as_uint64(*version) != kFormatVersion) {
    return std::unexpected("the format number is not 1");
  }
  // Sides are read independently, so one unreadable side leaves the other intact.
  return RememberedEndpoints{read_side(*root, "source"), read_side(*root, "target")};
}

std::string serialize_remembered_endpoints(const RememberedEndpoints& endpoints) {
  json::Json root = json::Json::object();
  // Stored as an unsigned value, so the version check of parse_remembered_endpoints accepts it
  // back.
  root["v"] = kFormatVersion;
  root["source"] = write_side(endpoints.source);
  root["target"] = write_side(endpoints.target);
  return json::write_compact(root) + "\n";
}

} // namespace quillmark::endpoint_memory
