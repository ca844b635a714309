// A throw-away source tree for one test: files, folders and symbolic links made on demand.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../domain/temp_dir.h"
#include "domain/component_snapshot.h"

namespace quillmark::documents::testing_support {

class SourceTree {
 public:
  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path operator/(std::string_view relative) const { return root() / relative; }

  // Writes `content` to the relative path, making its folders.
  std::filesystem::path write(std::string_view relative, std::string_view content) const {
    const std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }

  std::filesystem::path folder(std::string_view relative) const {
    const std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path);
    return path;
  }

  // A symbolic link at the relative path pointing at `target` (any path, inside or not).
  void link(std::string_view relative, const std::filesystem::path& target) const {
    const std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  domain::testing_support::TempDir folder_;
};

// A metadata document with the given root and body, bound to the Metadata API namespace.
inline std::string metadata_document(std::string_view root, std::string_view body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + std::string(root) +
         " xmlns=\"http://soap.sforce.com/2006/04/metadata\">" + std::string(body) + "</" +
         std::string(root) + ">\n";
}

// The key names of listed components, in listing order.
inline std::vector<std::string> names_of(const std::vector<domain::ComponentSnapshot>& snapshots) {
  std::vector<std::string> names;
  for (const auto& snapshot : snapshots) {
    names.push_back(snapshot.key.name);
  }
  return names;
}

} // namespace quillmark::documents::testing_support
