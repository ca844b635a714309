// Namespace bindings as a stack of declarations plus a prefix table pointing at the innermost
// binding of each prefix; closing a frame pops its declarations and restores what they hid.
#include "xml/namespace_scope.h"

#include <functional>
#include <stdexcept>
#include <utility>

namespace quillmark::xml {
namespace {

// The one prefix that is bound without being declared (a declaration may still shadow it).
constexpr std::string_view kXmlPrefix = "xml";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

constexpr std::size_t kInitialSlots = 16;

} // namespace

// Nothing is allocated until a prefix is declared: most metadata documents declare only the
// default namespace, and small ones are read by the thousand.
NamespaceScope::NamespaceScope() = default;

void NamespaceScope::open_element() {
  ++depth_;
}

void NamespaceScope::declare(std::string_view prefix, std::string_view uri) {
  std::size_t& innermost = innermost_binding(prefix);
  bindings_.push_back({prefix, uri, depth_, innermost});
  innermost = bindings_.size() - 1;
}

void NamespaceScope::close_element() {
  if (depth_ == 0) {
    throw std::logic_error("namespace scope closed more often than opened");
  }
  while (!bindings_.empty() && bindings_.back().depth == depth_) {
    innermost_binding(bindings_.back().prefix) = bindings_.back().shadowed;
    bindings_.pop_back();
  }
  --depth_;
}

std::optional<std::string_view> NamespaceScope::resolve(std::string_view prefix) const {
  std::size_t binding = default_binding_;
  if (!prefix.empty()) {
    binding = kNone;
    if (!slots_.empty()) {
      const Slot& slot = slots_[find_slot(prefix)];
      binding = slot.used ? slot.innermost : kNone;
    }
    if (binding == kNone && prefix == kXmlPrefix) {
      return kXmlNamespace;
    }
  }
  if (binding == kNone || bindings_[binding].uri.empty()) {
    return std::nullopt;
  }
  return bindings_[binding].uri;
}

std::size_t& NamespaceScope::innermost_binding(std::string_view prefix) {
  if (prefix.empty()) {
    return default_binding_;
  }
  if (slots_.empty()) {
    slots_.resize(kInitialSlots);
  }
  std::size_t index = find_slot(prefix);
  if (!slots_[index].used) {
    // Half full at most, so that a miss ends after a short run of probes.
    if (2 * (used_slots_ + 1) > slots_.size()) {
      grow_table();
      index = find_slot(prefix);
    }
    slots_[index] = {prefix, kNone, true};
    ++used_slots_;
  }
  return slots_[index].innermost;
}

// The slot holding `prefix`, or the free slot where it belongs (linear probing).
std::size_t NamespaceScope::find_slot(std::string_view prefix) const {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t hash = std::hash<std::string_view>{}(prefix);
  std::size_t index = hash & mask;
  while (true) {
    ++probes_;
    const Slot& slot = slots_[index];
    if (!slot.used || slot.prefix == prefix) {
      return index;
    }
    index = (index + 1) & mask;
  }
}

void NamespaceScope::grow_table() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
  for (const Slot& slot : old) {
    if (slot.used) {
      slots_[find_slot(slot.prefix)] = slot;
    }
  }
}

} // namespace quillmark::xml
