// Writes the generated source tree: each kind's files in the folders a retrieve leaves them in.
#include "generated_source_tree.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "../core/tests/domain/temp_dir.h"
#include "metadata_documents.h"

namespace quillmark::bench {
namespace {

// Generates the reading benchmarks' source tree on the first call of generated_source_tree. A Tree
// writes each kind's files through a TreeWriter under a temporary folder, adding the components
// and bytes of each kind to its part, and the function returns a view over the folder and the six
// parts. Totals are 2,000 classes with 4,000 files, 100 objects with 1,500 fields, 600 layouts,
// 800 flows and the profile documents. Both statics are built once; later calls return the same
// view.
constexpr std::size_t kApexClasses = 2000;
constexpr std::size_t kObjects = 100;
constexpr std::size_t kFieldsPerObject = 15;
constexpr std::size_t kLayouts = 600;
constexpr std::size_t kFlows = 800;
constexpr std::size_t kLayoutBytes = 8 * 1024;
constexpr std::size_t kFlowBytes = 10 * 1024;

constexpr std::string_view kApexMeta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ApexClass xmlns=\"http://soap.sforce.com/2006/04/metadata\">\n"
    "    <apiVersion>60.0</apiVersion>\n"
    "    <status>Active</status>\n"
    "</ApexClass>\n";

// Twelve methods per class, so every class body has the same shape and a size fixed by its digits.
std::string apex_class_body(std::size_t i) {
  std::string body = fmt::format("public with sharing class Service_{} {{\n", i);
  for (std::size_t method = 0; method < 12; ++method) {
    body += fmt::format("    public static List<Account> find{0}(Set<Id> ids) {{\n"
                        "        // Accounts of the given ids, newest first.\n"
                        "        return [SELECT Id, Name FROM Account WHERE Id IN :ids\n"
                        "                ORDER BY CreatedDate DESC LIMIT {1}];\n"
                        "    }}\n",
                        method, 100 + method);
  }
  body += "}\n";
  return body;
}

class TreeWriter {
 public:
  explicit TreeWriter(const std::filesystem::path& root) : root_(root) {}

  // Creates missing folders and throws if the stream fails; the bytes count every file written, so
  // a class's part includes its meta file.
  void write(SourceTreePart& part, const std::filesystem::path& relative, std::string_view text) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      throw std::runtime_error("cannot write " + path.string());
    }
    part.bytes += text.size();
  }

 private:
  std::filesystem::path root_;
};

struct Tree {
  // Removed with everything in it when the process ends.
  domain::testing_support::TempDir folder;
  // The order must match the structured binding in the constructor, which names the parts by
  // position.
  std::array<SourceTreePart, 6> parts{{
      {SourceKind::ApexClasses},
      {SourceKind::Objects},
      {SourceKind::Fields},
      {SourceKind::Layouts},
      {SourceKind::Flows},
      {SourceKind::Profiles},
  }};

  Tree() {
    TreeWriter writer(folder.path());
    auto& [classes, objects, fields, layouts, flows, profiles] = parts;
    for (std::size_t i = 0; i < kApexClasses; ++i) {
      const std::string file = fmt::format("classes/Service_{}.cls", i);
      writer.write(classes, file, apex_class_body(i));
      writer.write(classes, file + "-meta.xml", kApexMeta);
      ++classes.components;
    }
    // One object text, one field text, one layout text and one flow text are each generated once
    // and written to every file of their kind, so those files differ only in path.
    const std::string object_text = make_object(0);
    const std::string field_text = make_field();
    for (std::size_t i = 0; i < kObjects; ++i) {
      const std::string object = fmt::format("Object{}__c", i);
      writer.write(objects, fmt::format("objects/{0}/{0}.object-meta.xml", object), object_text);
      ++objects.components;
      for (std::size_t field = 0; field < kFieldsPerObject; ++field) {
        writer.write(fields,
                     fmt::format("objects/{}/fields/Field_{}__c.field-meta.xml", object, field),
                     field_text);
        ++fields.components;
      }
    }
    const std::string layout_text = make_layout(kLayoutBytes);
    for (std::size_t i = 0; i < kLayouts; ++i) {
      // Layouts cycle over the objects: layout 150 goes to Object50__c.
      writer.write(layouts,
                   fmt::format("layouts/Object{}__c-Layout {}.layout-meta.xml", i % kObjects, i),
                   layout_text);
      ++layouts.components;
    }
    const std::string flow_text = make_flow(kFlowBytes);
    for (std::size_t i = 0; i < kFlows; ++i) {
      writer.write(flows, fmt::format("flows/Flow_{}.flow-meta.xml", i), flow_text);
      ++flows.components;
    }
    // Only documents whose kind starts with "profile" are written, each named after its kind.
    for (const GeneratedDocument& document : metadata_documents()) {
      if (document.kind.starts_with("profile")) {
        writer.write(profiles, fmt::format("profiles/{}.profile-meta.xml", document.kind),
                     document.text);
        ++profiles.components;
      }
    }
  }
};

} // namespace

const GeneratedSourceTree& generated_source_tree() {
  // Built on first use, read-only afterwards; its folder goes when the process ends.
  static const Tree tree;
  // The span points into the static tree's parts, so it stays valid for the whole process.
  static const GeneratedSourceTree view{tree.folder.path(), tree.parts};
  return view;
}

} // namespace quillmark::bench
