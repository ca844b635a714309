// Container list checks and the pairing of source and target containers.
#include "deployment/container_matching.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "text/white_space.h"

namespace quillmark::deployment {
namespace {

using domain::PermissionContainerKind;
using metadata::PermissionTransferStatus;

// Groups containers by kind plus API name, so two containers with the same API name but different
// kinds stay in separate groups.
struct ContainerKey {
  PermissionContainerKind kind;
  std::string api_name;
  friend bool operator==(const ContainerKey&, const ContainerKey&) = default;
};

struct ContainerKeyHash {
  std::size_t operator()(const ContainerKey& key) const {
    // Combines the name hash with the kind's integer value by XOR; equality, not the hash, decides
    // which group a container joins.
    return std::hash<std::string>{}(key.api_name) ^ static_cast<std::size_t>(key.kind);
  }
};

using Groups = std::unordered_map<ContainerKey, std::vector<PermissionContainer>, ContainerKeyHash>;

// Keeps every container, duplicates included, in input order within its group, so ambiguity can be
// detected later.
Groups group_by_key(const std::vector<PermissionContainer>& containers) {
  Groups groups;
  for (const PermissionContainer& container : containers) {
    groups[{container.kind, container.api_name}].push_back(container);
  }
  return groups;
}

// Moves the group out of the map, leaving an empty vector behind, and stable-sorts it with
// compare_permission_containers. A key absent on this side yields an empty group.
std::vector<PermissionContainer> take_group(Groups& groups, const ContainerKey& key) {
  const auto found = groups.find(key);
  if (found == groups.end()) {
    return {};
  }
  std::vector<PermissionContainer> group = std::move(found->second);
  std::ranges::stable_sort(group, compare_permission_containers);
  return group;
}

// A prefix that is absent, empty or only white space counts as not namespaced.
bool is_namespaced(const PermissionContainer& container) {
  return container.namespace_prefix && !text::is_blank(*container.namespace_prefix);
}

// Moves the namespaced containers of `group` into `by_prefix`, a later one replacing an
// earlier one with the same prefix.
void take_namespaced(std::vector<PermissionContainer>& group,
                     std::map<std::string, PermissionContainer>& by_prefix) {
  // Non-namespaced containers keep their relative order in rest, which then replaces group.
  std::vector<PermissionContainer> rest;
  for (PermissionContainer& container : group) {
    if (is_namespaced(container)) {
      std::string prefix = *container.namespace_prefix;
      by_prefix.insert_or_assign(std::move(prefix), std::move(container));
    } else {
      rest.push_back(std::move(container));
    }
  }
  group = std::move(rest);
}

void match_key(std::vector<PermissionContainer> source, std::vector<PermissionContainer> target,
               ContainerMatch& match) {
  // Target first, so that a source container with the same prefix replaces it.
  std::map<std::string, PermissionContainer> namespaced;
  take_namespaced(target, namespaced);
  take_namespaced(source, namespaced);
  // Each distinct prefix becomes one SKIPPED outcome, taken in prefix order. Namespaced containers
  // never take part in the ambiguity checks or pairing below.
  for (auto& [prefix, container] : namespaced) {
    match.outcomes.push_back(
        {std::move(container), kNamespacedContainer, PermissionTransferStatus::SKIPPED});
  }
  // Two or more non-namespaced source containers under one key cannot be paired, so all of them
  // fail. The target side of that key then produces no outcome at all.
  if (source.size() >= 2) {
    for (PermissionContainer& container : source) {
      match.outcomes.push_back(
          {std::move(container), kAmbiguousSource, PermissionTransferStatus::FAILED});
    }
    return;
  }
  // Reached only when the source is not ambiguous; in that case every target container of the key
  // fails.
  if (target.size() >= 2) {
    for (PermissionContainer& container : target) {
      match.outcomes.push_back(
          {std::move(container), kAmbiguousTarget, PermissionTransferStatus::FAILED});
    }
    return;
  }
  PermissionContainer* const from = source.empty() ? nullptr : &source.front();
  PermissionContainer* const to = target.empty() ? nullptr : &target.front();
  if (from == nullptr && to == nullptr) {
    return;
  }
  // A non-retrievable container on either side skips the key. The shown container is the source
  // when present, otherwise a copy of the target, and it carries the target's label whenever a
  // target exists.
  if ((from != nullptr && !from->retrievable) || (to != nullptr && !to->retrievable)) {
    PermissionContainer shown = from != nullptr ? std::move(*from) : *to;
    if (to != nullptr) {
      shown.label = to->label;
    }
    match.outcomes.push_back(
        {std::move(shown), kNotRetrievable, PermissionTransferStatus::SKIPPED});
    return;
  }
  // Only a target exists, so there is nothing to transfer from.
  if (from == nullptr) {
    match.outcomes.push_back({std::move(*to), kSourceNotFound, PermissionTransferStatus::SKIPPED});
    return;
  }
  // Only a source exists: a permission set can be created in the target, while a profile is
  // skipped as not found.
  if (to == nullptr) {
    if (from->kind == PermissionContainerKind::PermissionSet) {
      match.creatable.push_back(std::move(*from));
    } else {
      match.outcomes.push_back(
          {std::move(*from), kProfileNotFound, PermissionTransferStatus::SKIPPED});
    }
    return;
  }
  metadata::PermissionComponentKey source_key =
      metadata::new_permission_component_key(from->kind, from->api_name);
  metadata::PermissionComponentKey target_key =
      metadata::new_permission_component_key(to->kind, to->api_name);
  // Both containers share the group key, so their component keys are expected to agree; any
  // difference throws logic_error.
  if (source_key != target_key) {
    throw std::logic_error{"Matched permission containers must have the same kind and API name"};
  }
  // The pair carries the source container with the target's label, plus both component keys.
  PermissionContainer paired = std::move(*from);
  paired.label = to->label;
  match.pairs.push_back({std::move(paired), std::move(source_key), std::move(target_key)});
}

} // namespace

std::expected<void, std::string>
validate_container_list(const std::vector<PermissionContainer>& containers) {
  // A blank Id or API name throws logic_error before any duplicate check, treating it as broken
  // input rather than an answer to report.
  for (const PermissionContainer& container : containers) {
    if (text::is_blank(container.id)) {
      throw std::logic_error{"FLS container Id must not be blank"};
    }
    if (text::is_blank(container.api_name)) {
      throw std::logic_error{"FLS container API name must not be blank"};
    }
  }
  // The views point into containers, which outlives the set. The first repeated Id returns the
  // error string.
  std::unordered_set<std::string_view> seen;
  for (const PermissionContainer& container : containers) {
    if (!seen.insert(container.id).second) {
      return std::unexpected(std::string{"Duplicate FLS container Id returned by Salesforce"});
    }
  }
  return {};
}

ContainerMatch match_permission_containers(const std::vector<PermissionContainer>& source,
                                           const std::vector<PermissionContainer>& target) {
  Groups source_groups = group_by_key(source);
  Groups target_groups = group_by_key(target);
  // Keys from both sides are gathered, sorted with compare_container_entries and deduplicated.
  // Each key is then matched once, in an order that does not depend on hash-map iteration.
  std::vector<ContainerKey> keys;
  for (const Groups* groups : {&source_groups, &target_groups}) {
    for (const auto& entry : *groups) {
      keys.push_back(entry.first);
    }
  }
  std::ranges::sort(keys, [](const ContainerKey& a, const ContainerKey& b) {
    return compare_container_entries(a.api_name, a.kind, b.api_name, b.kind);
  });
  const auto [first, last] = std::ranges::unique(keys);
  keys.erase(first, last);

  ContainerMatch match;
  for (const ContainerKey& key : keys) {
    // Both groups are passed by value for each key; a key present on only one side passes an empty
    // vector for the other.
    match_key(take_group(source_groups, key), take_group(target_groups, key), match);
  }
  return match;
}

void push_skipped_container_rows(std::vector<metadata::PermissionTransferRow>& rows,
                                 const PermissionContainer& container,
                                 const std::vector<domain::PermissionSubject>& subjects,
                                 std::string_view message) {
  // Adds one SKIPPED row per subject, with that subject's empty grant and the given message; no
  // subjects means no rows.
  for (const domain::PermissionSubject& subject : subjects) {
    rows.push_back(metadata::new_permission_transfer_row(
        container, subject, metadata::empty_permission_grant(subject),
        PermissionTransferStatus::SKIPPED, message));
  }
}

} // namespace quillmark::deployment
