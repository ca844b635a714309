// The attribute names of one tag seen so far, for the duplicate check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quillmark::xml {

// A few names are compared one by one; past that they are found by hash, so that a tag with
// thousands of attributes (a root declaring every prefix of a project) costs linear time, not
// quadratic. The names are borrowed from the document text.
class SeenNames {
 public:
  // Adds `name` and returns true, or returns false when it was already there.
  bool insert(std::string_view name);

  // The names compared so far: a measure of the work, which grows with the number of names
  // added, not with its square.
  std::size_t comparisons() const { return comparisons_; }

 private:
  bool contains(std::string_view name);
  void rebuild_table();
  // Puts names_[name_index] into the first empty slot of its probe sequence.
  void place(std::size_t name_index);

  std::vector<std::string_view> names_;
  // Open addressing over `names_`: each slot holds an index plus one, 0 when empty. Empty while
  // there are few names.
  std::vector<std::uint32_t> slots_;
  std::size_t comparisons_ = 0;
};

} // namespace quillmark::xml
