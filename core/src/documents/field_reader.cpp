// Reads the custom field files of a source tree into field records.
#include "documents/field_reader.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "documents/local_source_listing.h"

namespace quillmark::documents {
namespace {

// Only files whose name ends with this suffix are read, and the rest of the name becomes the field
// name: "Amount__c.field-meta.xml" gives "Amount__c". Names holding "__" are kept.
constexpr std::string_view kFieldSuffix = ".field-meta.xml";
constexpr std::string_view kCouldNotReadField = "Could not read custom field metadata";

// The only children of the CustomField root whose text is collected. read_field turns these into
// the record, and any other child is left uncollected.
constexpr std::array<std::string_view, 9> kFieldElements = {
    "type",      "formula", "defaultValue", "referenceTo", "length",
    "precision", "scale",   "label",        "required"};
// Read only by read_field_tracking_flags, so these never reach the field record and cannot fail a
// listing.
constexpr std::array<std::string_view, 2> kTrackingElements = {"trackHistory", "trackFeedHistory"};

using Failure = std::unexpected<MetadataDocumentError>;

// An absent element gives nullopt, while one that is present but empty gives "". The callers treat
// the two differently: absent is no value, but empty fails to parse.
std::optional<std::string> value_of(const MetadataValues& values, std::string_view name) {
  if (auto found = values.find(std::string(name)); found != values.end()) {
    return found->second;
  }
  return std::nullopt;
}

// Why a text is not a signed 32-bit decimal: an optional sign, then digits only.
std::expected<std::int32_t, std::string_view> parse_int32(std::string_view text) {
  if (text.empty()) {
    return std::unexpected("cannot parse integer from empty string");
  }
  // The sign is noted before it is stripped, and '+' is accepted and dropped: "+12" gives 12, "-0"
  // gives 0.
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') {
    text.remove_prefix(1);
  }
  // Anything but ASCII digits fails, including a lone sign left empty by the strip, so "12.5",
  // "1e3" and "-" all give "invalid digit found in string".
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected("invalid digit found in string");
  }
  // Digits only from here, so the one failure left is the range.
  std::int64_t magnitude = 0;
  // The loop stops once the magnitude passes 2^31. A digit string of any length therefore cannot
  // overflow the 64-bit sum, and the stopped value is already out of range for either sign.
  for (char digit : text) {
    magnitude = magnitude * 10 + (digit - '0');
    if (magnitude > std::int64_t{INT32_MAX} + 1) {
      break;
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // The negative side reaches one further. "-2147483648" gives magnitude INT32_MAX + 1, which does
  // not stop the loop, and becomes INT32_MIN, which is accepted. "2147483648" is "number too
  // large".
  if (value > INT32_MAX) {
    return std::unexpected("number too large to fit in target type");
  }
  if (value < INT32_MIN) {
    return std::unexpected("number too small to fit in target type");
  }
  return static_cast<std::int32_t>(value);
}

// A missing element is an empty optional, not an error. A present one must parse, or the result is
// Invalid: <scale>x</scale> gives "invalid scale: invalid digit found in string".
std::expected<std::optional<std::int32_t>, MetadataDocumentError>
integer_of(const MetadataValues& values, std::string_view name, const std::filesystem::path& path) {
  const std::optional<std::string> text = value_of(values, name);
  if (!text) {
    return std::nullopt;
  }
  auto number = parse_int32(*text);
  if (!number) {
    return Failure(
        MetadataDocumentError::invalid(path, fmt::format("invalid {}: {}", name, number.error())));
  }
  return *number;
}

// Only the exact texts "true" and "false" are accepted, and an absent element means false. "True",
// "1" or an empty element give Invalid "invalid required flag: ...".
std::expected<bool, MetadataDocumentError> required_of(const MetadataValues& values,
                                                       const std::filesystem::path& path) {
  const std::optional<std::string> text = value_of(values, "required");
  if (!text || *text == "false") {
    return false;
  }
  if (*text == "true") {
    return true;
  }
  return Failure(
      MetadataDocumentError::invalid(path, fmt::format("invalid required flag: {}", *text)));
}

std::expected<domain::CustomFieldRecord, MetadataDocumentError>
read_field(const LocalDirectory& folder, ListedEntry field, std::string object_name) {
  auto text = read_source_file(folder, field.entry, kCouldNotReadField);
  if (!text) {
    return Failure(std::move(text.error()));
  }
  // This is a reference into field.entry, which this function owns by value. Moving field.name
  // below leaves entry, and so this path, intact.
  const std::filesystem::path& path = field.entry.path;
  auto values = read_custom_field_document(*text, path, kFieldElements);
  if (!values) {
    return Failure(std::move(values.error()));
  }
  domain::CustomFieldRecord record;
  record.key = {std::move(object_name), std::move(field.name)};
  record.path = path;
  record.field_type = value_of(*values, "type");
  record.formula = value_of(*values, "formula");
  record.default_value = value_of(*values, "defaultValue");
  record.reference_to = value_of(*values, "referenceTo");
  // In this order, so that the first bad element is the one reported.
  for (auto [name, slot] :
       {std::pair{"length", &record.length}, std::pair{"precision", &record.precision},
        std::pair{"scale", &record.scale}}) {
    auto number = integer_of(*values, name, path);
    if (!number) {
      return Failure(std::move(number.error()));
    }
    *slot = *number;
  }
  record.label = value_of(*values, "label");
  auto required = required_of(*values, path);
  if (!required) {
    return Failure(std::move(required.error()));
  }
  record.required = *required;
  // The record keeps the document exactly as read, not the normalised values.
  record.metadata = std::move(*text);
  return record;
}

std::optional<std::string> any_name(std::string_view name) {
  return std::string(name);
}

} // namespace

std::expected<std::vector<domain::CustomFieldRecord>, MetadataDocumentError>
list_local_custom_fields(const std::filesystem::path& source_directory) {
  auto objects_folder = LocalDirectory::open(source_directory / "objects", kMetadataListing.list);
  if (!objects_folder) {
    return Failure(std::move(objects_folder.error()));
  }
  // An empty optional means there is no objects folder, so the result is an empty list. Only an
  // error value ends the call.
  if (!*objects_folder) {
    return {};
  }
  auto objects = list_entries(**objects_folder, kMetadataListing, EntryKind::Directory, any_name);
  if (!objects) {
    return Failure(std::move(objects.error()));
  }
  std::vector<domain::CustomFieldRecord> records;
  for (ListedEntry& object : *objects) {
    // The subfolder is opened through the parent handle by the entry's raw name, while the record
    // key uses the listed name.
    auto object_folder =
        (*objects_folder)->open_subdirectory(object.entry.raw_name, kMetadataListing.list);
    if (!object_folder) {
      return Failure(std::move(object_folder.error()));
    }
    // An empty result skips this object rather than failing the whole listing.
    if (!*object_folder) {
      continue;
    }
    auto fields_folder = (*object_folder)->open_subdirectory("fields", kMetadataListing.list);
    if (!fields_folder) {
      return Failure(std::move(fields_folder.error()));
    }
    if (!*fields_folder) {
      continue;
    }
    auto fields = list_entries(**fields_folder, kMetadataListing, EntryKind::RegularFile,
                               [](std::string_view name) -> std::optional<std::string> {
                                 if (!name.ends_with(kFieldSuffix)) {
                                   return std::nullopt;
                                 }
                                 name.remove_suffix(kFieldSuffix.size());
                                 return std::string(name);
                               });
    if (!fields) {
      return Failure(std::move(fields.error()));
    }
    for (ListedEntry& field : *fields) {
      // object.name is copied, not moved, because every field of the same object needs it for its
      // key.
      auto record = read_field(**fields_folder, std::move(field), object.name);
      if (!record) {
        return Failure(std::move(record.error()));
      }
      records.push_back(std::move(*record));
    }
  }
  return records;
}

FieldTrackingFlags read_field_tracking_flags(std::string_view text,
                                             const std::filesystem::path& path) {
  // Any failure to read the document is swallowed, and both flags fall back to false. A missing
  // element compares unequal to "true", so it also reads false.
  auto values = read_custom_field_document(text, path, kTrackingElements);
  if (!values) {
    return {};
  }
  return {.track_history = value_of(*values, "trackHistory") == "true",
          .track_feed_history = value_of(*values, "trackFeedHistory") == "true"};
}

} // namespace quillmark::documents
