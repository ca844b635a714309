// Deploy keys and the deployment order of permission components.
#include "deployment/permission_deployer.h"

namespace quillmark::deployment {

PermissionDeployKey permission_container_deploy_key(const metadata::PermissionComponentKey& key) {
  return {std::string{metadata::permission_kind_name(key.kind)}, key.full_name};
}

bool permission_component_less(const PermissionMetadataComponent& a,
                               const PermissionMetadataComponent& b) {
  return a.key < b.key;
}

} // namespace quillmark::deployment
