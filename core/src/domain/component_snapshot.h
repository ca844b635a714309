// One component as read from a source directory.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "domain/attribute_value.h"
#include "metadata_types/component_key.h"

namespace quillmark::domain {

// The source file of an Apex class, trigger or page.
struct SourceBody {
  // Relative to the source directory: "classes/Invoice.cls".
  std::string relative_path;
  std::string text;

  friend bool operator==(const SourceBody&, const SourceBody&) = default;
};

// A plain value, never changed once built. With everything but the key empty it stands for a
// component known only by name (a permission-only comparison row); every member has a default so
// that readers name only what they fill.
struct ComponentSnapshot {
  metadata_types::ComponentKey key;
  // One per compared field of the type, in the type's compared-field order.
  std::vector<AttributeValue> values{};
  // The metadata file; the -meta.xml companion for Apex; the folder for a bundle.
  std::filesystem::path path{};
  // The metadata file exactly as read; empty for a bundle.
  std::string metadata{};
  std::optional<SourceBody> body{};
  // Bundles only: path relative to the bundle folder ("/" between segments) to file text.
  std::map<std::string, std::string> bundle_files{};
  // True only for a custom field marked required.
  bool required = false;

  friend bool operator==(const ComponentSnapshot&, const ComponentSnapshot&) = default;
};

// The same record under the name the record conversions use.
using ComponentRecord = ComponentSnapshot;

} // namespace quillmark::domain
