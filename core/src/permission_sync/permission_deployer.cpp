// The deployment order of permission components.
#include "permission_sync/permission_deployer.h"

namespace quillmark::permission_sync {

bool permission_component_less(const PermissionMetadataComponent& a,
                               const PermissionMetadataComponent& b) {
  return a.key < b.key;
}

} // namespace quillmark::permission_sync
