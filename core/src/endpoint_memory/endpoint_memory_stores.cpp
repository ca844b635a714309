// The file store of the remembered endpoints and the store that remembers nothing.
#include <fstream>
#include <iterator>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "endpoint_memory/endpoint_memory.h"
#include "platform/private_directory.h"
#include "user_data/atomic_file_write.h"

namespace quillmark::endpoint_memory {
namespace {

class NoEndpointMemory final : public EndpointMemoryStore {
 public:
  RememberedEndpoints load() const override { return {}; }
  std::expected<void, EndpointMemoryWriteError> save(const RememberedEndpoints&) const override {
    return {};
  }
};

class FileEndpointMemory final : public EndpointMemoryStore {
 public:
  explicit FileEndpointMemory(std::filesystem::path directory) : directory_(std::move(directory)) {}

  RememberedEndpoints load() const override {
    std::ifstream file(directory_ / kEndpointMemoryFileName, std::ios::binary);
    if (!file) {
      return {};
    }
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
      return {};
    }
    return parse_remembered_endpoints(text).value_or(RememberedEndpoints{});
  }

  // The memory is a convenience: a folder that cannot be made, or that is not ours, leaves
  // things as they were and the user is not bothered.
  std::expected<void, EndpointMemoryWriteError>
  save(const RememberedEndpoints& endpoints) const override {
    std::error_code error;
    std::filesystem::create_directories(directory_.parent_path(), error);
    if (error) {
      return {};
    }
    if (!platform::create_private_directory(directory_) || !is_own_private_directory()) {
      return {};
    }
    if (!user_data::write_file_atomically(directory_, kEndpointMemoryFileName,
                                          serialize_remembered_endpoints(endpoints))) {
      return std::unexpected(EndpointMemoryWriteError{"the endpoint memory file was not written"});
    }
    return {};
  }

 private:
  // create_private_directory leaves a foreign entry alone and reports success, so the owner
  // and the kind of the entry are checked here before anything is written into it.
  bool is_own_private_directory() const;

  const std::filesystem::path directory_;
};

bool FileEndpointMemory::is_own_private_directory() const {
  struct stat status {};
  if (::lstat(directory_.c_str(), &status) != 0) {
    return false;
  }
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

std::shared_ptr<EndpointMemoryStore> new_no_endpoint_memory() {
  return std::make_shared<NoEndpointMemory>();
}

std::shared_ptr<EndpointMemoryStore>
new_file_endpoint_memory(std::optional<std::filesystem::path> directory) {
  if (!directory) {
    return new_no_endpoint_memory();
  }
  return std::make_shared<FileEndpointMemory>(std::move(*directory));
}

} // namespace quillmark::endpoint_memory
