// A retrieved source tree of about five thousand components, generated for the reading benchmarks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace quillmark::bench {

enum class SourceKind { ApexClasses, Objects, Fields, Layouts, Flows, Profiles };

// What one kind contributes: its components and the bytes of all their files.
struct SourceTreePart {
  SourceKind kind;
  std::size_t components = 0;
  std::size_t bytes = 0;
};

struct GeneratedSourceTree {
  std::filesystem::path package_directory;
  std::span<const SourceTreePart> parts;
};

// Apex classes with their meta files, objects with fields under them, layouts, flows and three
// 5 MB profiles, written once into a temporary folder on first use and removed at exit.
const GeneratedSourceTree& generated_source_tree();

} // namespace quillmark::bench
