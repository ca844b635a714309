// A real temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillmark::domain::testing_support {

// Owns one newly made folder under the system temporary directory; copying is deleted so that only
// one object's destructor removes that folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmark-domain-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX inside the string's own buffer, so after success
    // pattern holds the name of the folder it created.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Removal errors go into ignored and are dropped, so a destructor never throws even if the
  // folder is already gone.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

} // namespace quillmark::domain::testing_support
