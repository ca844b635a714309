// Reading, writing and merging the children of container documents.
#include "documents/container_document.h"

#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "documents/byte_order_marks.h"
#include "documents/metadata_namespace.h"
#include "text/white_space.h"
#include "xml/pull_reader.h"

namespace quillmark::documents {
namespace {

constexpr std::string_view kInsertSeparator = "\n    ";

// A child's (tag, fullName), borrowed from the children or fragments being compared.
using ChildKey = std::pair<std::string_view, std::string_view>;

struct ChildKeyHash {
  std::size_t operator()(const ChildKey& key) const {
    const std::hash<std::string_view> hash;
    return hash(key.first) ^ (hash(key.second) * 0x9e3779b97f4a7c15ULL);
  }
};

std::unexpected<MetadataDocumentError> invalid_container(const std::filesystem::path& path,
                                                         std::string detail) {
  return std::unexpected(MetadataDocumentError::invalid(path, std::move(detail)));
}

// The child being read: where it starts and its fullName so far.
struct OpenChild {
  std::string tag;
  std::size_t start = 0;
  std::optional<std::string> full_name;
};

// Whether a read copies each child's text or only notes where it lies.
enum class ChildTexts { Copied, Ranges };

class ChildCollector {
 public:
  ChildCollector(std::string_view body, const std::filesystem::path& path, ChildTexts texts)
      : body_(body), path_(path), texts_(texts) {}

  std::expected<void, MetadataDocumentError> take(const xml::Event& event) {
    switch (event.kind) {
    case xml::EventKind::StartTag:
      start(event);
      ++depth_;
      break;
    case xml::EventKind::EmptyTag:
      if (depth_ == 0) {
        result_.root_seen = true;
      } else if (is_full_name_element(event)) {
        // An empty fullName cancels one read earlier in the same child.
        child_->full_name.reset();
      }
      break;
    case xml::EventKind::Text:
    case xml::EventKind::CData:
      if (buffer_) {
        *buffer_ += event.content;
      }
      break;
    case xml::EventKind::Reference:
      if (buffer_) {
        return resolve_entity_reference(event.name, *buffer_, path_);
      }
      break;
    case xml::EventKind::EndTag:
      end(event);
      break;
    default:
      break;
    }
    return {};
  }

  ContainerChildren finish() { return std::move(result_); }

 private:
  bool is_full_name_element(const xml::Event& event) const {
    return depth_ == 2 && child_ && is_metadata_namespace(event) && event.local_name == "fullName";
  }

  void start(const xml::Event& event) {
    if (depth_ == 0) {
      result_.root_seen = true;
    } else if (depth_ == 1 && is_metadata_namespace(event)) {
      child_ = OpenChild{std::string(event.local_name), event.begin, std::nullopt};
    } else if (is_full_name_element(event)) {
      buffer_.emplace();
    }
  }

  void end(const xml::Event& event) {
    depth_ = depth_ == 0 ? 0 : depth_ - 1;
    if (buffer_) {
      child_->full_name = normalize_line_endings(*buffer_);
      buffer_.reset();
      return;
    }
    if (depth_ != 1) {
      return;
    }
    if (child_ && child_->full_name && !child_->full_name->empty()) {
      result_.children.push_back({
          .tag = std::move(child_->tag),
          .full_name = std::move(*child_->full_name),
          .text = texts_ == ChildTexts::Copied
                      ? std::string(body_.substr(child_->start, event.end - child_->start))
                      : std::string(),
          .start = child_->start,
          .end = event.end,
      });
    }
    child_.reset();
  }

  std::string_view body_;
  const std::filesystem::path& path_;
  ChildTexts texts_;
  std::size_t depth_ = 0;
  std::optional<OpenChild> child_;
  // Open while the text of a fullName element is being read.
  std::optional<std::string> buffer_;
  ContainerChildren result_;
};

std::expected<ContainerChildren, MetadataDocumentError>
collect_children(std::string_view text, const std::filesystem::path& path, ChildTexts texts) {
  const std::string_view body = skip_byte_order_marks(text);
  xml::PullReader reader(body);
  ChildCollector collector(body, path, texts);
  xml::Event event;
  while (reader.next_into(event)) {
    if (auto taken = collector.take(event); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
  }
  if (const auto& failure = reader.failure()) {
    return invalid_container(path, reader_error_detail(reader, body, *failure));
  }
  return collector.finish();
}

std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
children_of(std::string_view text, const std::filesystem::path& path, ChildTexts texts) {
  auto read = collect_children(text, path, texts);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return std::move(read->children);
}

std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
read_container(std::string_view text, const std::filesystem::path& path,
               std::string_view root_element, ChildTexts texts) {
  if (auto checked = read_metadata_values(text, path, root_element, MetadataNamespace, {});
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto read = collect_children(text, path, texts);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  if (!read->root_seen && !text::trim_white_space(skip_byte_order_marks(text)).empty()) {
    return invalid_container(path, fmt::format("document has no {} root element", root_element));
  }
  return std::move(read->children);
}

// A merge reads the target and its own result, each as large as the container: copying every
// child's text there, only to compare a few of them, cost more than the reading itself.
std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
read_container_ranges(std::string_view text, const std::filesystem::path& path,
                      std::string_view root_element) {
  return read_container(text, path, root_element, ChildTexts::Ranges);
}

// How many children carry each key. Counted, not just collected: a fragment holding its child
// twice would otherwise slip a duplicate into the target unnoticed.
using KeyCounts = std::unordered_map<ChildKey, std::size_t, ChildKeyHash>;

KeyCounts keys_of(const std::vector<ContainerChildElement>& children) {
  KeyCounts keys;
  keys.reserve(children.size());
  for (const ContainerChildElement& child : children) {
    ++keys[{child.tag, child.full_name}];
  }
  return keys;
}

std::string insert_at(std::string_view text, std::size_t at, std::string_view insertion) {
  return splice_document_range(text, at, at, insertion);
}

// Where one fragment goes among the working text's children, and the working text after it.
std::string merge_fragment(std::string_view working,
                           const std::vector<ContainerChildElement>& children,
                           const ContainerChildFragment& fragment, std::string_view child_text) {
  for (const ContainerChildElement& child : children) {
    if (child.tag == fragment.tag && child.full_name == fragment.full_name) {
      return splice_document_range(working, child.start, child.end, child_text);
    }
  }
  for (auto child = children.rbegin(); child != children.rend(); ++child) {
    if (child->tag == fragment.tag) {
      return insert_at(working, child->end, fmt::format("{}{}", kInsertSeparator, child_text));
    }
  }
  for (const ContainerChildElement& child : children) {
    if (child.tag > fragment.tag) {
      return insert_at(working, child.start, fmt::format("{}{}", child_text, kInsertSeparator));
    }
  }
  return insert_at(working, children.back().end, fmt::format("{}{}", kInsertSeparator, child_text));
}

// The merged document laid out in one pass over the target: its bytes as pieces, each child a
// piece of its own, so that placing a fragment costs a few lookups instead of reading the whole
// text merged so far again. Places each fragment where merging the fragments one at a time
// would, as long as each fragment's text is the one child its key names.
class MergeLayout {
 public:
  MergeLayout(std::string_view body, const std::vector<ContainerChildElement>& children) {
    std::size_t copied = 0;
    for (const ContainerChildElement& child : children) {
      pieces_.push_back(Piece{body.substr(copied, child.start - copied)});
      const auto placed =
          pieces_.insert(pieces_.end(), Piece{body.substr(child.start, child.end - child.start),
                                              true, child.tag, child.full_name, false});
      originals_.try_emplace({child.tag, child.full_name}, placed);
      note_last_child(placed);
      copied = child.end;
    }
    pieces_.push_back(Piece{body.substr(copied)});
  }

  // Replaces the child of the fragment's key, or inserts it after the last child of its tag,
  // else before the first child whose tag sorts after it, else after the last child; into a
  // target without children, before the root's closing tag. False when there is no closing tag
  // to insert before.
  bool place(const ContainerChildFragment& fragment, std::string_view child_text,
             std::string_view closing_tag) {
    const Piece piece{child_text, true, fragment.tag, fragment.full_name, true};
    if (const auto original = originals_.find({fragment.tag, fragment.full_name});
        original != originals_.end()) {
      *original->second = piece;
      return true;
    }
    if (!last_child_) {
      return place_first(piece, closing_tag);
    }
    if (const auto same_tag = last_of_tag_.find(fragment.tag); same_tag != last_of_tag_.end()) {
      insert_after(same_tag->second, piece);
      return true;
    }
    // Reached once for each tag the target lacks: afterwards a child of the tag is there.
    for (auto at = pieces_.begin(); at != pieces_.end(); ++at) {
      if (at->child && at->tag > fragment.tag) {
        last_of_tag_[piece.tag] = pieces_.insert(at, piece);
        pieces_.insert(at, Piece{kInsertSeparator});
        return true;
      }
    }
    insert_after(*last_child_, piece);
    return true;
  }

  std::string text() const {
    std::size_t size = 0;
    for (const Piece& piece : pieces_) {
      size += piece.text.size();
    }
    std::string text;
    text.reserve(size);
    for (const Piece& piece : pieces_) {
      text += piece.text;
    }
    return text;
  }

  // Whether reading the merged text gave back exactly the children laid out, each fragment as
  // the one child it was placed as.
  bool read_as_laid_out(std::string_view text,
                        const std::vector<ContainerChildElement>& read) const {
    auto next = read.begin();
    for (const Piece& piece : pieces_) {
      if (!piece.child) {
        continue;
      }
      if (next == read.end() || next->tag != piece.tag || next->full_name != piece.full_name ||
          (piece.from_fragment &&
           text.substr(next->start, next->end - next->start) != piece.text)) {
        return false;
      }
      ++next;
    }
    return next == read.end();
  }

 private:
  struct Piece {
    std::string_view text;
    bool child = false;
    std::string_view tag{};
    std::string_view full_name{};
    bool from_fragment = false;
  };
  using Pieces = std::list<Piece>;

  // A child that lies after every child placed so far.
  void note_last_child(Pieces::iterator child) {
    last_of_tag_[child->tag] = child;
    last_child_ = child;
  }

  void insert_after(Pieces::iterator anchor, const Piece& piece) {
    const auto after = std::next(anchor);
    pieces_.insert(after, Piece{kInsertSeparator});
    const auto placed = pieces_.insert(after, piece);
    if (anchor == *last_child_) {
      note_last_child(placed);
    } else {
      last_of_tag_[piece.tag] = placed;
    }
  }

  bool place_first(const Piece& piece, std::string_view closing_tag) {
    // Without children the whole body is the one piece.
    const std::string_view body = pieces_.front().text;
    const std::size_t closing = body.rfind(closing_tag);
    if (closing == std::string_view::npos) {
      return false;
    }
    pieces_.front().text = body.substr(0, closing);
    const auto tail = pieces_.insert(pieces_.end(), Piece{body.substr(closing)});
    pieces_.insert(tail, Piece{kFirstChildIndent});
    note_last_child(pieces_.insert(tail, piece));
    pieces_.insert(tail, Piece{kLineEnd});
    return true;
  }

  static constexpr std::string_view kFirstChildIndent = "    ";
  static constexpr std::string_view kLineEnd = "\n";

  Pieces pieces_;
  std::unordered_map<ChildKey, Pieces::iterator, ChildKeyHash> originals_;
  std::map<std::string_view, Pieces::iterator> last_of_tag_;
  std::optional<Pieces::iterator> last_child_;
};

struct LaidOutMerge {
  std::string text;
  std::vector<ContainerChildElement> children;
};

// The merge in one pass; none when a fragment is not the one child its key names, or the merged
// text does not read, so that such a merge takes the road of one fragment at a time and fails
// or succeeds exactly as it does there.
std::optional<LaidOutMerge> merge_in_one_pass(std::string_view body, std::string_view root_element,
                                              const std::vector<ContainerChildElement>& children,
                                              const std::vector<ContainerChildFragment>& fragments,
                                              std::string_view closing_tag,
                                              const std::filesystem::path& path) {
  MergeLayout layout(body, children);
  for (const ContainerChildFragment& fragment : fragments) {
    if (!layout.place(fragment, text::trim_white_space(fragment.text), closing_tag)) {
      return std::nullopt;
    }
  }
  LaidOutMerge merged{layout.text(), {}};
  auto read = read_container_ranges(merged.text, path, root_element);
  if (!read || !layout.read_as_laid_out(merged.text, *read)) {
    return std::nullopt;
  }
  merged.children = std::move(*read);
  return merged;
}

// The fragments merged one after the other, the working text read again before each.
std::expected<std::string, MetadataDocumentError>
merge_one_at_a_time(std::string_view body, std::string_view root_element,
                    const std::vector<ContainerChildFragment>& fragments,
                    std::string_view closing_tag, const std::filesystem::path& path) {
  std::string working(body);
  for (const ContainerChildFragment& fragment : fragments) {
    const std::string_view child_text = text::trim_white_space(fragment.text);
    auto children = children_of(working, path, ChildTexts::Ranges);
    if (!children) {
      return std::unexpected(std::move(children.error()));
    }
    if (!children->empty()) {
      working = merge_fragment(working, *children, fragment, child_text);
      continue;
    }
    const std::size_t closing = working.rfind(closing_tag);
    if (closing == std::string::npos) {
      // No closing tag to insert before (a blank target, or a root written as an empty-element
      // tag): the document is rebuilt from the fragments alone.
      std::vector<std::string> texts;
      for (const ContainerChildFragment& each : fragments) {
        texts.push_back(each.text);
      }
      return write_container_document(root_element, texts);
    }
    working = insert_at(working, closing, fmt::format("    {}\n", child_text));
  }
  return working;
}

} // namespace

std::expected<ContainerChildren, MetadataDocumentError>
parse_container_children(std::string_view text, const std::filesystem::path& path) {
  return collect_children(text, path, ChildTexts::Copied);
}

std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
container_children_of(std::string_view text, const std::filesystem::path& path) {
  return children_of(text, path, ChildTexts::Copied);
}

std::expected<std::vector<ContainerChildElement>, MetadataDocumentError>
read_container_document(std::string_view text, const std::filesystem::path& path,
                        std::string_view root_element) {
  return read_container(text, path, root_element, ChildTexts::Copied);
}

std::string write_container_document(std::string_view root_element,
                                     const std::vector<std::string>& child_texts) {
  MetadataDocumentWriter writer(root_element);
  for (const std::string& child : child_texts) {
    writer.block(text::trim_white_space(child));
  }
  return std::move(writer).finish();
}

std::expected<std::string, MetadataDocumentError>
merge_container_children(std::string_view target_text, std::string_view root_element,
                         const std::vector<ContainerChildFragment>& fragments,
                         const std::filesystem::path& path) {
  const std::string_view body = skip_byte_order_marks(target_text);
  const std::string_view prefix = target_text.substr(0, target_text.size() - body.size());
  auto target_children = read_container_ranges(body, path, root_element);
  if (!target_children) {
    return std::unexpected(std::move(target_children.error()));
  }
  KeyCounts expected_keys = keys_of(*target_children);
  // A key named twice leaves no telling which child the merged document should hold: the merge
  // would keep one and lose the other, whatever the target's shape.
  KeyCounts fragment_keys;
  for (const ContainerChildFragment& fragment : fragments) {
    const ChildKey key{fragment.tag, fragment.full_name};
    if (++fragment_keys[key] > 1) {
      return invalid_container(path, fmt::format("the children to merge name {} '{}' twice",
                                                 fragment.tag, fragment.full_name));
    }
    if (const auto in_target = expected_keys.find(key);
        in_target != expected_keys.end() && in_target->second > 1) {
      return invalid_container(path,
                               fmt::format("the container document holds {} '{}' more than once",
                                           fragment.tag, fragment.full_name));
    }
  }

  const std::string closing_tag = fmt::format("</{}", root_element);
  std::string working;
  std::vector<ContainerChildElement> merged_children;
  if (auto laid_out =
          merge_in_one_pass(body, root_element, *target_children, fragments, closing_tag, path)) {
    working = std::move(laid_out->text);
    merged_children = std::move(laid_out->children);
  } else {
    auto merged = merge_one_at_a_time(body, root_element, fragments, closing_tag, path);
    if (!merged) {
      return std::unexpected(std::move(merged.error()));
    }
    working = std::move(*merged);
    auto read = read_container_ranges(working, path, root_element);
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
    merged_children = std::move(*read);
  }
  for (const ContainerChildFragment& fragment : fragments) {
    // A fragment replaces the first child with its key, or adds one when there is none.
    expected_keys.try_emplace({fragment.tag, fragment.full_name}, 1);
  }
  if (keys_of(merged_children) != expected_keys) {
    return invalid_container(path, "the merged container document lost or gained a child");
  }
  if (prefix.empty()) {
    return working;
  }
  return splice_document_range(working, 0, 0, prefix);
}

std::string splice_document_range(std::string_view text, std::size_t start, std::size_t end,
                                  std::string_view replacement) {
  std::string spliced;
  spliced.reserve(text.size() - (end - start) + replacement.size());
  spliced += text.substr(0, start);
  spliced += replacement;
  spliced += text.substr(end);
  return spliced;
}

} // namespace quillmark::documents
