// What an API name's form tells: a standard component, a local custom one of the org, or a
// custom one of a managed package (a namespace prefix before a double underscore).
#pragma once

#include <optional>
#include <string_view>

#include "metadata_types/name_rules.h"

namespace quillmark::documents {

// "ns__Invoice__c", "ns__Setting__mdt", "ns__Alert__e": a managed custom object or field,
// custom metadata type or platform event. One compiled pattern serves every caller.
using metadata_types::is_namespaced_custom_name;

// False only for a local custom name (ending in "__c", "__mdt" or "__e" without a namespace
// prefix); standard names and managed names answer true. Suffixes are case-sensitive.
bool is_standard_api_name(std::string_view name);

// True only for a local custom object or field name: "__c" without a namespace prefix.
bool is_local_custom_object_name(std::optional<std::string_view> name);

} // namespace quillmark::documents
