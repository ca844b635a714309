// Laying out a layout element merge as spans: slices of the target and the texts the merge
// writes, so that placing an element costs a few lookups instead of an edit of the whole text.
#include "merging/layout_one_pass_merge.h"

#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>
#include <variant>

namespace quillmark::merging {
namespace {

using Spans = std::list<std::string_view>;
using SpanIt = Spans::iterator;

// The merged text: slices of the target and texts written by the merge, in document order. A
// slice knows its target offset from where it points into the target, so an offset of the target
// finds its place however many spans were written before it.
class SpanText {
 public:
  explicit SpanText(std::string_view text) : text_(text) {
    slices_.emplace(0, spans_.insert(spans_.end(), text));
  }

  // The span that starts at target offset `at`; none when that byte was replaced.
  std::optional<SpanIt> starting_at(std::size_t at) {
    split(at);
    const auto slice = slices_.find(at);
    return slice == slices_.end() ? std::nullopt : std::optional(slice->second);
  }

  // The span that ends at target offset `at`; none when the byte before it was replaced.
  std::optional<SpanIt> ending_at(std::size_t at) {
    split(at);
    auto slice = slices_.lower_bound(at);
    if (slice == slices_.begin()) {
      return std::nullopt;
    }
    --slice;
    if (slice->first + slice->second->size() != at) {
      return std::nullopt;
    }
    return slice->second;
  }

  // Puts `text` in place of the target bytes [start, end); none when any of them was replaced or
  // something was written among them.
  std::optional<SpanIt> replace(std::size_t start, std::size_t end, std::string text) {
    const auto first = starting_at(start);
    const auto last = ending_at(end);
    if (!first || !last) {
      return std::nullopt;
    }
    std::size_t expected = start;
    for (auto span = *first;; ++span) {
      if (span == spans_.end() || !is_slice(span) || offset_of(span) != expected) {
        return std::nullopt;
      }
      expected += span->size();
      if (span == *last) {
        break;
      }
    }
    const SpanIt after = std::next(*last);
    for (auto span = *first; span != after;) {
      slices_.erase(offset_of(span));
      span = spans_.erase(span);
    }
    written_.push_back(std::move(text));
    return spans_.insert(after, written_.back());
  }

  SpanIt insert_after(SpanIt span, std::string text) {
    written_.push_back(std::move(text));
    return spans_.insert(std::next(span), written_.back());
  }

  void rewrite(SpanIt span, std::string text) {
    written_.push_back(std::move(text));
    *span = written_.back();
  }

  // The blanks that open the line on which `span` starts, up to the span.
  std::string indentation_before(SpanIt span) const {
    std::vector<std::string_view> line;
    for (auto before = span; before != spans_.begin();) {
      --before;
      const std::size_t feed = before->rfind('\n');
      line.push_back(feed == std::string_view::npos ? *before : before->substr(feed + 1));
      if (feed != std::string_view::npos) {
        break;
      }
    }
    std::string blanks;
    for (auto part = line.rbegin(); part != line.rend(); ++part) {
      for (const char c : *part) {
        if (c != ' ' && c != '\t') {
          return blanks;
        }
        blanks += c;
      }
    }
    return blanks;
  }

  std::string text() const {
    std::size_t size = 0;
    for (const std::string_view span : spans_) {
      size += span.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string_view span : spans_) {
      text += span;
    }
    return text;
  }

 private:
  bool is_slice(SpanIt span) const {
    const std::less<const char*> before;
    return !before(span->data(), text_.data()) && before(span->data(), text_.data() + text_.size());
  }

  std::size_t offset_of(SpanIt span) const {
    return static_cast<std::size_t>(span->data() - text_.data());
  }

  // Makes `at` the start of a slice when a slice holds it past its first byte.
  void split(std::size_t at) {
    auto slice = slices_.upper_bound(at);
    if (slice == slices_.begin()) {
      return;
    }
    --slice;
    const std::size_t into = at - slice->first;
    const SpanIt span = slice->second;
    if (into == 0 || into >= span->size()) {
      return;
    }
    const std::string_view whole = *span;
    *span = whole.substr(0, into);
    slices_.emplace(at, spans_.insert(std::next(span), whole.substr(into)));
  }

  std::string_view text_;
  Spans spans_;
  // The slices still in the text, by their target offset.
  std::map<std::size_t, SpanIt> slices_;
  std::deque<std::string> written_;
};

// An item or related list of the merged text: still the target's bytes [start, end), or a
// span the merge wrote.
struct SpanPlace {
  ItemKind kind = ItemKind::Field;
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<SpanIt> span;
  // The name names items of both kinds, which only the element-by-element road tells apart.
  bool ambiguous = false;
};

std::optional<std::string_view> one_pass_item_name(const documents::LayoutItem& item) {
  if (const auto* field = std::get_if<documents::LayoutFieldItem>(&item)) {
    return field->field;
  }
  if (const auto* other = std::get_if<documents::LayoutElementItem>(&item)) {
    return other->name;
  }
  return std::nullopt;
}

class OnePassMerge {
 public:
  OnePassMerge(std::string_view text, const LayoutPositions& positions,
               const documents::LayoutModel& source)
      : text_(text), positions_(positions), source_(source),
        headed_(positions.sections.size(), false) {
    items_.reserve(positions.items.size());
    for (const ItemPosition& item : positions.items) {
      const auto [place, fresh] =
          items_.try_emplace(item.name, SpanPlace{item.kind, item.start, item.end});
      place->second.ambiguous =
          place->second.ambiguous || (!fresh && place->second.kind != item.kind);
    }
    for (const RelatedListPosition& list : positions.related_list_entries) {
      lists_.try_emplace(list.name, SpanPlace{{}, list.start, list.end});
    }
    if (!positions.related_list_entries.empty()) {
      // The last list may share its name with an earlier one, which the name finds instead.
      const RelatedListPosition& tail = positions.related_list_entries.back();
      SpanPlace& named = lists_.at(tail.name);
      last_list_ = named.start == tail.start ? &named : &tail_list_;
      tail_list_ = SpanPlace{{}, tail.start, tail.end};
    }
    for (std::size_t s = 0; s < positions.sections.size(); ++s) {
      sections_.try_emplace({positions.sections[s].label, positions.sections[s].occurrence}, s);
    }
  }

  bool place(const ResolvedLayoutElement& element) {
    return element.kind == LayoutElementKind::Field ? place_field(element) : place_list(element);
  }

  std::string text() const { return text_.text(); }

 private:
  bool place_field(const ResolvedLayoutElement& element) {
    if (const auto same = items_.find(element.name); same != items_.end()) {
      if (same->second.ambiguous || same->second.kind != ItemKind::Field) {
        return false;
      }
      return replace(same->second, element.raw);
    }
    const documents::LayoutSection& section = source_.sections[element.section];
    std::vector<std::string_view> before;
    bool reached = false;
    for (const auto& column : section.columns) {
      for (const documents::LayoutItem& item : column) {
        const auto name = one_pass_item_name(item);
        reached = reached || name == element.name;
        if (!reached && name) {
          before.push_back(*name);
        }
      }
    }
    for (auto name = before.rbegin(); name != before.rend(); ++name) {
      if (const auto neighbour = items_.find(*name); neighbour != items_.end()) {
        if (neighbour->second.ambiguous) {
          return false;
        }
        const auto placed = insert_after(neighbour->second, element.raw);
        return placed && add_item(element.name, *placed);
      }
    }
    const auto match = sections_.find({section.label, section.occurrence});
    return match != sections_.end() && into_section(match->second, element);
  }

  // At the head of the section's first column, as wide as the item that heads it.
  bool into_section(std::size_t index, const ResolvedLayoutElement& element) {
    const SectionPosition& section = positions_.sections[index];
    if (section.columns.empty() || section.columns.front().self_closing) {
      return false;
    }
    const ColumnPosition& column = section.columns.front();
    // Every later item of the source section finds this one by name, so a section is headed
    // once; a second time would be a shape this road never met.
    if (headed_[index]) {
      return false;
    }
    headed_[index] = true;
    const auto head = text_.starting_at(column.first_item.value_or(column.start));
    if (!head) {
      return false;
    }
    std::string indentation = text_.indentation_before(*head);
    if (!column.first_item) {
      indentation += "    ";
    }
    const auto start_tag = text_.ending_at(column.start_tag_end);
    if (!start_tag) {
      return false;
    }
    const SpanIt line = text_.insert_after(*start_tag, "\n" + indentation);
    return add_item(element.name, text_.insert_after(line, element.raw));
  }

  bool place_list(const ResolvedLayoutElement& element) {
    if (const auto same = lists_.find(element.name); same != lists_.end()) {
      return replace(same->second, element.raw);
    }
    if (last_list_ == nullptr) {
      return false;
    }
    SpanPlace* anchor = last_list_;
    for (std::size_t j = element.index; j-- > 0;) {
      if (const auto neighbour = lists_.find(source_.related_lists[j].related_list);
          neighbour != lists_.end()) {
        anchor = &neighbour->second;
        break;
      }
    }
    // Every later list of the source finds this one by name before it needs the last list.
    const auto placed = insert_after(*anchor, element.raw);
    if (!placed) {
      return false;
    }
    lists_.try_emplace(element.name, SpanPlace{{}, 0, 0, placed});
    return true;
  }

  bool replace(SpanPlace& place, const std::string& raw) {
    if (place.span) {
      text_.rewrite(*place.span, raw);
      return true;
    }
    place.span = text_.replace(place.start, place.end, raw);
    return place.span.has_value();
  }

  // On a line of its own after the element, as wide as the element's line.
  std::optional<SpanIt> insert_after(const SpanPlace& place, const std::string& raw) {
    const auto first = place.span ? place.span : text_.starting_at(place.start);
    const auto last = place.span ? place.span : text_.ending_at(place.end);
    if (!first || !last) {
      return std::nullopt;
    }
    const SpanIt line = text_.insert_after(*last, "\n" + text_.indentation_before(*first));
    return text_.insert_after(line, raw);
  }

  bool add_item(std::string_view name, SpanIt span) {
    items_.try_emplace(name, SpanPlace{ItemKind::Field, 0, 0, span});
    return true;
  }

  SpanText text_;
  const LayoutPositions& positions_;
  const documents::LayoutModel& source_;
  // The first item or related list of each name in document order.
  std::unordered_map<std::string_view, SpanPlace> items_;
  std::unordered_map<std::string_view, SpanPlace> lists_;
  SpanPlace* last_list_ = nullptr;
  SpanPlace tail_list_;
  std::map<std::pair<std::string_view, std::size_t>, std::size_t> sections_;
  // The sections whose first column the merge put an item at the head of.
  std::vector<bool> headed_;
};

} // namespace

std::optional<std::string>
merge_layout_in_one_pass(std::string_view text, const LayoutPositions& positions,
                         const documents::LayoutModel& source,
                         const std::vector<ResolvedLayoutElement>& elements) {
  OnePassMerge merge(text, positions, source);
  for (const ResolvedLayoutElement& element : elements) {
    if (!merge.place(element)) {
      return std::nullopt;
    }
  }
  return merge.text();
}

} // namespace quillmark::merging
