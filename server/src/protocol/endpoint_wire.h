// The JSON forms of an authorized org and of a comparison endpoint (org or git branch).
#pragma once

#include "domain/authorized_org.h"
#include "domain/endpoint.h"
#include "json/json.h"

namespace quillmark::protocol {

// "alias", "username", "orgId"; the org's other fields stay on the server.
json::Json serialize_authorized_org(const domain::AuthorizedOrg& org);

// An org as its authorized-org object with "kind": "org" last; a git branch with "kind": "git"
// first, then "path" and "branch". The branch's "remote" is present only for a remote branch.
json::Json serialize_endpoint(const domain::Endpoint& endpoint);

} // namespace quillmark::protocol
