// Compares the snapshots of one type, component by component.
#include "comparison/field_comparison.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "documents/api_name_predicates.h"
#include "documents/field_reader.h"
#include "metadata_types/name_rules.h"

namespace quillmark::comparison {
namespace {

using domain::AttributeDifference;
using domain::ChangeKind;
using domain::ComparisonRow;
using domain::ComponentSnapshot;
using domain::DeployScope;
using domain::FieldValue;
using metadata_types::MetadataType;

// A key that borrows its name from the indexed snapshot, so indexing copies no names.
struct KeyView {
  // The metadata type is part of the key, so two components of different types that share a name
  // are indexed apart.
  MetadataType type;
  std::string_view name;

  friend bool operator==(const KeyView&, const KeyView&) = default;
};

// Folds the type's tag, shifted 16 bits up, together with its index into one number, then combines
// that number with the name's hash by exclusive or.
struct KeyViewHash {
  std::size_t operator()(const KeyView& key) const {
    const std::size_t type = (static_cast<std::size_t>(key.type.tag()) << 16) | key.type.index();
    return std::hash<std::string_view>{}(key.name) ^ (type * 0x9e3779b97f4a7c15ULL);
  }
};

using TargetIndex = std::unordered_map<KeyView, const ComponentSnapshot*, KeyViewHash>;

// The keys borrow their names from `target`, so the index must not outlive that span and its
// snapshots must not move while it is used.
TargetIndex index_by_key(std::span<const ComponentSnapshot> target) {
  TargetIndex index;
  index.reserve(target.size());
  for (const ComponentSnapshot& snapshot : target) {
    // A later snapshot with the same key replaces the earlier one.
    index.insert_or_assign(KeyView{snapshot.key.type, snapshot.key.name}, &snapshot);
  }
  return index;
}

// Stands in for a position past the end of a value list, so a shorter list compares as if its last
// fields were absent.
const FieldValue kAbsent = domain::MissingAttribute{};

const FieldValue& value_at(std::span<const FieldValue> values, std::size_t position) {
  return position < values.size() ? values[position] : kAbsent;
}

// A number attribute without a number, a text attribute and an absent value all read as none, so a
// numeric field holding any of these compares equal to another holding any of them.
std::optional<std::string> number_of(const FieldValue& value) {
  const auto* number = std::get_if<domain::NumberAttribute>(&value);
  if (number == nullptr || !number->number) {
    return std::nullopt;
  }
  return fmt::format("{}", *number->number);
}

// Any alternative other than a text attribute reads as none, a number attribute in a text field
// included.
std::optional<std::string> text_of(const FieldValue& value) {
  if (const auto* text = std::get_if<domain::TextAttribute>(&value)) {
    return text->text;
  }
  return std::nullopt;
}

std::string flag_text(bool flag) {
  return flag ? "true" : "false";
}

// A field of the org's own standard set (Account.Industry), or of a managed package: only its
// history tracking can be deployed.
bool is_standard_field(const ComponentSnapshot& snapshot) {
  // Only custom fields can count as standard here; every other type is deployed in full.
  if (snapshot.key.type != MetadataType::CustomField) {
    return false;
  }
  // Only the part after the object is checked: for Account.Industry, only Industry. A name that
  // yields no parts is not standard.
  const auto parts = metadata_types::split_dotted_name(snapshot.key.name);
  return parts && documents::is_standard_api_name(parts->second);
}

// Documents written on Windows differ from the same document elsewhere only by "\r\n".
bool same_document(std::string_view a, std::string_view b) {
  // Traced for "x\r\ny" and "x\ny": a breaks at 1 and b has no break, so length is 1. "x" matches,
  // a drops its "\r", and the next round finds no break on either side and returns true for "\ny"
  // against "\ny".
  while (true) {
    const std::size_t a_break = a.find("\r\n");
    const std::size_t b_break = b.find("\r\n");
    if (a_break == std::string_view::npos && b_break == std::string_view::npos) {
      return a == b;
    }
    // Compare up to the earlier "\r\n" of either side, then step over it as one "\n".
    const std::size_t length = std::min(a_break, b_break);
    // When one side has no "\r\n", npos is larger than any break, so length is the other side's
    // break, and substr stops at the end of a shorter text.
    if (a.substr(0, length) != b.substr(0, length)) {
      return false;
    }
    a.remove_prefix(length);
    b.remove_prefix(length);
    // Dropping only the "\r" keeps the "\n", so a lone "\n" at that place on the other side still
    // matches it in the next round.
    a.remove_prefix(a.starts_with("\r\n") ? 1 : 0);
    b.remove_prefix(b.starts_with("\r\n") ? 1 : 0);
  }
}

bool same_body(const ComponentSnapshot& source, const ComponentSnapshot& target) {
  // Two absent bodies count as the same; exactly one absent counts as changed.
  if (!source.body || !target.body) {
    return !source.body && !target.body;
  }
  return source.body->text == target.body->text;
}

// Every row starts deployable, with standard fields limited to tracking; the caller sets the
// change kind afterwards.
ComparisonRow new_row(ComponentSnapshot snapshot, bool standard) {
  return ComparisonRow{
      .snapshot = std::move(snapshot),
      .deployable = true,
      .scope = standard ? DeployScope::TRACKING_ONLY : DeployScope::FULL,
  };
}

void compare_with_target(const metadata_types::TypeDescriptor& descriptor, ComparisonRow& row,
                         const ComponentSnapshot& target, bool standard) {
  const ComponentSnapshot& source = row.snapshot;
  // A standard field compares only its two tracking flags, since nothing else of it can be
  // deployed; other components compare the descriptor's fields.
  row.attribute_differences =
      standard ? compare_tracking_flags(source, target)
               : compare_component_values(descriptor, source.values, target.values);
  row.body_changed = !same_body(source, target);
  row.bundle_file_changes = compare_bundle_files(source, target);
  // Whole documents are compared only for types whose descriptor asks for it, and then without
  // regard to line endings.
  row.definition_changed =
      descriptor.compares_whole_document && !same_document(source.metadata, target.metadata);
  const bool changed = !row.attribute_differences.empty() || row.body_changed ||
                       row.bundle_file_changes || row.definition_changed;
  row.change = changed ? ChangeKind::UPDATE : ChangeKind::NO_CHANGE;
}

} // namespace

std::string_view component_object_name(const metadata_types::TypeDescriptor& descriptor,
                                       std::string_view name) {
  // Only types placed under an object split the name. When there is no ".", find returns npos and
  // substr keeps the whole name.
  if (!std::holds_alternative<metadata_types::FieldUnderObject>(descriptor.path_template)) {
    return name;
  }
  return name.substr(0, name.find('.'));
}

std::vector<AttributeDifference>
compare_component_values(const metadata_types::TypeDescriptor& descriptor,
                         std::span<const FieldValue> source, std::span<const FieldValue> target) {
  std::vector<AttributeDifference> differences;
  // Values are matched by position: the i-th value of each side belongs to the descriptor's i-th
  // field, and values beyond the descriptor's fields are ignored.
  for (std::size_t i = 0; i < descriptor.compared_fields.size(); ++i) {
    const metadata_types::ComparedField& field = descriptor.compared_fields[i];
    // Both readers share one signature, so the conditional yields one function pointer that is
    // used for both sides.
    const auto read = field.numeric ? number_of : text_of;
    std::optional<std::string> source_value = read(value_at(source, i));
    std::optional<std::string> target_value = read(value_at(target, i));
    if (source_value != target_value) {
      differences.push_back({field.label, std::move(source_value), std::move(target_value)});
    }
  }
  return differences;
}

std::vector<AttributeDifference> compare_tracking_flags(const ComponentSnapshot& source,
                                                        const ComponentSnapshot& target) {
  const documents::FieldTrackingFlags from =
      documents::read_field_tracking_flags(source.metadata, source.path);
  const documents::FieldTrackingFlags to =
      documents::read_field_tracking_flags(target.metadata, target.path);
  std::vector<AttributeDifference> differences;
  if (from.track_history != to.track_history) {
    differences.push_back(
        {"Track History", flag_text(from.track_history), flag_text(to.track_history)});
  }
  if (from.track_feed_history != to.track_feed_history) {
    differences.push_back({"Track Feed History", flag_text(from.track_feed_history),
                           flag_text(to.track_feed_history)});
  }
  return differences;
}

std::optional<domain::BundleFileChanges> compare_bundle_files(const ComponentSnapshot& source,
                                                              const ComponentSnapshot& target) {
  domain::BundleFileChanges changes;
  // Files are matched by name: a file only in the source counts as added, and a file in both with
  // other content counts as changed.
  for (const auto& [name, content] : source.bundle_files) {
    const auto found = target.bundle_files.find(name);
    if (found == target.bundle_files.end()) {
      ++changes.added;
    } else if (found->second != content) {
      ++changes.changed;
    }
  }
  // A second pass counts the files only the target holds as removed.
  for (const auto& entry : target.bundle_files) {
    if (!source.bundle_files.contains(entry.first)) {
      ++changes.removed;
    }
  }
  // All three counts still at zero means the bundles match.
  if (changes == domain::BundleFileChanges{}) {
    return std::nullopt;
  }
  return changes;
}

std::vector<ComparisonRow> compare_field_components(
    const metadata_types::TypeDescriptor& descriptor, std::vector<ComponentSnapshot> source,
    std::span<const ComponentSnapshot> target, const std::set<std::string>& target_objects) {
  const TargetIndex target_index = index_by_key(target);
  // Sort positions rather than the snapshots themselves, which are large.
  std::vector<std::size_t> order(source.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The < of std::string gives byte order, and the stable sort keeps snapshots of equal names in
  // input order.
  std::ranges::stable_sort(
      order, [&](std::size_t a, std::size_t b) { return source[a].key.name < source[b].key.name; });

  std::vector<ComparisonRow> rows;
  rows.reserve(source.size());
  for (const std::size_t position : order) {
    ComponentSnapshot& snapshot = source[position];
    // Worked out before the snapshot is moved into its row.
    const bool standard = is_standard_field(snapshot);
    // An empty set means no object is missing, and the lookup is skipped.
    const bool object_missing =
        !target_objects.empty() &&
        target_objects.contains(std::string(component_object_name(descriptor, snapshot.key.name)));
    // The key borrows the snapshot's name, so this lookup must run before the move below empties
    // that name.
    const auto counterpart = object_missing
                                 ? target_index.end()
                                 : target_index.find(KeyView{snapshot.key.type, snapshot.key.name});
    ComparisonRow& row = rows.emplace_back(new_row(std::move(snapshot), standard));
    // A missing object overrides any counterpart: the field is shown as a blocked ADD that cannot
    // be deployed.
    if (object_missing) {
      row.block_reason.emplace(kTargetObjectMissing);
      row.deployable = false;
      row.change = ChangeKind::ADD;
    } else if (counterpart == target_index.end()) {
      // A standard field the target lacks cannot be created; there is nothing to deploy.
      row.change = standard ? ChangeKind::NO_CHANGE : ChangeKind::ADD;
    } else {
      // The counterpart is read through the index's pointer into `target`; the row's snapshot is
      // the moved source.
      compare_with_target(descriptor, row, *counterpart->second, standard);
    }
  }
  return rows;
}

} // namespace quillmark::comparison
