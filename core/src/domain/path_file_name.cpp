// The last component of a path, read the way a path's components are usually walked.
#include "domain/path_file_name.h"

#include <string_view>

#include "text/utf8.h"

namespace quillmark::domain {

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
  std::string_view rest = path.native();
  while (true) {
    while (!rest.empty() && rest.back() == '/') {
      rest.remove_suffix(1);
    }
    const std::size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    // A "." after a separator names the folder before it ("a/." is "a"); only a leading "."
    // stands for the current folder, which has no name of its own.
    if (last == "." && slash != std::string_view::npos) {
      rest = rest.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") {
      return std::nullopt;
    }
    return text::decode_utf8_lossy(last);
  }
}

} // namespace quillmark::domain
