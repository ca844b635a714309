// Namespace prefix bindings in scope while a document is read, one frame per open element.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmark::xml {

// The URI texts are borrowed: the caller keeps them alive as long as the scope. So are the
// prefixes, which must stay valid until their frame closes.
//
// Resolving costs the same however many bindings are in scope: a document may declare thousands
// of prefixes on its root, and every tag below it is resolved.
class NamespaceScope {
 public:
  NamespaceScope();

  // Starts the frame of an element; its declarations follow with `declare`.
  void open_element();
  // Binds `prefix` (empty: the default namespace) to `uri` in the innermost frame. An empty
  // `uri` undeclares: the prefix, or unprefixed names, are then in no namespace.
  void declare(std::string_view prefix, std::string_view uri);
  // Drops the innermost frame with every declaration made in it; closing a frame that was never
  // opened is a programming error (std::logic_error).
  void close_element();

  // The URI bound to `prefix` (empty: the default namespace), or nothing when no binding is in
  // scope. An unbound prefix is not an error: the name is simply in no namespace.
  std::optional<std::string_view> resolve(std::string_view prefix) const;

  // The prefix-table slots inspected so far by `declare` and `resolve`: a measure of their work
  // that grows with the number of calls, not with the number of bindings in scope.
  std::size_t probe_count() const { return probes_; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // One declaration; `shadowed` is the binding of the same prefix it hides until its frame ends.
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
    std::size_t depth;
    std::size_t shadowed;
  };
  // One prefix ever declared (open addressing, never removed) and its innermost binding.
  struct Slot {
    std::string_view prefix;
    std::size_t innermost = kNone;
    bool used = false;
  };

  std::size_t& innermost_binding(std::string_view prefix);
  std::size_t find_slot(std::string_view prefix) const;
  void grow_table();

  std::vector<Binding> bindings_;
  std::vector<Slot> slots_;
  std::size_t used_slots_ = 0;
  std::size_t default_binding_ = kNone;
  std::size_t depth_ = 0;
  // Only counts; a scope belongs to one reader on one thread.
  mutable std::size_t probes_ = 0;
};

} // namespace quillmark::xml
