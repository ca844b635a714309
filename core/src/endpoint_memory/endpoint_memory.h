// The org aliases last chosen as comparison source and target, kept across sessions in
// `last-endpoints.json` of the user data directory.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::endpoint_memory {

inline constexpr std::string_view kEndpointMemoryFileName = "last-endpoints.json";

// Only org aliases are remembered; a git side is remembered as nothing.
struct RememberedEndpoints {
  std::optional<std::string> source;
  std::optional<std::string> target;

  friend bool operator==(const RememberedEndpoints&, const RememberedEndpoints&) = default;
};

// The reason a save did not write the file.
struct EndpointMemoryWriteError {
  std::string description;
};

// Shared and called from several threads; implementations take no lock (the workflow
// serialises its saves itself).
class EndpointMemoryStore {
 public:
  virtual ~EndpointMemoryStore() = default;
  // Every failure reads as nothing remembered.
  virtual RememberedEndpoints load() const = 0;
  virtual std::expected<void, EndpointMemoryWriteError>
  save(const RememberedEndpoints& endpoints) const = 0;
};

// Remembers nothing: loads give both sides absent, saves succeed without writing.
std::shared_ptr<EndpointMemoryStore> new_no_endpoint_memory();

// The file store over the application's folder of the user data directory; without a
// directory it behaves like the store that remembers nothing.
std::shared_ptr<EndpointMemoryStore>
new_file_endpoint_memory(std::optional<std::filesystem::path> directory);

// Lenient per side: a side that is not an org object with a non-blank alias is absent. The
// whole text fails only on bad JSON or a "v" that is not the integer 1.
std::expected<RememberedEndpoints, std::string> parse_remembered_endpoints(std::string_view text);

// Compact JSON with the keys "v", "source", "target", and one final line feed.
std::string serialize_remembered_endpoints(const RememberedEndpoints& endpoints);

} // namespace quillmark::endpoint_memory
