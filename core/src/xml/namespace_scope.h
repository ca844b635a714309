// Namespace prefix bindings in scope while a document is read, one frame per open element.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmark::xml {

// The URI texts are borrowed: the caller keeps them alive as long as the scope.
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

 private:
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
  };
  std::vector<Binding> bindings_;
  std::vector<std::size_t> frame_starts_;
};

} // namespace quillmark::xml
