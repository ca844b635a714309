// Views of a path template that do not depend on its form.
#include "metadata_types/type_descriptor.h"

namespace quillmark::metadata_types {
namespace {

template <typename... Visitors>
struct Cases : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for clang 16, which does not deduce aggregate template arguments by itself.
template <class... Visitors>
Cases(Visitors...) -> Cases<Visitors...>;

} // namespace

std::optional<DocumentLocation> document_location(const PathTemplate& path_template) {
  return std::visit(
      Cases{
          [](const SourceWithMeta&) -> std::optional<DocumentLocation> { return std::nullopt; },
          [](const BundleFolder&) -> std::optional<DocumentLocation> { return std::nullopt; },
          [](const ContainerChild& form) -> std::optional<DocumentLocation> {
            return form.location;
          },
          [](const auto& family_form) -> std::optional<DocumentLocation> { return family_form; },
      },
      path_template);
}

std::optional<std::string_view> root_element(const PathTemplate& path_template) {
  return std::visit(
      Cases{
          [](const BundleFolder&) -> std::optional<std::string_view> { return std::nullopt; },
          [](const ContainerChild& form) -> std::optional<std::string_view> {
            return form.location.container_type;
          },
          [](const auto& form) -> std::optional<std::string_view> { return form.root_element; },
      },
      path_template);
}

} // namespace quillmark::metadata_types
