// The plan of an org preparation: per Revenue Cloud object and org, how records are matched and
// how many still lack a key; with the texts the selection screen shows of it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/describe.h"
#include "concurrency/cancellation_probe.h"
#include "metadata_types/data_registry.h"
#include "org_preparation/preparation_port.h"

namespace quillmark::org_preparation {

inline constexpr std::string_view kPreparationCancelledText = "Preparing the orgs was cancelled.";

struct KeyState {
  struct ObjectAbsent {};
  struct NotCustomizable {
    std::vector<std::string> key_fields;
  };
  struct OwnFieldPresent {};
  struct ForeignFieldAccepted {
    std::string field;
  };
  struct FieldMissing {};
  // The variant index is the state's number on the wire.
  std::variant<ObjectAbsent, NotCustomizable, OwnFieldPresent, ForeignFieldAccepted, FieldMissing>
      value;

  // Own field present, foreign field accepted or field missing: records are matched by a field.
  bool is_keyed() const { return value.index() >= 2; }
  // Our field for own-present and missing, the accepted field, none otherwise.
  std::optional<std::string> key_field() const;
};

struct PreparationSide {
  KeyState key_state;
  // Present only when the object is keyed in both orgs.
  std::optional<std::uint32_t> records_awaiting_key;
};

struct PreparationRow {
  PreparationSide source;
  PreparationSide target;
  std::string object;
  std::string plural_label;
  std::uint8_t load_order = 0;

  const PreparationSide& side(OrgSide which) const {
    return which == OrgSide::Source ? source : target;
  }
};

enum class PreparationStatus : std::uint8_t { Succeeded, Skipped, Failed };

struct PreparationOutcome {
  PreparationStatus status = PreparationStatus::Succeeded;
  std::uint32_t records_keyed = 0;
  std::optional<std::string> message;
  // Whether the run created the object's external ID field in this org; its fill may still fail.
  bool field_created = false;
};

using OutcomeKey = std::pair<std::string, OrgSide>;

struct PreparationPlan {
  std::string source_alias;
  std::string target_alias;
  // The 33 registry objects in load order.
  std::vector<PreparationRow> rows;
  std::map<OutcomeKey, PreparationOutcome> outcomes;
  bool applied = false;

  const PreparationOutcome* outcome(const std::string& object, OrgSide side) const;
};

// Fails with a complete text: a describe or count failure, or the cancellation text.
std::expected<PreparationPlan, std::string>
plan_org_preparation(OrgPreparationPort& port, std::string_view source_alias,
                     std::string_view target_alias, const concurrency::CancellationProbe& probe);

std::pair<KeyState, KeyState> decide_key_states(const metadata_types::DataRegistryEntry& row,
                                                const cli::SObjectDescribe* source,
                                                const cli::SObjectDescribe* target);

std::string preparation_row_label(const PreparationSide& side);

// Objects keyed in both orgs whose state on `side` is field missing, in row order.
std::vector<std::string> objects_needing_field(const PreparationPlan& plan, OrgSide side);
// Objects with a count above 0 on `side`, in row order.
std::vector<std::string> objects_with_unkeyed_records(const PreparationPlan& plan, OrgSide side);

bool preparation_plan_has_changes(const PreparationPlan& plan);
// Before the apply, what the plan will do; after it, what the outcomes say was done, and how
// many objects failed in each org.
std::string summarize_preparation_plan(const PreparationPlan& plan, bool applied);

// The wire name of a state: "objectAbsent", "notCustomizable", ...
std::string_view key_state_wire_name(const KeyState& state);
// "succeeded", "skipped", "failed".
std::string_view preparation_status_wire_name(PreparationStatus status);

} // namespace quillmark::org_preparation
