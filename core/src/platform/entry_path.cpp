// Drops trailing separators so that a path names its final entry, not what a link points to.
#include "platform/entry_path.h"

namespace quillmark::platform {

std::string entry_path(const std::filesystem::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

} // namespace quillmark::platform
