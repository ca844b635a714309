// Checking a component list read from a file (a package.xml or a session file) against what the
// source really holds, before it becomes the comparison selection.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app_facade.h"
#include "app_ports/workflow_error.h"
#include "domain/endpoint.h"
#include "domain/selection_map.h"
#include "workflow/selection_rules.h"

namespace quillmark::workflow {

using ListingCache = std::map<ListingKey, std::vector<cli::catalogs::ListedComponent>>;

struct AppliedManifest {
  // The warnings passed in, then one per requested name the source lacks.
  std::vector<std::string> warnings;
  // Holds no empty set; the CustomObject entry derives from the CustomField entry.
  domain::SelectionMap selection;
  // The listings this call loaded, for the workflow's cache.
  ListingCache loaded;
};

// Lists each listing key the cache lacks once, in type order; a failed listing (also a
// cancelled one) is returned unchanged and nothing else is kept. Names match listed names byte
// for byte. Neither `requested` nor `whole_types` may hold a record type.
std::expected<AppliedManifest, app_ports::WorkflowError>
apply_manifest_selection(const app::AppFacade& app, domain::SelectionMap requested,
                         const std::set<metadata_types::MetadataType>& whole_types,
                         std::vector<std::string> warnings, const ListingCache& cache,
                         const domain::Endpoint& source,
                         const concurrency::CancellationProbe& probe);

// The number of component names over every type.
std::uint64_t count_selected_names(const domain::SelectionMap& selection);

} // namespace quillmark::workflow
