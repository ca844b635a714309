// The bounds of what a request keeps of a branch's listings. A tree may name one subtree many
// times: a dozen objects of a few hundred kilobytes list as millions of paths, and nothing but a
// bound on the walk stops it from filling memory. Both roads to a branch's listing (the tree walk
// and git's own listing) count every path as they read it.
#pragma once

#include <cstddef>
#include <expected>

#include "git/repository_error.h"

namespace quillmark::git {

struct ListingLimits {
  // Well above the largest real projects, which hold a few hundred thousand files.
  std::size_t paths = 1'000'000;
  // The paths' text in all, in MiB: a count alone does not bound memory, as one path may be a
  // chain of thousands of long folder names.
  std::size_t path_text_mib = 256;
};

class ListingBounds {
 public:
  explicit ListingBounds(ListingLimits limits = {}) : limits_(limits) {}

  // Counts one more listed path of `bytes` bytes of text; the refusal once the listing passes
  // either bound.
  std::expected<void, RepositoryError> count_path(std::size_t bytes);
  // The refusal when `bytes` more bytes of text would pass the text bound: asked before a path
  // that long is built or kept.
  std::expected<void, RepositoryError> check_room(std::size_t bytes) const;

 private:
  ListingLimits limits_;
  std::size_t paths_ = 0;
  std::size_t bytes_ = 0;
};

} // namespace quillmark::git
