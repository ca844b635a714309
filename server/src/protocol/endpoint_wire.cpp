// The JSON forms of an authorized org and of a comparison endpoint (org or git branch).
#include "protocol/endpoint_wire.h"

#include <nlohmann/json.hpp>

#include "protocol/optional_text_wire.h"
#include "text/utf8.h"

namespace quillmark::protocol {
namespace {

json::Json serialize_branch(const domain::GitBranch& branch) {
  json::Json object = json::Json::object();
  object["name"] = branch.name;
  object["kind"] = branch.remote ? "remote" : "local";
  object["isCurrent"] = branch.is_current;
  object["created"] = branch.create;
  object["base"] = serialize_optional_text(branch.base);
  // The one member that is left out rather than written as null: the client tells local from
  // remote branches by "kind" and reads "remote" only for the latter.
  if (branch.remote) {
    object["remote"] = *branch.remote;
  }
  return object;
}

json::Json serialize_git_endpoint(const domain::GitEndpoint& endpoint) {
  json::Json object = json::Json::object();
  object["kind"] = "git";
  // A folder name may hold any bytes; the client still has to be shown the repository.
  object["path"] = text::decode_utf8_lossy(endpoint.path);
  object["branch"] = serialize_branch(endpoint.branch);
  return object;
}

json::Json serialize_org_endpoint(const domain::AuthorizedOrg& org) {
  json::Json object = serialize_authorized_org(org);
  object["kind"] = "org";
  return object;
}

} // namespace

json::Json serialize_authorized_org(const domain::AuthorizedOrg& org) {
  json::Json object = json::Json::object();
  object["alias"] = org.alias;
  object["username"] = org.username;
  object["orgId"] = org.org_id;
  return object;
}

json::Json serialize_endpoint(const domain::Endpoint& endpoint) {
  if (const auto* org = std::get_if<domain::AuthorizedOrg>(&endpoint)) {
    return serialize_org_endpoint(*org);
  }
  return serialize_git_endpoint(std::get<domain::GitEndpoint>(endpoint));
}

} // namespace quillmark::protocol
