// The container choices of a permission transfer and the licence map behind them.
#include "permission_sync/permission_container_choices.h"

#include <algorithm>

#include <fmt/format.h>

#include "documents/permission_reader.h"
#include "permission_sync/container_matching.h"
#include "text/white_space.h"

namespace quillmark::permission_sync {
namespace {

using domain::PermissionContainer;
using domain::PermissionContainerKind;

merging::PermissionTransferError from_lookup(const LicenseLookupFailure& failure) {
  // A lookup failure without a message means the lookup was cancelled.
  if (!failure.message) {
    return merging::PermissionTransferError::cancelled();
  }
  return merging::PermissionTransferError::message(*failure.message);
}

PermissionContainerChoice choice_of(const PermissionContainer& container,
                                    ContainerPresence presence) {
  // A new choice starts selectable and has no block reason.
  return {container.api_name, container.label, std::nullopt, container.kind, presence, true};
}

// Blocking a choice records its reason and makes it unselectable.
void block(PermissionContainerChoice& choice, std::string reason) {
  choice.block_reason = std::move(reason);
  choice.selectable = false;
}

} // namespace

std::string missing_license_text(std::string_view license) {
  return fmt::format("The target org does not have the license {}.", license);
}

std::string unlisted_licenses_text(std::string_view failure) {
  return fmt::format("The target org's licenses could not be listed: {}", failure);
}

std::expected<ContainerLicenses, merging::PermissionTransferError>
build_container_license_map(const std::vector<PermissionContainer>& containers,
                            const PermissionDocumentTexts* source_documents,
                            const PermissionLicenseSource* license_source,
                            const concurrency::CancellationProbe& probe) {
  // A container whose licence name is present is stored under its trimmed name, unless the name is
  // blank, in which case it gets no entry and is not looked up. Containers with no licence name
  // are set aside for lookup.
  ContainerLicenses licenses;
  std::vector<documents::PermissionComponentKey> set_aside;
  for (const PermissionContainer& container : containers) {
    if (container.license_name) {
      const std::string_view trimmed = text::trim_white_space(*container.license_name);
      if (!trimmed.empty()) {
        licenses.insert_or_assign({container.kind, container.api_name}, std::string{trimmed});
      }
    } else {
      set_aside.push_back({container.kind, container.api_name});
    }
  }
  if (set_aside.empty()) {
    return licenses;
  }
  // Source documents take precedence over the licence source. When neither is given, set-aside
  // containers get no entry. A document without a licence also adds no entry.
  if (source_documents != nullptr) {
    for (const documents::PermissionComponentKey& pending : set_aside) {
      const documents::PermissionComponentKey key =
          documents::new_permission_component_key(pending.kind, pending.full_name);
      if (const auto found = source_documents->find(key); found != source_documents->end()) {
        if (std::optional<std::string> license =
                documents::read_permission_license(found->second)) {
          licenses.insert_or_assign(key, std::move(*license));
        }
      }
    }
  } else if (license_source != nullptr) {
    auto found = license_source->source_container_licenses(set_aside, probe);
    if (!found) {
      // A failure of the licence source aborts the map, as a cancellation when the failure has no
      // message.
      return std::unexpected(from_lookup(found.error()));
    }
    for (auto& [key, license] : *found) {
      licenses.insert_or_assign(key, std::move(license));
    }
  }
  return licenses;
}

std::expected<std::vector<PermissionContainerChoice>, merging::PermissionTransferError>
plan_permission_transfer(const std::vector<PermissionContainer>& source,
                         const std::vector<PermissionContainer>& target,
                         const PermissionLicenseSource* license_source,
                         const concurrency::CancellationProbe& probe) {
  // Cancellation is checked first. Both lists must then pass validation before any matching or
  // licence lookup runs.
  if (probe.is_cancelled()) {
    return std::unexpected(merging::PermissionTransferError::cancelled());
  }
  for (const auto* list : {&source, &target}) {
    if (auto valid = permission_sync::validate_container_list(*list); !valid) {
      return std::unexpected(merging::PermissionTransferError::message(valid.error()));
    }
  }
  const permission_sync::ContainerMatch match =
      permission_sync::match_permission_containers(source, target);
  // Licences are looked up only for the creatable containers, through the licence source and never
  // from documents.
  auto licenses = build_container_license_map(match.creatable, nullptr, license_source, probe);
  if (!licenses) {
    return std::unexpected(licenses.error());
  }
  // Listed names, or the listing's failure; neither when nothing needs a licence.
  std::optional<std::expected<std::set<std::string>, std::string>> target_licenses;
  // The target's licence names are listed only when some creatable container needs a licence. A
  // cancelled listing aborts the whole plan, while a listing failure with a message is kept so
  // that it can block choices.
  if (license_source != nullptr && !licenses->empty()) {
    auto listed = license_source->target_license_names(probe);
    if (listed) {
      target_licenses = std::move(*listed);
    } else if (!listed.error().message) {
      return std::unexpected(merging::PermissionTransferError::cancelled());
    } else {
      target_licenses = std::unexpected(*listed.error().message);
    }
  }

  std::vector<PermissionContainerChoice> choices;
  for (const permission_sync::MatchedContainerPair& pair : match.pairs) {
    choices.push_back(choice_of(pair.container, ContainerPresence::EXISTING));
  }
  for (const PermissionContainer& container : match.creatable) {
    PermissionContainerChoice choice = choice_of(container, ContainerPresence::NEW);
    const auto license = licenses->find({container.kind, container.api_name});
    // A creatable container that needs a licence is blocked when the listing failed or its licence
    // name is not in the listed set, an exact string match. Containers needing no licence stay
    // selectable.
    if (license != licenses->end() && target_licenses) {
      if (!target_licenses->has_value()) {
        block(choice, unlisted_licenses_text(target_licenses->error()));
      } else if (!(*target_licenses)->contains(license->second)) {
        block(choice, missing_license_text(license->second));
      }
    }
    choices.push_back(std::move(choice));
  }
  for (const permission_sync::ContainerOutcome& outcome : match.outcomes) {
    // Profiles missing from the target are shown as new but blocked, since profiles are not
    // created. Every other outcome is left out of the choices.
    if (outcome.container.kind == PermissionContainerKind::Profile &&
        outcome.message == permission_sync::kProfileNotFound) {
      PermissionContainerChoice choice = choice_of(outcome.container, ContainerPresence::NEW);
      block(choice, std::string{kProfilesNotCreated});
      choices.push_back(std::move(choice));
    }
  }
  // The sort is stable, ordered by API name and kind through compare_container_entries.
  std::ranges::stable_sort(
      choices, [](const PermissionContainerChoice& a, const PermissionContainerChoice& b) {
        return domain::compare_container_entries(a.api_name, a.kind, b.api_name, b.kind);
      });
  return choices;
}

std::vector<PermissionContainer>
containers_from_documents(const PermissionDocumentTexts& documents) {
  std::vector<PermissionContainer> containers;
  containers.reserve(documents.size());
  for (const auto& [key, text] : documents) {
    PermissionContainer container;
    // Every document becomes a retrievable container with id "git:<kind name>:<full name>" and its
    // full name as both API name and label.
    container.id =
        fmt::format("git:{}:{}", documents::permission_kind_name(key.kind), key.full_name);
    container.api_name = key.full_name;
    container.label = key.full_name;
    // The text before the first "__" becomes the namespace prefix, so "acme__Sales" gets "acme"
    // and "Sales" gets no prefix.
    if (const std::size_t separator = key.full_name.find("__"); separator != std::string::npos) {
      container.namespace_prefix = key.full_name.substr(0, separator);
    }
    container.kind = key.kind;
    container.retrievable = true;
    containers.push_back(std::move(container));
  }
  return containers;
}

} // namespace quillmark::permission_sync
