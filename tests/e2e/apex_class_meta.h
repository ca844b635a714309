// The companion file of a plain Apex class, as the roads that deploy classes write it.
#pragma once

#include <string_view>

namespace quillmark::e2e {

inline constexpr std::string_view kApexClassMeta =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<ApexClass xmlns="http://soap.sforce.com/2006/04/metadata">
    <apiVersion>61.0</apiVersion>
    <status>Active</status>
</ApexClass>
)";

} // namespace quillmark::e2e
