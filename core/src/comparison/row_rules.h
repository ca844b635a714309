// The rules that decide, over the whole row list of a comparison, which rows can really be
// deployed and say why the others cannot. Each changes rows in place and never adds, removes or
// reorders rows; a later rule sees what the earlier ones changed. The compare run applies them
// in the order declared here.
#pragma once

#include <span>
#include <string_view>

#include "domain/comparison_row.h"

namespace quillmark::comparison {

inline constexpr std::string_view kOnlyCustomMetadataTypes =
    "Only custom metadata types can be deployed.";
inline constexpr std::string_view kOnlyPlatformEvents = "Only platform events can be deployed.";
inline constexpr std::string_view kStandardProfileNeverCreated =
    "A standard profile is never created in the target.";
inline constexpr std::string_view kPackagedObjectNotInstalled =
    "The package this object belongs to is not installed in the target org, and its object row "
    "cannot be selected because packaged objects are never created.";
inline constexpr std::string_view kNoSafeMetadataFilePath =
    "This component cannot be deployed: no safe metadata file path can be derived for its name "
    "on this operating system.";

// A standard object becomes a row whose access alone can be synchronised; a custom metadata
// type or platform event without its custom suffix (exact bytes) is blocked.
void custom_suffix_rules(std::span<domain::ComparisonRow> rows);

// A new profile is created only when its document says it is custom.
void standard_profile_rule(std::span<domain::ComparisonRow> rows);

// A field blocked because the target lacks its object is unblocked when a deployable new
// object row of that name is in the list, and otherwise, for an object of a managed package,
// told that the package is missing.
void packaged_object_rule(std::span<domain::ComparisonRow> rows);

// Blocks every deployable row whose metadata files cannot be written safely here. With
// `layout_element_mode`, a layout element row is checked by its layout's file.
void metadata_file_path_rule(std::span<domain::ComparisonRow> rows, bool layout_element_mode);

} // namespace quillmark::comparison
