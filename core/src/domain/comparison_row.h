// One compared component as the user reviews, selects and deploys it, and the values derived
// from the row alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/attribute_value.h"
#include "domain/component_snapshot.h"
#include "domain/endpoint.h"
#include "metadata_types/component_key.h"

namespace quillmark::domain {

// The byte values are fixed: the wire names and stored sessions follow them.
enum class ChangeKind : std::uint8_t {
  // The target lacks the component.
  ADD = 0,
  // The target has it, with differences.
  UPDATE = 1,
  // The target has it unchanged.
  NO_CHANGE = 2,
};

// What a deployment of the row may do. The byte values are fixed.
enum class DeployScope : std::uint8_t {
  FULL = 0,
  // Only the history tracking settings of a standard field.
  TRACKING_ONLY = 1,
  // No metadata at all: only access to a standard object can be synchronised.
  PERMISSIONS_ONLY = 2,
  // Carried across as Revenue Cloud records rather than as metadata.
  RECORDS = 3,
};

// The compared value of one side, under the name the comparison uses.
using FieldValue = AttributeValue;

// One compared property whose values differ; an absent value means the side has none.
struct AttributeDifference {
  std::string display_name;
  std::optional<std::string> source_value{};
  std::optional<std::string> target_value{};

  friend bool operator==(const AttributeDifference&, const AttributeDifference&) = default;
};

// How the source bundle's files differ from the target's. A row holds one only when some
// count is not zero.
struct BundleFileChanges {
  // Only the source has the file.
  std::uint64_t added = 0;
  // Only the target has the file.
  std::uint64_t removed = 0;
  // Both have it, with different content.
  std::uint64_t changed = 0;

  friend bool operator==(const BundleFileChanges&, const BundleFileChanges&) = default;
};

// A plain value that owns everything it holds; rows are copied whole between operations.
// Builders leave `edited` false and `required_by` absent; a row with a block reason is never
// deployable.
struct ComparisonRow {
  std::optional<BundleFileChanges> bundle_file_changes{};
  // The source side's component; its key is the row's key. A layout element row holds a copy
  // of its layout's snapshot under the element's own key.
  ComponentSnapshot snapshot;
  // In the order the properties were compared.
  std::vector<AttributeDifference> attribute_differences{};
  std::optional<std::string> block_reason{};
  // The component that needs this one, as shown after "required by".
  std::optional<std::string> required_by{};
  bool deployable = false;
  bool body_changed = false;
  // Only types compared as whole documents set it.
  bool definition_changed = false;
  // The comparison session holds an edited body for the row's key.
  bool edited = false;
  ChangeKind change = ChangeKind::NO_CHANGE;
  DeployScope scope = DeployScope::FULL;

  const metadata_types::ComponentKey& key() const { return snapshot.key; }
  const std::string& name() const { return snapshot.key.name; }
  metadata_types::MetadataType type() const { return snapshot.key.type; }

  friend bool operator==(const ComparisonRow&, const ComparisonRow&) = default;
};

// Deployable, changed, and a scope that deploys metadata (FULL or TRACKING_ONLY).
bool can_deploy_metadata(const ComparisonRow& row);

// Deployable, changed, and a scope that carries something across: FULL, TRACKING_ONLY or
// RECORDS.
bool can_deploy(const ComparisonRow& row);

// Deploying the row leads through the Apex test selection: only toward an org, and only for
// the types whose descriptor asks for it.
bool row_opens_test_screen(const ComparisonRow& row, const Endpoint& target);

} // namespace quillmark::domain
