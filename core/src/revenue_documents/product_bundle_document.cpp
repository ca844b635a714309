// The product-bundle document: its writer, its reader and its text scan.
#include "revenue_documents/product_bundle_document.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "revenue_documents/document_reader.h"
#include "text/white_space.h"

namespace quillmark::revenue_documents {
namespace {

// The root element's local name: the writer opens the document with it, and through kBundleFormat
// the reader requires it.
constexpr std::string_view kBundleRoot = "ProductBundle";
// Joins name lists on writing and splits them on reading, so join_names and split_name_list must
// use the same separator; for example {"A", "B"} is written as "A, B".
constexpr std::string_view kNameSeparator = ", ";
// Flags are written only when set. The reader treats a flag as set only when its value is exactly
// this text, so an absent attribute or any other value reads as false.
constexpr std::string_view kTrue = "true";

// Passed to read_document, which checks the root name and namespace; the label names the format in
// that function's failure texts.
constexpr DocumentFormat kBundleFormat{kBundleRoot, kProductBundleNamespace, "product bundle"};

// The nine sections below the root, in the order they are written.
constexpr std::string_view kSections[] = {
    "schema",     "product",       "classifications",     "groups",
    "components", "childProducts", "sellingModelOptions", "priceBookEntries",
    "taggedBy",
};

// The sections that hold records, each with the element of one record; a record's children are
// its fields.
struct RecordSection {
  std::string_view section;
  std::string_view record;
};

// Only these six sections hold records. The schema, product and taggedBy children are handled by
// their own branches in the builder, so a section missing from this table never reaches
// begin_record or last_record_fields.
constexpr RecordSection kRecordSections[] = {
    {"classifications", "classification"},
    {"groups", "group"},
    {"components", "component"},
    {"childProducts", "childProduct"},
    {"sellingModelOptions", "sellingModelOption"},
    {"priceBookEntries", "priceBookEntry"},
};

// --- Writing.

void append_flag(std::string& out, std::string_view name, bool set) {
  // A false flag writes nothing, which the reader reads back as false, so both values survive a
  // write and a read.
  if (set) {
    write_attribute(out, name, kTrue);
  }
}

std::string join_names(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    // Compares addresses rather than values, so a separator goes before every element but the
    // first, even when names repeat; an empty list yields an empty string.
    if (&name != &names.front()) {
      joined.append(kNameSeparator);
    }
    joined.append(name);
  }
  return joined;
}

void write_omitted(std::string& out, std::string_view side, const std::vector<std::string>& names) {
  // An empty list writes no element at all. The reader then leaves that side's vector empty, which
  // matches what was written.
  if (names.empty()) {
    return;
  }
  open_element_line(out, 3, "omitted");
  write_attribute(out, "side", side);
  out += '>';
  append_document_text(out, join_names(names));
  out += "</omitted>\n";
}

// All object entries come first, then the unresolved counts, inside one <schema> element. Each
// object's <compared> line is written even when the list is empty.
void write_schema(std::string& out, const ProductBundleDocument& document) {
  write_markup_line(out, 1, "<schema>");
  for (const BundleSchemaObject& object : document.schema_objects) {
    open_element_line(out, 2, "object");
    write_attribute(out, "name", object.object_api_name);
    out += ">\n";
    // An empty list writes empty text. split_name_list turns empty or white-space-only text back
    // into an empty vector, not into one empty name.
    write_text_line(out, 3, "compared", join_names(object.compared));
    write_omitted(out, "source", object.omitted_source);
    write_omitted(out, "target", object.omitted_target);
    write_markup_line(out, 2, "</object>");
  }
  for (const UnresolvedCount& unresolved : document.unresolved_counts) {
    open_element_line(out, 2, "unresolved");
    write_attribute(out, "object", unresolved.object_api_name);
    // Written as plain decimal digits, which parse_count reads back.
    write_attribute(out, "count", fmt::format("{}", unresolved.count));
    out += "/>\n";
  }
  write_markup_line(out, 1, "</schema>");
}

void write_product(std::string& out, const BundleProduct& product) {
  write_markup_line(out, 1, "<product>");
  write_field_lines(out, product.fields, 2);
  // basedOn goes after the fields; on reading, a child named basedOn under <product> is kept apart
  // from the fields.
  if (product.based_on) {
    write_text_line(out, 2, "basedOn", *product.based_on);
  }
  write_markup_line(out, 1, "</product>");
}

// A record element whose start tag the caller has opened: the closing bracket, the fields, any
// trailing lines, the end tag.
void close_record(std::string& out, std::string_view record, const FieldMap& fields,
                  const std::optional<std::string>& based_on = std::nullopt) {
  // The caller has already written the record's name and attributes, so this writes only the
  // closing bracket. Fields go at depth 3 and the end tag at depth 2, matching the record start
  // tag.
  out += ">\n";
  write_field_lines(out, fields, 3);
  if (based_on) {
    write_text_line(out, 3, "basedOn", *based_on);
  }
  write_markup_line(out, 2, fmt::format("</{}>", record));
}

template <typename Record, typename WriteRecord>
void write_section(std::string& out, std::string_view section, const std::vector<Record>& records,
                   WriteRecord write_record) {
  // The section element is written even when it holds no records. The section order comes from the
  // call order in write_product_bundle_document.
  write_markup_line(out, 1, fmt::format("<{}>", section));
  for (const Record& record : records) {
    write_record(record);
  }
  write_markup_line(out, 1, fmt::format("</{}>", section));
}

void write_component_child(std::string& out, const ComponentChild& child) {
  // Exactly one of the two child attributes is written for each component, which is the rule
  // begin_component enforces when reading.
  if (const auto* product = std::get_if<ChildProduct>(&child)) {
    write_attribute(out, "childProduct", product->name);
  } else {
    write_attribute(out, "childClassification", std::get<ChildClassification>(child).code);
  }
}

// --- Reading.

std::unexpected<DocumentReadError> bundle_failure(std::string message) {
  return std::unexpected(DocumentReadError{std::move(message)});
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
}

// Returns a pointer into the static table, or null when the section holds no records.
const RecordSection* record_section(std::string_view section) {
  const auto found = std::ranges::find(kRecordSections, section, &RecordSection::section);
  return found == std::end(kRecordSections) ? nullptr : &*found;
}

bool is_record_place(std::string_view section, std::string_view record) {
  const RecordSection* found = record_section(section);
  return found != nullptr && found->record == record;
}

// An optional leading plus sign, then decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  // std::from_chars does not accept a plus sign for unsigned types, so it is removed here first. A
  // lone "+" then becomes empty and is rejected.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  // Rejects empty text, '-', white space and any other non-digit, so "+42" gives 42 while "-1" and
  // " 7" give nothing.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // A value above the 64-bit range fails with an out-of-range error; for example
  // "18446744073709551616" gives nothing.
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return count;
}

// The attributes of one element read in order; the first fault is kept and later reads are
// skipped, so the fault reported is the first in reading order.
class AttributeReads {
 public:
  // Keeps a reference to the element event, so an AttributeReads must not outlive the event it
  // reads.
  AttributeReads(const xml::Event& element, std::string_view element_name)
      : element_(element), element_name_(element_name) {}

  // After a fault this returns an empty string, so any value taken here is meaningful only when
  // status() reports success.
  std::string required(std::string_view name) {
    if (!failure_) {
      auto value = required_document_attribute(element_, element_name_, name);
      if (value) {
        return std::move(*value);
      }
      failure_ = std::move(value.error());
    }
    return {};
  }

  // The same as required(), but a missing attribute is not a fault; after an earlier fault it
  // returns nothing.
  std::optional<std::string> optional(std::string_view name) {
    if (!failure_) {
      auto value = find_document_attribute(element_, name);
      if (value) {
        return std::move(*value);
      }
      failure_ = std::move(value.error());
    }
    return std::nullopt;
  }

  std::expected<void, DocumentReadError> status() const {
    if (failure_) {
      return std::unexpected(*failure_);
    }
    return {};
  }

 private:
  const xml::Event& element_;
  std::string_view element_name_;
  std::optional<DocumentReadError> failure_;
};

// read_document calls begin_element at each start tag and end_element at each end tag, and both
// build document_ in place. take() moves the result out and is meant to be called once, after a
// successful read.
class ProductBundleBuilder final : public DocumentBuilder {
 public:
  std::expected<void, DocumentReadError> begin_element(const ElementPlace& place,
                                                       const xml::Event& element) override;
  std::expected<void, DocumentReadError> end_element(const ElementPlace& place,
                                                     std::string& text) override;

  ProductBundleDocument take() { return std::move(document_); }

 private:
  std::expected<void, DocumentReadError> begin_schema_entry(std::string_view name,
                                                            const xml::Event& element);
  std::expected<void, DocumentReadError> begin_record(std::string_view name,
                                                      const xml::Event& element);
  std::expected<void, DocumentReadError> begin_component(const xml::Event& element);
  std::expected<void, DocumentReadError> end_omitted(std::string& text);
  FieldMap& last_record_fields(std::string_view section);

  ProductBundleDocument document_;
  // The side of the <omitted> element being read.
  std::string omitted_side_;
};

std::expected<void, DocumentReadError>
ProductBundleBuilder::begin_element(const ElementPlace& place, const xml::Event& element) {
  // Dispatches on depth below the root. Depth 0 holds the sections; depth 1 holds schema entries,
  // product fields, tagging models and records; depth 2 holds object children and record fields.
  // Any deeper element falls through to not_expected.
  const std::span<const std::string> parents = place.parents;
  const std::string_view name = place.name;
  if (parents.empty()) {
    // Sections carry no attributes, so accepting the name is all that is done.
    if (is_one_of(name, kSections)) {
      return {};
    }
  } else if (parents.size() == 1) {
    const std::string_view section = parents[0];
    if (section == "schema") {
      return begin_schema_entry(name, element);
    }
    // Any element name is allowed under <product>, because each child is a field named by its
    // element.
    if (section == "product" || (section == "taggedBy" && name == "model")) {
      return {};
    }
    if (is_record_place(section, name)) {
      return begin_record(name, element);
    }
  } else if (parents.size() == 2) {
    if (parents[0] == "schema" && parents[1] == "object") {
      if (name == "compared") {
        return {};
      }
      if (name == "omitted") {
        // The side is only stored here. It is checked in end_omitted, so an unknown side fails at
        // the end tag rather than here.
        auto side = required_document_attribute(element, "omitted", "side");
        if (!side) {
          return std::unexpected(std::move(side.error()));
        }
        omitted_side_ = std::move(*side);
        return {};
      }
    } else if (is_record_place(parents[0], parents[1])) {
      return {};
    }
  }
  return std::unexpected(not_expected(name));
}

std::expected<void, DocumentReadError>
ProductBundleBuilder::begin_schema_entry(std::string_view name, const xml::Event& element) {
  if (name == "object") {
    auto object_name = required_document_attribute(element, "object", "name");
    if (!object_name) {
      return std::unexpected(std::move(object_name.error()));
    }
    // Pushed at the start tag, so the <compared> and <omitted> ends inside this object can write
    // into schema_objects.back().
    document_.schema_objects.push_back(BundleSchemaObject{.object_api_name = *object_name});
    return {};
  }
  if (name == "unresolved") {
    AttributeReads reads(element, "unresolved");
    // Both attributes are read before status is checked; if 'object' is missing, 'count' is not
    // read, so the fault names 'object'.
    std::string object = reads.required("object");
    const std::string count_text = reads.required("count");
    if (auto read = reads.status(); !read) {
      return read;
    }
    // The count is parsed only once both attributes are present, so a missing attribute is
    // reported before a malformed number.
    const std::optional<std::uint64_t> count = parse_count(count_text);
    if (!count) {
      return bundle_failure("<unresolved> has a 'count' that is not a number");
    }
    document_.unresolved_counts.push_back(UnresolvedCount{std::move(object), *count});
    return {};
  }
  return std::unexpected(not_expected(name));
}

std::expected<void, DocumentReadError>
ProductBundleBuilder::begin_record(std::string_view name, const xml::Event& element) {
  // Components go to their own method because they need the check that exactly one child attribute
  // is present.
  if (name == "component") {
    return begin_component(element);
  }
  AttributeReads reads(element, name);
  if (name == "classification") {
    std::string code = reads.required("code");
    std::optional<std::string> parent = reads.optional("parent");
    document_.classifications.push_back(BundleClassification{std::move(code), std::move(parent)});
  } else if (name == "group") {
    std::string group_name = reads.required("name");
    std::optional<std::string> parent = reads.optional("parent");
    document_.groups.push_back(BundleGroup{std::move(group_name), std::move(parent)});
  } else if (name == "childProduct") {
    BundleChildProduct child;
    child.name = reads.required("name");
    child.bundle = reads.optional("bundle") == kTrue;
    document_.child_products.push_back(std::move(child));
  } else if (name == "priceBookEntry") {
    BundlePriceBookEntry entry;
    entry.product = reads.required("product");
    entry.price_book = reads.required("priceBook");
    entry.selling_model = reads.optional("sellingModel");
    entry.currency = reads.optional("currency");
    entry.standard = reads.optional("standard") == kTrue;
    document_.price_book_entries.push_back(std::move(entry));
  } else {
    std::string product = reads.required("product");
    std::string selling_model = reads.required("sellingModel");
    document_.selling_model_options.push_back(
        BundleSellingModelOption{std::move(product), std::move(selling_model)});
  }
  // On a fault the whole read fails, so a record appended with missing parts is never seen.
  return reads.status();
}

std::expected<void, DocumentReadError>
ProductBundleBuilder::begin_component(const xml::Event& element) {
  AttributeReads reads(element, "component");
  std::optional<std::string> product = reads.optional("childProduct");
  std::optional<std::string> classification = reads.optional("childClassification");
  // Attribute faults are reported before the exclusivity check, so a malformed attribute is the
  // error a caller sees.
  if (auto read = reads.status(); !read) {
    return read;
  }
  // Fails when both attributes are present and when neither is.
  if (product.has_value() == classification.has_value()) {
    return bundle_failure(
        "<component> must carry exactly one of 'childProduct', 'childClassification'");
  }
  BundleComponent component;
  component.child = product ? ComponentChild{ChildProduct{std::move(*product)}}
                            : ComponentChild{ChildClassification{std::move(*classification)}};
  // Reading continues through the same AttributeReads, so a fault in these optional attributes is
  // reported by the final status().
  component.group = reads.optional("group");
  component.relationship_type = reads.optional("relationshipType");
  component.parent_selling_model = reads.optional("parentSellingModel");
  component.child_selling_model = reads.optional("childSellingModel");
  document_.components.push_back(std::move(component));
  return reads.status();
}

std::expected<void, DocumentReadError> ProductBundleBuilder::end_element(const ElementPlace& place,
                                                                         std::string& text) {
  const std::span<const std::string> parents = place.parents;
  const std::string_view name = place.name;
  // Sections, schema entries and record elements need nothing at their end tags, because their
  // attributes were taken at the start. Text directly inside them is discarded.
  if (parents.size() == 1) {
    if (parents[0] == "product") {
      if (name == "basedOn") {
        document_.product.based_on = std::move(text);
      } else {
        // Assigns by element name, so a field name that appears twice keeps the later text.
        document_.product.fields[std::string{name}] = std::move(text);
      }
    } else if (parents[0] == "taggedBy" && name == "model") {
      document_.tagged_by.push_back(std::move(text));
    }
  } else if (parents.size() == 2) {
    if (parents[0] == "schema") {
      if (name == "compared") {
        // back() exists because begin_element allows <compared> only inside an <object>, whose
        // start tag pushed the entry.
        document_.schema_objects.back().compared = split_name_list(text);
      } else if (name == "omitted") {
        return end_omitted(text);
      }
    } else if (parents[0] == "childProducts" && name == "basedOn") {
      document_.child_products.back().based_on = std::move(text);
    } else {
      last_record_fields(parents[0])[std::string{name}] = std::move(text);
    }
  }
  return {};
}

std::expected<void, DocumentReadError> ProductBundleBuilder::end_omitted(std::string& text) {
  BundleSchemaObject& object = document_.schema_objects.back();
  // The side stored at the <omitted> start tag picks the list, and a second element for the same
  // side replaces the first.
  if (omitted_side_ == "source") {
    object.omitted_source = split_name_list(text);
  } else if (omitted_side_ == "target") {
    object.omitted_target = split_name_list(text);
  } else {
    return bundle_failure(fmt::format("<omitted> has an unknown side '{}'", omitted_side_));
  }
  return {};
}

// The place was checked on the way in, so the section is a record section with a record open.
FieldMap& ProductBundleBuilder::last_record_fields(std::string_view section) {
  if (section == "classifications") {
    return document_.classifications.back().fields;
  }
  if (section == "groups") {
    return document_.groups.back().fields;
  }
  if (section == "components") {
    return document_.components.back().fields;
  }
  if (section == "childProducts") {
    return document_.child_products.back().fields;
  }
  if (section == "sellingModelOptions") {
    return document_.selling_model_options.back().fields;
  }
  return document_.price_book_entries.back().fields;
}

} // namespace

std::string write_product_bundle_document(const ProductBundleDocument& document) {
  std::string out;
  // Writes the root start tag in the bundle namespace. The sections follow in the order of
  // kSections, and every one is written even when empty.
  append_document_start(out, kBundleRoot, kProductBundleNamespace);
  write_schema(out, document);
  write_product(out, document.product);
  write_section(out, "classifications", document.classifications,
                [&](const BundleClassification& classification) {
                  open_element_line(out, 2, "classification");
                  write_attribute(out, "code", classification.code);
                  write_optional_attribute(out, "parent", classification.parent);
                  close_record(out, "classification", classification.fields);
                });
  write_section(out, "groups", document.groups, [&](const BundleGroup& group) {
    open_element_line(out, 2, "group");
    write_attribute(out, "name", group.name);
    write_optional_attribute(out, "parent", group.parent);
    close_record(out, "group", group.fields);
  });
  write_section(out, "components", document.components, [&](const BundleComponent& component) {
    open_element_line(out, 2, "component");
    write_component_child(out, component.child);
    write_optional_attribute(out, "group", component.group);
    write_optional_attribute(out, "relationshipType", component.relationship_type);
    write_optional_attribute(out, "parentSellingModel", component.parent_selling_model);
    write_optional_attribute(out, "childSellingModel", component.child_selling_model);
    close_record(out, "component", component.fields);
  });
  write_section(out, "childProducts", document.child_products,
                [&](const BundleChildProduct& child) {
                  open_element_line(out, 2, "childProduct");
                  write_attribute(out, "name", child.name);
                  append_flag(out, "bundle", child.bundle);
                  close_record(out, "childProduct", child.fields, child.based_on);
                });
  write_section(out, "sellingModelOptions", document.selling_model_options,
                [&](const BundleSellingModelOption& option) {
                  open_element_line(out, 2, "sellingModelOption");
                  write_attribute(out, "product", option.product);
                  write_attribute(out, "sellingModel", option.selling_model);
                  close_record(out, "sellingModelOption", option.fields);
                });
  write_section(out, "priceBookEntries", document.price_book_entries,
                [&](const BundlePriceBookEntry& entry) {
                  open_element_line(out, 2, "priceBookEntry");
                  write_attribute(out, "product", entry.product);
                  write_attribute(out, "priceBook", entry.price_book);
                  write_optional_attribute(out, "sellingModel", entry.selling_model);
                  write_optional_attribute(out, "currency", entry.currency);
                  append_flag(out, "standard", entry.standard);
                  close_record(out, "priceBookEntry", entry.fields);
                });
  write_section(out, "taggedBy", document.tagged_by,
                [&](const std::string& model) { write_text_line(out, 2, "model", model); });
  out += "</ProductBundle>\n";
  return out;
}

std::expected<ProductBundleDocument, DocumentReadError>
read_product_bundle_document(std::string_view text) {
  ProductBundleBuilder builder;
  // On any fault the partly built document is dropped together with the builder, so callers never
  // see a partial result.
  if (auto read = read_document(text, kBundleFormat, builder); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return builder.take();
}

std::vector<std::string> split_name_list(std::string_view text) {
  std::vector<std::string> names;
  // Empty or white-space-only text gives no names. Any other text is split on exactly ", ", and
  // the pieces are not trimmed.
  if (text::trim_white_space(text).empty()) {
    return names;
  }
  std::size_t pos = 0;
  // For example, "A, B" gives {"A", "B"}, "A,B" gives {"A,B"}, and "A, " gives {"A", ""}.
  for (std::size_t separator = text.find(kNameSeparator); separator != std::string_view::npos;
       separator = text.find(kNameSeparator, pos)) {
    names.emplace_back(text.substr(pos, separator - pos));
    pos = separator + kNameSeparator.size();
  }
  // Whatever follows the last separator, or the whole text when there is none, becomes the last
  // name.
  names.emplace_back(text.substr(pos));
  return names;
}

std::set<std::string> bundle_tagging_model_names(std::string_view document_text) {
  // Uses the shared text scan on the <model> tags that the writer puts inside taggedBy, instead of
  // a full read_document pass.
  return scan_document_names(document_text, "<model>", "</model>");
}

} // namespace quillmark::revenue_documents
