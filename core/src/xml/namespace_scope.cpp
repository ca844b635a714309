// Namespace bindings as one stack searched from the innermost declaration outwards.
#include "xml/namespace_scope.h"

#include <stdexcept>

namespace quillmark::xml {
namespace {

// The one prefix that is bound without being declared.
constexpr std::string_view kXmlPrefix = "xml";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

} // namespace

NamespaceScope::NamespaceScope() : bindings_{{kXmlPrefix, kXmlNamespace}} {}

void NamespaceScope::open_element() {
  frame_starts_.push_back(bindings_.size());
}

void NamespaceScope::declare(std::string_view prefix, std::string_view uri) {
  bindings_.push_back({prefix, uri});
}

void NamespaceScope::close_element() {
  if (frame_starts_.empty()) {
    throw std::logic_error("namespace scope closed more often than opened");
  }
  bindings_.resize(frame_starts_.back());
  frame_starts_.pop_back();
}

std::optional<std::string_view> NamespaceScope::resolve(std::string_view prefix) const {
  for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
    if (binding->prefix == prefix) {
      if (binding->uri.empty()) {
        return std::nullopt;
      }
      return binding->uri;
    }
  }
  return std::nullopt;
}

} // namespace quillmark::xml
