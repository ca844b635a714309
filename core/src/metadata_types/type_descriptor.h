// The static row that describes a specific or generic metadata type: which names belong to
// it, where its files live in a source tree, how it is listed, and how it is shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "metadata_types/metadata_category.h"

namespace quillmark::metadata_types {

// --- Name rules: which component API names belong to a type.

struct Any {};
struct RequiredSuffix {
  std::string suffix;
};
struct ExcludedSuffixes {
  std::vector<std::string> suffixes;
};
using NameRule = std::variant<Any, RequiredSuffix, ExcludedSuffixes>;

// --- Listing kinds: how the components of a type are listed in an org.

// Names come from the org's object catalogue, not from a metadata listing.
struct ObjectCatalogue {};
// Names come from the CLI metadata listing of this Metadata API type (the package.xml name).
struct MetadataList {
  std::string type_name;
};
enum class RecordSource { ProductBundles, ConstraintModels };
// Components are built from Revenue Cloud records.
struct Records {
  RecordSource source;
};
using ListingKind = std::variant<ObjectCatalogue, MetadataList, Records>;

// --- Path templates: where a type's files live, relative to a package directory.
// The first six forms are the object/folder family; each carries the XML root element name
// of the type's documents.

// objects/<Object>/fields/<Field>.field-meta.xml for the name "<Object>.<Field>".
struct FieldUnderObject {
  std::string root_element;
};
// objects/<Object>/<Object>.object-meta.xml.
struct ObjectFolder {
  std::string root_element;
};
// layouts/<Name>.layout-meta.xml.
struct LayoutFile {
  std::string root_element;
};
// flows/<Name>.flow-meta.xml.
struct FlowFile {
  std::string root_element;
};
// <folder>/<Name>.<suffix>-meta.xml.
struct Flat {
  std::string folder;
  std::string suffix;
  std::string root_element;
};
// objects/<Object>/<folder>/<Child>.<suffix>-meta.xml for the name "<Object>.<Child>".
struct ObjectChild {
  std::string folder;
  std::string suffix;
  std::string root_element;
};
// The source file <folder>/<Name>.<suffix> with its companion <folder>/<Name>.<suffix>-meta.xml,
// whose root element this is.
struct SourceWithMeta {
  std::string folder;
  std::string suffix;
  std::string root_element;
};
// The document <folder>/<document>.<suffix>-meta.xml that holds many components as children.
struct ContainerDocument {
  // A fixed file stem, or none for one document per object, named after the object.
  std::optional<std::string> document_name;
  std::string folder;
  std::string suffix;
  // The root element of the container document.
  std::string container_type;
};
// One child element of a container document; never a whole document of its own.
struct ContainerChild {
  ContainerDocument location;
  std::string child_element;
};
// A folder <folder>/<Name>/ holding the bundle's files.
struct BundleFolder {
  std::string folder;
};

using PathTemplate = std::variant<FieldUnderObject, ObjectFolder, LayoutFile, FlowFile, Flat,
                                  ObjectChild, SourceWithMeta, ContainerChild, BundleFolder>;

// Where one component's XML document lives: a form of the object/folder family, or the
// container document of a container child.
using DocumentLocation = std::variant<FieldUnderObject, ObjectFolder, LayoutFile, FlowFile, Flat,
                                      ObjectChild, ContainerDocument>;

// The document location of the object/folder family and of container children; none for the
// source-file and bundle forms.
std::optional<DocumentLocation> document_location(const PathTemplate& path_template);

// The root element of the type's documents (of the companion for source files, of the
// container for container children); none for bundles.
std::optional<std::string_view> root_element(const PathTemplate& path_template);

// --- The descriptor.

// A document property that the comparison shows as an attribute difference.
struct ComparedField {
  std::string key;
  std::string label;
  // Set only for length, precision and scale of custom fields.
  bool numeric = false;
};

struct TypeDescriptor {
  NameRule name_rule{};
  PathTemplate path_template{};
  ListingKind listing_kind{};
  // The <name> of the type's section in a package.xml manifest.
  std::string package_xml_name{};
  // In the order the comparison shows them.
  std::vector<ComparedField> compared_fields{};
  std::string plural_label{};
  std::string singular_label{};
  // The type that owns the component ("CustomObject" for custom fields).
  std::optional<std::string> parent_type{};
  // A list heading that replaces the plural label.
  std::optional<std::string> group_label{};
  // May be chosen in the type selection and is offered in the client's catalogue.
  bool selectable = true;
  // When false the comparison blocks the type's rows.
  bool deployable = true;
  // Deploying the type leads through the Apex test selection.
  bool opens_test_screen = false;
  // The comparison compares the whole metadata document, not only the compared fields.
  bool compares_whole_document = false;
  MetadataCategory category = MetadataCategory::Core;
};

} // namespace quillmark::metadata_types
