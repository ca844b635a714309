// The engine operations the workflow drives, each returning its result or a WorkflowError.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/selection_map.h"
#include "app/workflow_error.h"
#include "cli/catalogs/listed_component.h"
#include "concurrency/cancellation_probe.h"
#include "domain/authorized_org.h"
#include "domain/endpoint.h"
#include "metadata_types/metadata_type.h"

namespace quillmark::app {

class ComparisonSession;

// Whether records can be matched between two orgs by the keys they already have.
enum class ExternalKeyVerdict : std::uint8_t { Ready, NeedsPreparation };

// What a comparison request asks beside its endpoints and selection; passed on unchanged.
struct CompareOptions {
  // Layouts compared element by element rather than as whole documents.
  bool layout_elements = false;
  bool allow_best_effort_on_production = false;
  bool retry_unexpected_errors_alone = false;

  friend bool operator==(const CompareOptions&, const CompareOptions&) = default;
};

// Shared and immutable; its operations run on several threads at once. Long operations take
// the caller's probe last and fail with the cancelled error once it fires.
class AppFacade {
 public:
  virtual ~AppFacade() = default;

  virtual std::expected<std::vector<domain::AuthorizedOrg>, WorkflowError>
  list_orgs(const concurrency::CancellationProbe& probe) const = 0;

  virtual std::expected<std::vector<cli::catalogs::ListedComponent>, WorkflowError>
  list_type_components(const domain::Endpoint& source, metadata_types::MetadataType type,
                       const concurrency::CancellationProbe& probe) const = 0;

  // Asked before every external-key check; the check is skipped when it answers false.
  virtual bool noop_hook() const = 0;

  virtual std::expected<ExternalKeyVerdict, WorkflowError>
  inspect_external_keys(std::string_view source_alias, std::string_view target_alias,
                        const concurrency::CancellationProbe& probe) const = 0;

  // An org endpoint passes at once.
  virtual std::expected<void, WorkflowError>
  validate_git_target(const domain::Endpoint& target) const = 0;

  // Whether the folder holds a usable git repository; a failure counts as no.
  virtual bool resolve_git_repo(const std::filesystem::path& folder) const = 0;

  // Secrets redacted, at most 65,536 Unicode scalar values; never fails.
  virtual std::string sanitize_display_message(std::string_view text) const = 0;

  // The whole compare run; nothing of a failed run is left on disk.
  virtual std::expected<std::shared_ptr<ComparisonSession>, WorkflowError>
  run_comparison(const domain::Endpoint& source, const domain::Endpoint& target,
                 const SelectionMap& selection, CompareOptions options,
                 const concurrency::CancellationProbe& probe) const = 0;
};

} // namespace quillmark::app
