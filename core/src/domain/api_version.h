// The shape of a Salesforce API version ("65" or "65.0"), shared by manifests and deployments.
#pragma once

#include "regex/re2.h"

namespace quillmark::domain {

// "^[0-9]+(?:\.[0-9]+)?$", compiled on first use and shared for the life of the process.
const RE2& api_version_pattern();

} // namespace quillmark::domain
