// Small builders shared by the comparison session tests: a settable probe, rows and keys.
#pragma once

#include <ostream>
#include <string>

#include "concurrency/cancellation_probe.h"
#include "domain/comparison_row.h"
#include "metadata_types/component_key.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::comparison::testing {

struct SettableProbe : concurrency::CancellationProbe {
  bool cancelled = false;
  bool is_cancelled() const override { return cancelled; }
};

inline metadata_types::MetadataType generic_type(std::string_view name) {
  return *metadata_types::metadata_type_from_name(name);
}

inline metadata_types::ComponentKey key(metadata_types::MetadataType type, std::string name) {
  return {type, std::move(name)};
}

// A deployable row that changes the target, with the source document's text.
inline domain::ComparisonRow row(metadata_types::MetadataType type, std::string name,
                                 domain::ChangeKind change = domain::ChangeKind::UPDATE,
                                 std::string metadata = {}) {
  return domain::ComparisonRow{
      .snapshot = {.key = {type, std::move(name)}, .metadata = std::move(metadata)},
      .deployable = true,
      .change = change,
  };
}

} // namespace quillmark::comparison::testing

namespace quillmark::metadata_types {

inline void PrintTo(const ComponentKey& key, std::ostream* out) {
  *out << metadata_type_name(key.type) << ":" << key.name;
}

} // namespace quillmark::metadata_types
