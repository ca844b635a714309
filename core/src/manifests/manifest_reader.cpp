// The package.xml reader: a bounded file read, then one pass of the pull tokenizer.
#include "manifests/manifest_reader.h"

#include <optional>

#include "platform/bounded_file_read.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::manifests {
namespace {

constexpr std::string_view kRootName = "Package";
constexpr std::string_view kRootMessage = "root element must be Package";
constexpr std::string_view kNoNameMessage = "a types section has no name";
constexpr std::string_view kDoctypeMessage = "doctype is not allowed";
constexpr std::string_view kUnexpectedEndMessage = "unexpected end of document";

// Depths of the manifest's structure: 0 outside the root, 1 inside <Package>, 2 inside <types>,
// 3 inside <name> or <members>.
constexpr std::size_t kInRoot = 1;
constexpr std::size_t kInSection = 2;

enum class SectionChild { Name, Members };

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string{message});
}

// `offset` is where `bytes` start in the document, so the decoder's text names document bytes.
std::expected<void, std::string> check_utf8(std::string_view bytes, std::size_t offset) {
  if (auto valid = text::validate_utf8(bytes); !valid) {
    text::Utf8Error error = valid.error();
    error.valid_up_to += offset;
    return std::unexpected(text::describe_utf8_error(error));
  }
  return {};
}

class ManifestParser {
 public:
  std::expected<std::vector<ManifestSection>, std::string> parse(std::string_view text);

 private:
  // Each handler answers whether parsing ends here.
  std::expected<bool, std::string> on_start(const xml::Event& element);
  std::expected<bool, std::string> on_empty(const xml::Event& element);
  std::expected<void, std::string> on_end();
  std::expected<void, std::string> on_text(const xml::Event& event);

  std::size_t depth_ = 0;
  bool section_open_ = false;
  std::optional<std::string> section_name_;
  std::vector<std::string> members_;
  std::optional<SectionChild> collecting_;
  std::string collected_;
  std::vector<ManifestSection> sections_;
};

std::expected<std::vector<ManifestSection>, std::string>
ManifestParser::parse(std::string_view text) {
  xml::PullReader reader(text);
  xml::Event current;
  while (reader.next_into(current)) {
    std::expected<bool, std::string> finished = false;
    switch (current.kind) {
    case xml::EventKind::StartTag:
      finished = on_start(current);
      break;
    case xml::EventKind::EmptyTag:
      finished = on_empty(current);
      break;
    case xml::EventKind::EndTag:
      if (auto ended = on_end(); !ended) {
        return std::unexpected(std::move(ended.error()));
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Reference:
      if (auto appended = on_text(current); !appended) {
        return std::unexpected(std::move(appended.error()));
      }
      break;
    case xml::EventKind::Doctype:
      return fail(kDoctypeMessage);
    case xml::EventKind::Comment:
    case xml::EventKind::Declaration:
    case xml::EventKind::ProcessingInstruction:
      break;
    }
    if (!finished) {
      return std::unexpected(std::move(finished.error()));
    }
    if (*finished) {
      return std::move(sections_);
    }
  }
  if (const auto& failure = reader.failure()) {
    return std::unexpected(failure->description);
  }
  if (depth_ != 0) {
    return fail(kUnexpectedEndMessage);
  }
  return std::move(sections_);
}

std::expected<bool, std::string> ManifestParser::on_start(const xml::Event& element) {
  const std::string_view name = element.local_name;
  if (depth_ == 0 && name != kRootName) {
    return fail(kRootMessage);
  }
  if (depth_ == kInRoot && name == "types") {
    section_open_ = true;
    section_name_.reset();
    members_.clear();
  } else if (depth_ == kInSection && section_open_ && (name == "name" || name == "members")) {
    collecting_ = name == "name" ? SectionChild::Name : SectionChild::Members;
    collected_.clear();
  }
  ++depth_;
  return false;
}

std::expected<bool, std::string> ManifestParser::on_empty(const xml::Event& element) {
  const std::string_view name = element.local_name;
  if (depth_ == 0) {
    if (name != kRootName) {
      return fail(kRootMessage);
    }
    // An empty root ends the manifest. Sections of an earlier root are kept: a document with two
    // roots must not lose what it has already named.
    return true;
  }
  if ((depth_ == kInRoot && name == "types") ||
      (depth_ == kInSection && section_open_ && name == "name")) {
    return fail(kNoNameMessage);
  }
  return false;
}

std::expected<void, std::string> ManifestParser::on_end() {
  if (depth_ > 0) {
    --depth_;
  }
  if (depth_ == kInSection && collecting_) {
    const std::string_view value = text::trim_white_space(collected_);
    if (!value.empty()) {
      if (*collecting_ == SectionChild::Members) {
        members_.emplace_back(value);
      } else if (!section_name_) {
        section_name_.emplace(value);
      }
    }
    collecting_.reset();
  } else if (depth_ == kInRoot && section_open_) {
    if (!section_name_) {
      return fail(kNoNameMessage);
    }
    sections_.push_back(ManifestSection{std::move(*section_name_), std::move(members_)});
    section_name_.reset();
    members_.clear();
    section_open_ = false;
  }
  return {};
}

std::expected<void, std::string> ManifestParser::on_text(const xml::Event& event) {
  if (!collecting_) {
    return {};
  }
  if (event.kind == xml::EventKind::Reference) {
    if (auto resolved = xml::resolve_reference(event.name, collected_); !resolved) {
      return std::unexpected(std::move(resolved.error().description));
    }
    return {};
  }
  // Text pieces hold no references (the tokenizer splits text around them) and CDATA is taken as
  // written, so both are only checked to be UTF-8.
  const auto content_offset = static_cast<std::size_t>(event.content.data() - event.raw.data());
  if (auto valid = check_utf8(event.content, event.begin + content_offset); !valid) {
    return valid;
  }
  collected_.append(event.content);
  return {};
}

} // namespace

std::expected<std::vector<ManifestSection>, std::string> parse_package_xml(std::string_view text) {
  return ManifestParser{}.parse(text);
}

std::expected<std::vector<ManifestSection>, ManifestReadError>
read_package_xml_file(const std::filesystem::path& path) {
  auto bytes = platform::read_regular_file_bounded(path, kManifestSizeLimit);
  if (!bytes) {
    if (std::holds_alternative<platform::FileTooLarge>(bytes.error())) {
      return std::unexpected(ManifestReadError{ManifestReadErrorKind::TooLarge, {}});
    }
    return std::unexpected(ManifestReadError{ManifestReadErrorKind::Read,
                                             platform::describe_bounded_read_error(bytes.error())});
  }
  if (auto valid = text::validate_utf8(*bytes); !valid) {
    return std::unexpected(
        ManifestReadError{ManifestReadErrorKind::Read, text::describe_utf8_error(valid.error())});
  }
  auto sections = parse_package_xml(*bytes);
  if (!sections) {
    return std::unexpected(
        ManifestReadError{ManifestReadErrorKind::Parse, std::move(sections.error())});
  }
  return std::move(*sections);
}

} // namespace quillmark::manifests
