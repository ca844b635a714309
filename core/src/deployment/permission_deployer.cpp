// The deployment order of permission components.
#include "deployment/permission_deployer.h"

namespace quillmark::deployment {

bool permission_component_less(const PermissionMetadataComponent& a,
                               const PermissionMetadataComponent& b) {
  return a.key < b.key;
}

} // namespace quillmark::deployment
