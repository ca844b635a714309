// The package.xml reader: a bounded file read, then one pass of the pull tokenizer.
#include "manifests/manifest_reader.h"

#include <optional>

#include "platform/bounded_file_read.h"
#include "text/control_characters.h"
#include "text/utf8.h"
#include "text/white_space.h"
#include "xml/control_characters.h"
#include "xml/pull_reader.h"
#include "xml/references.h"

namespace quillmark::manifests {
namespace {

constexpr std::string_view kRootName = "Package";
constexpr std::string_view kRootMessage = "root element must be Package";
constexpr std::string_view kNoNameMessage = "a types section has no name";
constexpr std::string_view kDoctypeMessage = "doctype is not allowed";
constexpr std::string_view kUnexpectedEndMessage = "unexpected end of document";
constexpr std::string_view kControlMemberMessage = "a member holds a control character";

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

// Only XML's own white space may stand beside the root element.
bool is_markup_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

class ManifestParser {
 public:
  std::expected<std::vector<ManifestSection>, std::string> parse(std::string_view text);

 private:
  std::expected<void, std::string> on_start(const xml::Event& element);
  std::expected<void, std::string> on_empty(const xml::Event& element);
  std::expected<void, std::string> on_end();
  std::expected<void, std::string> on_text(const xml::Event& event);
  // A manifest is one Package element: another name, or any element after it, is refused.
  std::expected<void, std::string> begin_root(std::string_view name);

  std::size_t depth_ = 0;
  bool root_seen_ = false;
  bool section_open_ = false;
  std::optional<std::string> section_name_;
  std::vector<std::string> members_;
  std::optional<SectionChild> collecting_;
  std::string collected_;
  std::vector<ManifestSection> sections_;
};

std::expected<std::vector<ManifestSection>, std::string>
ManifestParser::parse(std::string_view text) {
  if (auto fault = xml::forbidden_control_fault(text)) {
    return fail(std::move(fault->description));
  }
  xml::PullReader reader(text);
  xml::Event current;
  while (reader.next_into(current)) {
    std::expected<void, std::string> handled;
    switch (current.kind) {
    case xml::EventKind::StartTag:
      handled = on_start(current);
      break;
    case xml::EventKind::EmptyTag:
      handled = on_empty(current);
      break;
    case xml::EventKind::EndTag:
      handled = on_end();
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
    case xml::EventKind::Reference:
      handled = on_text(current);
      break;
    case xml::EventKind::Doctype:
      return fail(kDoctypeMessage);
    case xml::EventKind::Comment:
    case xml::EventKind::Declaration:
    case xml::EventKind::ProcessingInstruction:
      break;
    }
    if (!handled) {
      return std::unexpected(std::move(handled.error()));
    }
  }
  if (const auto& failure = reader.failure()) {
    return std::unexpected(failure->description);
  }
  // A text cut short before its root, or inside it, is not a smaller manifest.
  if (!root_seen_ || depth_ != 0) {
    return fail(kUnexpectedEndMessage);
  }
  return std::move(sections_);
}

std::expected<void, std::string> ManifestParser::begin_root(std::string_view name) {
  if (root_seen_ || name != kRootName) {
    return fail(kRootMessage);
  }
  root_seen_ = true;
  return {};
}

std::expected<void, std::string> ManifestParser::on_start(const xml::Event& element) {
  const std::string_view name = element.local_name;
  if (depth_ == 0) {
    if (auto root = begin_root(name); !root) {
      return root;
    }
  } else if (depth_ == kInRoot && name == "types") {
    section_open_ = true;
    section_name_.reset();
    members_.clear();
  } else if (depth_ == kInSection && section_open_ && (name == "name" || name == "members")) {
    collecting_ = name == "name" ? SectionChild::Name : SectionChild::Members;
    collected_.clear();
  }
  ++depth_;
  return {};
}

std::expected<void, std::string> ManifestParser::on_empty(const xml::Event& element) {
  const std::string_view name = element.local_name;
  if (depth_ == 0) {
    return begin_root(name);
  }
  if ((depth_ == kInRoot && name == "types") ||
      (depth_ == kInSection && section_open_ && name == "name")) {
    return fail(kNoNameMessage);
  }
  return {};
}

std::expected<void, std::string> ManifestParser::on_end() {
  if (depth_ > 0) {
    --depth_;
  }
  if (depth_ == kInSection && collecting_) {
    // White space at the ends is layout (hand-written blanks, a formatter's line per member);
    // white space alone names nothing.
    const std::string_view value = text::trim_white_space(collected_);
    if (*collecting_ == SectionChild::Members) {
      // No component name holds a control character: one inside a member would select a name
      // no org has, so the file is refused rather than read as something else.
      if (!value.empty()) {
        if (text::contains_control_character(value)) {
          return fail(kControlMemberMessage);
        }
        members_.emplace_back(value);
      }
    } else if (!value.empty() && !section_name_) {
      section_name_.emplace(value);
    }
    collected_.clear();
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
  if (depth_ == 0) {
    if (event.kind != xml::EventKind::Text || !is_markup_white_space(event.content)) {
      return fail(kRootMessage);
    }
    return {};
  }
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
