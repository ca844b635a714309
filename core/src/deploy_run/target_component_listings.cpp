// Each listing runs once for all documents together: the target is asked only for what some
// document refers to.
#include "deploy_run/target_component_listings.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "comparison/permission_message_recognizers.h"

namespace quillmark::deploy_run {
namespace {

using documents::PermissionReferenceKind;

// The kinds the target lists by Metadata API type; fields, objects, custom metadata types and
// custom settings come from the object field listing instead.
constexpr std::array<PermissionReferenceKind, 8> kListedKinds{
    PermissionReferenceKind::ApexClass,
    PermissionReferenceKind::ApexPage,
    PermissionReferenceKind::Tab,
    PermissionReferenceKind::RecordType,
    PermissionReferenceKind::Layout,
    PermissionReferenceKind::Application,
    PermissionReferenceKind::CustomPermission,
    PermissionReferenceKind::Flow,
};

// A kind that is present but has an empty name set counts as not referenced, so it never triggers
// a listing.
bool references_kind(const documents::PermissionReferencesByKind& references,
                     PermissionReferenceKind kind) {
  const auto names = references.find(kind);
  return names != references.end() && !names->second.empty();
}

// Uses only the error's first message, or an empty view when there is none, and turns it into
// display text with display_message.
std::string listing_reason(const app_ports::AppPorts& ports,
                           const app_ports::WorkflowError& error) {
  return display_message(ports,
                         error.messages.empty() ? std::string_view() : error.messages.front());
}

} // namespace

// Example: fields {Account.Name, Foo} and custom setting {Conf__c} give {Account, Conf__c}. A
// field without a dot adds no object, and the set drops duplicates.
std::set<std::string>
object_names_of_fields(const documents::PermissionReferencesByKind& references) {
  std::set<std::string> objects;
  if (const auto fields = references.find(PermissionReferenceKind::Field);
      fields != references.end()) {
    for (const std::string& field : fields->second) {
      if (const std::size_t dot = field.find('.'); dot != std::string::npos) {
        objects.insert(field.substr(0, dot));
      }
    }
  }
  for (const PermissionReferenceKind kind :
       {PermissionReferenceKind::Object, PermissionReferenceKind::CustomMetadataType,
        PermissionReferenceKind::CustomSetting}) {
    if (const auto names = references.find(kind); names != references.end()) {
      objects.insert(names->second.begin(), names->second.end());
    }
  }
  return objects;
}

// Returns nullopt for any kind outside kListedKinds, such as Field or Object, because the object
// field listing covers those.
std::optional<std::string_view> listed_type_name(PermissionReferenceKind kind) {
  if (std::find(kListedKinds.begin(), kListedKinds.end(), kind) == kListedKinds.end()) {
    return std::nullopt;
  }
  return comparison::reference_type_name(kind);
}

// The outer loop runs over kListedKinds, so the result keeps that order and holds each kind at
// most once. The inner break stops at the first document that names the kind.
std::vector<PermissionReferenceKind> referenced_listed_kinds(const DocumentReferences& references) {
  std::vector<PermissionReferenceKind> kinds;
  for (const PermissionReferenceKind kind : kListedKinds) {
    for (const auto& [document, by_kind] : references) {
      if (references_kind(by_kind, kind)) {
        kinds.push_back(kind);
        break;
      }
    }
  }
  return kinds;
}

std::expected<TargetComponentListings, app_ports::WorkflowError>
list_target_object_fields(const app_ports::AppPorts& ports,
                          const comparison::ComparisonSession& session,
                          std::string_view target_alias, const DocumentReferences& references,
                          const concurrency::CancellationProbe& probe) {
  // Objects from every document are merged into one set, so the target is asked about each object
  // only once.
  TargetComponentListings listings;
  std::set<std::string> objects;
  for (const auto& [document, by_kind] : references) {
    objects.merge(object_names_of_fields(by_kind));
  }
  if (!objects.empty()) {
    // This listing is keyed by the target username, while the per-type listings below use the
    // target alias.
    auto fields = ports.object_field_lister(session.contents().target_username, objects, probe);
    if (fields) {
      listings.object_fields = std::move(*fields);
    } else if (fields.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(fields.error()));
    } else {
      const std::string message =
          fmt::format("The target org's object fields could not be listed: {}",
                      listing_reason(ports, fields.error()));
      // Only documents that themselves name a field, object, custom metadata type or custom
      // setting receive this failure.
      for (const auto& [document, by_kind] : references) {
        if (!object_names_of_fields(by_kind).empty()) {
          listings.failures.insert_or_assign(document, message);
        }
      }
    }
  }
  for (const PermissionReferenceKind kind : referenced_listed_kinds(references)) {
    // Checked before every per-kind listing, so a cancellation between listings stops the loop.
    if (auto cancelled = app_ports::check_cancelled(probe)) {
      return std::unexpected(std::move(*cancelled));
    }
    // The dereference holds because referenced_listed_kinds yields only kinds from kListedKinds.
    const std::string_view type_name = *listed_type_name(kind);
    auto listed = ports.metadata_lister(target_alias, type_name, probe);
    if (listed) {
      // operator[] creates the kind's set only on success, so a failed kind has no entry in
      // component_names.
      std::set<std::string>& names = listings.component_names[kind];
      for (cli::catalogs::ListedComponent& component : *listed) {
        names.insert(std::move(component.api_name));
      }
      continue;
    }
    if (listed.error().kind == app_ports::WorkflowErrorKind::Cancelled) {
      return std::unexpected(std::move(listed.error()));
    }
    const std::string message =
        fmt::format("The target org's {} components could not be listed: {}", type_name,
                    listing_reason(ports, listed.error()));
    for (const auto& [document, by_kind] : references) {
      if (references_kind(by_kind, kind)) {
        // insert_or_assign lets a later failed listing overwrite an earlier message, so a document
        // keeps the message of the last failure that applied to it.
        listings.failures.insert_or_assign(document, message);
      }
    }
  }
  return listings;
}

} // namespace quillmark::deploy_run
