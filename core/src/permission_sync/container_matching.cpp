// Container list checks and the pairing of source and target containers.
#include "permission_sync/container_matching.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "text/white_space.h"

namespace quillmark::permission_sync {
namespace {

using domain::PermissionContainerKind;
using domain::PermissionTransferStatus;

// Groups containers by kind and exact API name. Names that differ only in letter case are
// different keys.
struct ContainerKey {
  PermissionContainerKind kind;
  std::string api_name;
  friend bool operator==(const ContainerKey&, const ContainerKey&) = default;
};

struct ContainerKeyHash {
  std::size_t operator()(const ContainerKey& key) const {
    // The string hash is combined with the kind's integer value by XOR. Equality still compares
    // both fields, so a collision only costs extra comparisons.
    return std::hash<std::string>{}(key.api_name) ^ static_cast<std::size_t>(key.kind);
  }
};

using Groups =
    std::unordered_map<ContainerKey, std::vector<domain::PermissionContainer>, ContainerKeyHash>;

// Within a group, containers keep their input order. take_group sorts them later.
Groups group_by_key(const std::vector<domain::PermissionContainer>& containers) {
  Groups groups;
  for (const domain::PermissionContainer& container : containers) {
    groups[{container.kind, container.api_name}].push_back(container);
  }
  return groups;
}

// Moves the group out of the map, leaving an empty vector behind, and stable-sorts it so ties keep
// input order. A key with no group gives an empty vector. Each key is taken once, because
// match_permission_containers deduplicates the keys first.
std::vector<domain::PermissionContainer> take_group(Groups& groups, const ContainerKey& key) {
  const auto found = groups.find(key);
  if (found == groups.end()) {
    return {};
  }
  std::vector<domain::PermissionContainer> group = std::move(found->second);
  std::ranges::stable_sort(group, domain::compare_permission_containers);
  return group;
}

// An absent prefix, or one made only of white space, counts as not namespaced.
bool is_namespaced(const domain::PermissionContainer& container) {
  return container.namespace_prefix && !text::is_blank(*container.namespace_prefix);
}

// Moves the namespaced containers of `group` into `by_prefix`, a later one replacing an
// earlier one with the same prefix.
void take_namespaced(std::vector<domain::PermissionContainer>& group,
                     std::map<std::string, domain::PermissionContainer>& by_prefix) {
  std::vector<domain::PermissionContainer> rest;
  for (domain::PermissionContainer& container : group) {
    if (is_namespaced(container)) {
      std::string prefix = *container.namespace_prefix;
      by_prefix.insert_or_assign(std::move(prefix), std::move(container));
    } else {
      rest.push_back(std::move(container));
    }
  }
  // The group now holds only its non-namespaced containers, still in sorted order.
  group = std::move(rest);
}

// Decides one key in a fixed order. First, namespaced containers give one SKIPPED outcome per
// distinct prefix, in prefix order. Next come source ambiguity, then target ambiguity, then
// retrievability, then a missing side. For example, one source permission set with no target
// container becomes creatable. One source profile with no target container is skipped with
// kProfileNotFound.
void match_key(std::vector<domain::PermissionContainer> source,
               std::vector<domain::PermissionContainer> target, ContainerMatch& match) {
  // Target first, so that a source container with the same prefix replaces it.
  std::map<std::string, domain::PermissionContainer> namespaced;
  take_namespaced(target, namespaced);
  take_namespaced(source, namespaced);
  for (auto& [prefix, container] : namespaced) {
    match.outcomes.push_back(
        {std::move(container), kNamespacedContainer, PermissionTransferStatus::SKIPPED});
  }
  // With two or more plain source containers, all of them fail and the function returns. The key's
  // target containers then get no outcome at all.
  if (source.size() >= 2) {
    for (domain::PermissionContainer& container : source) {
      match.outcomes.push_back(
          {std::move(container), kAmbiguousSource, PermissionTransferStatus::FAILED});
    }
    return;
  }
  if (target.size() >= 2) {
    for (domain::PermissionContainer& container : target) {
      match.outcomes.push_back(
          {std::move(container), kAmbiguousTarget, PermissionTransferStatus::FAILED});
    }
    return;
  }
  domain::PermissionContainer* const from = source.empty() ? nullptr : &source.front();
  domain::PermissionContainer* const to = target.empty() ? nullptr : &target.front();
  // Reached when the key had only namespaced containers; nothing further is recorded.
  if (from == nullptr && to == nullptr) {
    return;
  }
  // If either side cannot be retrieved, only one SKIPPED outcome is written. It shows the source
  // container when there is one, otherwise the target container. It carries the target's label
  // whenever a target exists.
  if ((from != nullptr && !from->retrievable) || (to != nullptr && !to->retrievable)) {
    domain::PermissionContainer shown = from != nullptr ? std::move(*from) : *to;
    if (to != nullptr) {
      shown.label = to->label;
    }
    match.outcomes.push_back(
        {std::move(shown), kNotRetrievable, PermissionTransferStatus::SKIPPED});
    return;
  }
  if (from == nullptr) {
    match.outcomes.push_back({std::move(*to), kSourceNotFound, PermissionTransferStatus::SKIPPED});
    return;
  }
  if (to == nullptr) {
    if (from->kind == PermissionContainerKind::PermissionSet) {
      match.creatable.push_back(std::move(*from));
    } else {
      match.outcomes.push_back(
          {std::move(*from), kProfileNotFound, PermissionTransferStatus::SKIPPED});
    }
    return;
  }
  // Both containers share the group's kind and API name, so the two keys are expected to be equal.
  // The throw treats a difference as a broken invariant rather than a reportable failure.
  documents::PermissionComponentKey source_key =
      documents::new_permission_component_key(from->kind, from->api_name);
  documents::PermissionComponentKey target_key =
      documents::new_permission_component_key(to->kind, to->api_name);
  if (source_key != target_key) {
    throw std::logic_error{"Matched permission containers must have the same kind and API name"};
  }
  // The pair carries the source container with the target's label.
  domain::PermissionContainer paired = std::move(*from);
  paired.label = to->label;
  match.pairs.push_back({std::move(paired), std::move(source_key), std::move(target_key)});
}

} // namespace

// Blank fields are checked for the whole list before duplicates are looked for. A blank field
// therefore throws even if a duplicate id appears earlier.
std::expected<void, std::string>
validate_container_list(const std::vector<domain::PermissionContainer>& containers) {
  for (const domain::PermissionContainer& container : containers) {
    if (text::is_blank(container.id)) {
      throw std::logic_error{"FLS container Id must not be blank"};
    }
    if (text::is_blank(container.api_name)) {
      throw std::logic_error{"FLS container API name must not be blank"};
    }
  }
  // The views point into `containers`, which outlives the set.
  std::unordered_set<std::string_view> seen;
  for (const domain::PermissionContainer& container : containers) {
    if (!seen.insert(container.id).second) {
      return std::unexpected(std::string{"Duplicate FLS container Id returned by Salesforce"});
    }
  }
  return {};
}

// Keys from both sides are collected and sorted with compare_container_entries. They are
// deduplicated and matched one by one in that order, so each output list follows key order.
ContainerMatch match_permission_containers(const std::vector<domain::PermissionContainer>& source,
                                           const std::vector<domain::PermissionContainer>& target) {
  Groups source_groups = group_by_key(source);
  Groups target_groups = group_by_key(target);
  std::vector<ContainerKey> keys;
  for (const Groups* groups : {&source_groups, &target_groups}) {
    for (const auto& entry : *groups) {
      keys.push_back(entry.first);
    }
  }
  std::ranges::sort(keys, [](const ContainerKey& a, const ContainerKey& b) {
    return domain::compare_container_entries(a.api_name, a.kind, b.api_name, b.kind);
  });
  // std::ranges::unique removes only adjacent equal keys. The sort must therefore bring equal kind
  // and API name pairs together.
  const auto [first, last] = std::ranges::unique(keys);
  keys.erase(first, last);

  ContainerMatch match;
  for (const ContainerKey& key : keys) {
    match_key(take_group(source_groups, key), take_group(target_groups, key), match);
  }
  return match;
}

void push_skipped_container_rows(std::vector<domain::PermissionTransferRow>& rows,
                                 const domain::PermissionContainer& container,
                                 const std::vector<domain::PermissionSubject>& subjects,
                                 std::string_view message) {
  // Rows are appended after any already in `rows`. An empty subject list adds nothing.
  for (const domain::PermissionSubject& subject : subjects) {
    rows.push_back(domain::new_permission_transfer_row(container, subject,
                                                       domain::empty_permission_grant(subject),
                                                       PermissionTransferStatus::SKIPPED, message));
  }
}

} // namespace quillmark::permission_sync
