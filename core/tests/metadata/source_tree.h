// A throw-away source tree for one test: files, folders and symbolic links made on demand.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quillmark::metadata::testing_support {

class SourceTree {
 public:
  SourceTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmark-metadata-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    root_ = pattern;
  }
  SourceTree(const SourceTree&) = delete;
  SourceTree& operator=(const SourceTree&) = delete;
  ~SourceTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  // Writes `content` to the relative path, making its folders.
  std::filesystem::path write(std::string_view relative, std::string_view content) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }

  std::filesystem::path folder(std::string_view relative) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

  // A symbolic link at the relative path pointing at `target` (any path, inside or not).
  void link(std::string_view relative, const std::filesystem::path& target) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  std::filesystem::path root_;
};

// A metadata document with the given root and body, bound to the Metadata API namespace.
inline std::string metadata_document(std::string_view root, std::string_view body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + std::string(root) +
         " xmlns=\"http://soap.sforce.com/2006/04/metadata\">" + std::string(body) + "</" +
         std::string(root) + ">\n";
}

} // namespace quillmark::metadata::testing_support
