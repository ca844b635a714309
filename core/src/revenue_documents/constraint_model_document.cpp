// The constraint-model document: its writer, its reader and its text scan.
#include "revenue_documents/constraint_model_document.h"

#include <algorithm>

#include <fmt/format.h>

#include "revenue_documents/document_reader.h"

namespace quillmark::revenue_documents {
namespace {

constexpr std::string_view kRoot = "ConstraintModel";

// Gives the shared reader the root name and namespace to require, and the label for its messages,
// as in "root element must be ConstraintModel in the constraint model namespace".
constexpr DocumentFormat kFormat{kRoot, kConstraintModelNamespace, "constraint model"};

// "xmlns" and "xmlns:p" are declarations. "xmlnsfoo" is not one, because the prefix test includes
// the colon.
bool is_namespace_declaration(std::string_view qualified_name) {
  return qualified_name == "xmlns" || qualified_name.starts_with("xmlns:");
}

void write_versions(std::string& out, std::vector<ConstraintModelVersion> versions) {
  // The sort is stable, so versions sharing a name keep their input order: [b, a#1, a#2] is
  // written as a#1, a#2, b. It sorts this function's own copy, which is why the vector is taken by
  // value.
  std::ranges::stable_sort(versions, {}, &ConstraintModelVersion::name);
  write_markup_line(out, 1, "<versions>");
  for (const ConstraintModelVersion& version : versions) {
    open_element_line(out, 2, "version");
    write_attribute(out, "name", version.name);
    write_attribute(out, "status", version.status);
    out += ">\n";
    // Both lines are written even for empty text. CDATA keeps any markup quoted inside a shell or
    // model literally.
    write_cdata_line(out, 3, "shell", version.shell);
    write_cdata_line(out, 3, "constraintModel", version.constraint_model_text);
    write_markup_line(out, 2, "</version>");
  }
  write_markup_line(out, 1, "</versions>");
}

// A set sorts the tags and writes a tag equal to another in every part once.
void write_tags(std::string& out, const std::vector<ConstraintModelTag>& tags) {
  const std::set<ConstraintModelTag> sorted(tags.begin(), tags.end());
  write_markup_line(out, 1, "<tags>");
  for (const ConstraintModelTag& tag : sorted) {
    open_element_line(out, 2, "tag");
    write_attribute(out, "type", tag.type);
    write_attribute(out, "tag", tag.tag);
    // Further attributes are written in their stored order, which the tag ordering also compares,
    // so the same pairs in another order make a different tag.
    for (const auto& [name, value] : tag.further_attributes) {
      write_attribute(out, name, value);
    }
    // Written after the further attributes and only when present. An empty string still gives
    // unresolved="".
    write_optional_attribute(out, "unresolved", tag.unresolved);
    out += "/>\n";
  }
  write_markup_line(out, 1, "</tags>");
}

// Fed by read_document for each element below the root, which itself never reaches the builder.
// Texts arrive in end_element when the element closes.
class ConstraintModelBuilder final : public DocumentBuilder {
 public:
  std::expected<void, DocumentReadError> begin_element(const ElementPlace& place,
                                                       const xml::Event& element) override;
  std::expected<void, DocumentReadError> end_element(const ElementPlace& place,
                                                     std::string& text) override;

  // Moves the document out; call it once, after a successful read.
  ConstraintModelDocument take() { return std::move(document_); }

 private:
  std::expected<void, DocumentReadError> begin_version(const xml::Event& element);
  std::expected<void, DocumentReadError> begin_tag(const xml::Event& element);

  ConstraintModelDocument document_;
};

std::expected<void, DocumentReadError>
ConstraintModelBuilder::begin_element(const ElementPlace& place, const xml::Event& element) {
  // parents leaves out the root, so empty parents means a direct child of ConstraintModel.
  const std::span<const std::string> parents = place.parents;
  const std::string_view name = place.name;
  if (parents.empty()) {
    if (name == "definition" || name == "versions" || name == "tags") {
      return {};
    }
  } else if (parents.size() == 1) {
    if (parents[0] == "versions" && name == "version") {
      return begin_version(element);
    }
    if (parents[0] == "tags" && name == "tag") {
      return begin_tag(element);
    }
  } else if (parents.size() == 2 && parents[0] == "versions") {
    if (name == "shell" || name == "constraintModel") {
      return {};
    }
  }
  // Anything else fails with "<name> is not expected in this document", for example a <tag> inside
  // <versions>.
  return std::unexpected(not_expected(name));
}

std::expected<void, DocumentReadError>
ConstraintModelBuilder::begin_version(const xml::Event& element) {
  auto name = required_document_attribute(element, "version", "name");
  if (!name) {
    return std::unexpected(std::move(name.error()));
  }
  auto status = required_document_attribute(element, "version", "status");
  if (!status) {
    return std::unexpected(std::move(status.error()));
  }
  // Appended at the start tag so that the later shell and constraintModel ends can fill
  // versions.back().
  document_.versions.push_back(
      ConstraintModelVersion{.name = std::move(*name), .status = std::move(*status)});
  return {};
}

std::expected<void, DocumentReadError>
ConstraintModelBuilder::begin_tag(const xml::Event& element) {
  // Every attribute is read, so a malformed or duplicate one fails the tag even when it is not one
  // of the named keys.
  auto attributes = read_document_attributes(element);
  if (!attributes) {
    return std::unexpected(std::move(attributes.error()));
  }
  std::optional<std::string> type;
  std::optional<std::string> tag_name;
  ConstraintModelTag tag;
  for (DocumentAttribute& attribute : *attributes) {
    const std::string& name = attribute.local_name;
    if (is_namespace_declaration(attribute.qualified_name)) {
      // Scope, not a record key: the writer puts every tag in the document's own namespace.
      continue;
    }
    // Matching is by local name, so a later attribute with the same local name overwrites the
    // earlier value.
    if (name == "type") {
      type = std::move(attribute.value);
    } else if (name == "tag") {
      tag_name = std::move(attribute.value);
    } else if (name == "unresolved") {
      tag.unresolved = std::move(attribute.value);
    } else if (attribute.qualified_name != name) {
      // A record key is written under its name alone, with no declaration for a prefix: kept
      // under its local name it could come back empty (`a:`) or twice (`p:key`, `q:key`), and
      // kept whole it would be written with a prefix nothing binds.
      return std::unexpected(DocumentReadError{
          fmt::format("attribute: '{}' has a namespace prefix", attribute.qualified_name)});
    } else {
      tag.further_attributes.emplace_back(std::move(attribute.local_name),
                                          std::move(attribute.value));
    }
  }
  // Checked only after the whole walk, so a prefix fault found during the walk is reported ahead
  // of a missing type.
  if (!type) {
    return std::unexpected(DocumentReadError{"<tag> has no 'type' attribute"});
  }
  if (!tag_name) {
    return std::unexpected(DocumentReadError{"<tag> has no 'tag' attribute"});
  }
  tag.type = std::move(*type);
  tag.tag = std::move(*tag_name);
  document_.tags.push_back(std::move(tag));
  return {};
}

std::expected<void, DocumentReadError>
ConstraintModelBuilder::end_element(const ElementPlace& place, std::string& text) {
  // The reader clears its buffer after end_element returns, so moving the text out loses nothing.
  if (place.parents.empty() && place.name == "definition") {
    document_.definition = std::move(text);
  } else if (place.parents.size() == 2 && place.name == "shell") {
    document_.versions.back().shell = std::move(text);
  } else if (place.parents.size() == 2 && place.name == "constraintModel") {
    document_.versions.back().constraint_model_text = std::move(text);
  }
  // Other ends, such as version, tag and the containers, need nothing; any text they held is
  // dropped.
  return {};
}

} // namespace

// Always writes definition, versions and tags, in that order and even when empty. The document's
// name field is not written.
std::string write_constraint_model_document(const ConstraintModelDocument& document) {
  std::string out;
  append_document_start(out, kRoot, kConstraintModelNamespace);
  write_cdata_line(out, 1, "definition", document.definition);
  write_versions(out, document.versions);
  write_tags(out, document.tags);
  out += "</ConstraintModel>\n";
  return out;
}

std::expected<ConstraintModelDocument, DocumentReadError>
read_constraint_model_document(std::string_view text) {
  ConstraintModelBuilder builder;
  // The first fault from the reader or the builder ends the read, and the partly built document is
  // dropped.
  if (auto read = read_document(text, kFormat, builder); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return builder.take();
}

std::set<std::string> constraint_model_version_names(std::string_view document_text) {
  std::set<std::string> names;
  // Uses the full read, not a text scan, so version markup quoted inside CDATA is never counted.
  // Any read fault gives an empty set.
  auto document = read_constraint_model_document(document_text);
  if (!document) {
    return names;
  }
  for (ConstraintModelVersion& version : document->versions) {
    if (!version.name.empty()) {
      names.insert(std::move(version.name));
    }
  }
  return names;
}

std::vector<std::string>
collect_active_versions(const std::vector<ConstraintModelVersion>& versions) {
  std::vector<std::string> active;
  for (const ConstraintModelVersion& version : versions) {
    // The comparison is by exact bytes: "active" or "Active " does not match.
    if (version.status == "Active") {
      active.push_back(version.name);
    }
  }
  return active;
}

} // namespace quillmark::revenue_documents
