// Reads the flows of a source tree.
#include "documents/flow_reader.h"

#include "documents/local_source_listing.h"

namespace quillmark::documents {
namespace {

constexpr std::string_view kFlowSuffix = ".flow-meta.xml";
// The first text is for a failure to list the folder; the second is for a failure to read one of
// its entries.
constexpr ListingTexts kFlowListing{"Could not list flow directory",
                                    "Could not read flow directory entry"};
constexpr std::string_view kCouldNotReadFlow = "Could not read flow metadata";

} // namespace

LocalComponents list_local_flows(const std::filesystem::path& source_directory) {
  using metadata_types::MetadataType;
  // An empty result means there is no flows folder, which gives an empty list rather than an
  // error.
  auto folder = LocalDirectory::open(source_directory / "flows", kFlowListing.list);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (!*folder) {
    return {};
  }
  auto flows =
      list_entries(**folder, kFlowListing, EntryKind::RegularFile,
                   [](std::string_view name) { return unmanaged_name_before(name, kFlowSuffix); });
  if (!flows) {
    return std::unexpected(std::move(flows.error()));
  }
  std::vector<domain::ComponentSnapshot> snapshots;
  for (ListedEntry& flow : *flows) {
    // The document is checked against a Flow root for the Flow type. Its text is kept whole as the
    // snapshot's metadata, and compared_values derives the snapshot's values from the collected
    // ones.
    auto document =
        read_compared_document(**folder, flow.entry, kCouldNotReadFlow, "Flow", MetadataType::Flow);
    if (!document) {
      return std::unexpected(std::move(document.error()));
    }
    snapshots.push_back(domain::ComponentSnapshot{
        .key = {MetadataType::Flow, std::move(flow.name)},
        .values = compared_values(MetadataType::Flow, document->values),
        .path = std::move(flow.entry.path),
        .metadata = std::move(document->text),
    });
  }
  return snapshots;
}

} // namespace quillmark::documents
