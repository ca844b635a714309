// A name set that scans while small and hashes once it grows.
#include "xml/seen_names.h"

#include <bit>
#include <functional>

namespace quillmark::xml {
namespace {

// Below this many names a scan beats hashing every name of every tag.
constexpr std::size_t kScannedNames = 8;

} // namespace

bool SeenNames::insert(std::string_view name) {
  if (contains(name)) {
    return false;
  }
  names_.push_back(name);
  if (names_.size() > kScannedNames) {
    // Kept at most half full, so that a probe sequence ends soon at an empty slot.
    if (names_.size() * 2 > slots_.size()) {
      rebuild_table();
    } else {
      place(names_.size() - 1);
    }
  }
  return true;
}

bool SeenNames::contains(std::string_view name) {
  if (slots_.empty()) {
    for (const std::string_view seen : names_) {
      ++comparisons_;
      if (seen == name) {
        return true;
      }
    }
    return false;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t index = std::hash<std::string_view>{}(name)&mask; slots_[index] != 0;
       index = (index + 1) & mask) {
    ++comparisons_;
    if (names_[slots_[index] - 1] == name) {
      return true;
    }
  }
  return false;
}

void SeenNames::rebuild_table() {
  slots_.assign(std::bit_ceil(names_.size() * 4), 0);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    place(i);
  }
}

void SeenNames::place(std::size_t name_index) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t index = std::hash<std::string_view>{}(names_[name_index]) & mask;
  while (slots_[index] != 0) {
    index = (index + 1) & mask;
  }
  slots_[index] = static_cast<std::uint32_t>(name_index + 1);
}

} // namespace quillmark::xml
