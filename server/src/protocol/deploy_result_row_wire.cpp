// The rows of a deployment's results on the wire: one per deployed component and one per
// permission grant the transfer touched.
#include "protocol/deploy_result_row_wire.h"

#include <nlohmann/json.hpp>

#include "deploy_run/deploy_summary.h"
#include "documents/permission_models.h"
#include "domain/permission_grant.h"
#include "metadata_types/type_catalogue.h"
#include "protocol/change_kind_wire.h"

namespace quillmark::protocol {

// The operation uses the same change names as a comparison row's "change", so the client can match
// results against the review.
json::Json serialize_deploy_result_row(const packaging::DeployOutcomeRow& row) {
  json::Json object = json::Json::object();
  object["metadataType"] = metadata_types::metadata_type_name(row.type);
  object["name"] = row.name;
  object["operation"] = change_kind_wire_name(row.change);
  // The status word comes from deploy_outcome_status_name, and the message is copied as it is.
  object["status"] = deploy_run::deploy_outcome_status_name(row.status);
  object["message"] = row.message;
  return object;
}

// "permission" and "name" are both derived from the row's subject: the first is the name of the
// subject's kind, the second is the formatted subject.
json::Json serialize_permission_transfer_row(const domain::PermissionTransferRow& row) {
  json::Json object = json::Json::object();
  object["kind"] = deploy_run::permission_container_kind_word(row.kind);
  object["container"] = row.container;
  object["containerLabel"] = row.container_label;
  object["permission"] =
      documents::permission_subject_kind_name(documents::permission_subject_kind(row.subject));
  object["name"] = documents::format_permission_subject(row.subject);
  // The grant is written as the labels that permission_grant_labels produces, not as raw flags.
  object["grant"] = domain::permission_grant_labels(row.grant);
  object["status"] = domain::permission_transfer_status_name(row.status);
  object["message"] = row.message;
  return object;
}

} // namespace quillmark::protocol
