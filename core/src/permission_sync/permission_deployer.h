// The permission deployer port: one batch of permission set and profile documents deployed to
// a target org, and the four forms of the answer.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "concurrency/cancellation_probe.h"
#include "documents/permission_models.h"
#include "packaging/permission_batch.h"

namespace quillmark::permission_sync {

// One changed or new document and the container it belongs to.
struct PermissionMetadataComponent {
  documents::PermissionComponentKey key;
  std::string text;

  friend bool operator==(const PermissionMetadataComponent&,
                         const PermissionMetadataComponent&) = default;
};

// One component the target refused, as the deploy answer names it.
struct DeployComponentFailure {
  std::string component_type;
  std::string full_name;
  std::string message;

  friend bool operator==(const DeployComponentFailure&, const DeployComponentFailure&) = default;
};

struct PermissionBatchOutcome {
  // Every component of the batch was deployed.
  // No member initialisers: they would keep the variant from being default-constructed
  // inside its still incomplete enclosing record. Value-initialised, the flag is false.
  struct Succeeded {
    std::string text;
    bool flag;
  };
  // The target refused one or more components; the others may be fine on their own.
  struct ComponentFailures {
    std::vector<DeployComponentFailure> failures;
    std::string message;
  };
  // Fatal: the deployment as a whole was refused.
  struct Rejected {
    std::string message;
    std::vector<DeployComponentFailure> failures;
  };
  // Fatal: nothing could be deployed (cancelled, packaging, CLI failure, time-out).
  struct Failed {
    std::string message;
  };

  std::variant<Succeeded, ComponentFailures, Rejected, Failed> value;
};

// Kind (permission sets first), then full name byte-wise: the order of permission deployment.
bool permission_component_less(const PermissionMetadataComponent& a,
                               const PermissionMetadataComponent& b);

// Deploys one batch; every problem is a `Failed` answer, never an exception.
class PermissionBatchDeployer {
 public:
  virtual ~PermissionBatchDeployer() = default;
  virtual PermissionBatchOutcome
  deploy_permission_batch(const std::vector<PermissionMetadataComponent>& batch,
                          std::string_view target_alias,
                          const concurrency::CancellationProbe& probe) const = 0;
};

} // namespace quillmark::permission_sync
