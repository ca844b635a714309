// The writing helpers shared by the two Revenue Cloud documents.
#include "revenue_documents/document_conventions.h"

#include <utility>

#include "xml/event_writer.h"

namespace quillmark::revenue_documents {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Chooses whether a double quote is escaped: kept in content, &quot; in attributes. Apostrophes
// always stay, so attribute values are only safe inside the double quotes write_attribute uses.
enum class Quotes { Kept, Escaped };

// Every byte outside the switch, including each byte of a multibyte UTF-8 sequence, is copied
// unchanged.
void append_escaped(std::string& out, std::string_view text, Quotes quotes) {
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += quotes == Quotes::Escaped ? std::string_view{"&quot;"} : std::string_view{"\""};
      break;
    default:
      out += c;
    }
  }
}

// In this order: &amp; last, so that "&amp;lt;" becomes "&lt;" and not "<".
constexpr std::pair<std::string_view, std::string_view> kScannedNameEscapes[] = {
    {"&quot;", "\""},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&amp;", "&"},
};

// Each search resumes after the inserted text, so a replacement is never scanned again: "&amp;" to
// "&" in "&amp;amp;" gives "&amp;", not "&".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

using ContentWriter = void (*)(std::string&, std::string_view);

// Shared body of the text and CDATA line writers; only the content encoder differs.
void write_content_line(std::string& out, std::size_t level, std::string_view name,
                        std::string_view text, ContentWriter write_content) {
  append_indent(out, level);
  xml::append_start_tag(out, name);
  write_content(out, text);
  xml::append_end_tag(out, name);
  out += '\n';
}

} // namespace

void append_document_text(std::string& out, std::string_view text) {
  append_escaped(out, text, Quotes::Kept);
}

void append_document_attribute(std::string& out, std::string_view text) {
  append_escaped(out, text, Quotes::Escaped);
}

std::string escape_document_text(std::string_view text) {
  std::string out;
  append_document_text(out, text);
  return out;
}

std::string escape_document_attribute(std::string_view text) {
  std::string out;
  append_document_attribute(out, text);
  return out;
}

// The name is appended exactly as given; only the value is escaped.
void write_attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out.append(name);
  out += "=\"";
  append_document_attribute(out, value);
  out += '"';
}

void write_optional_attribute(std::string& out, std::string_view name,
                              const std::optional<std::string>& value) {
  if (value) {
    write_attribute(out, name, *value);
  }
}

// FieldMap is ordered, so the lines come out sorted by the bytes of the names.
void write_field_lines(std::string& out, const FieldMap& fields, std::size_t level) {
  for (const auto& [name, value] : fields) {
    write_text_line(out, level, name, value);
  }
}

void write_text_line(std::string& out, std::size_t level, std::string_view name,
                     std::string_view text) {
  write_content_line(out, level, name, text, append_document_text);
}

void write_cdata_line(std::string& out, std::size_t level, std::string_view name,
                      std::string_view text) {
  write_content_line(out, level, name, text, append_cdata);
}

void open_element_line(std::string& out, std::size_t level, std::string_view name) {
  append_indent(out, level);
  out += '<';
  out.append(name);
}

void write_markup_line(std::string& out, std::size_t level, std::string_view markup) {
  append_indent(out, level);
  out.append(markup);
  out += '\n';
}

// For "a]]>b" this writes "<![CDATA[a]]]]><![CDATA[>b]]>". The first section ends after "]]", and
// the next one begins with ">".
void append_cdata(std::string& out, std::string_view text) {
  constexpr std::string_view kTerminator = "]]>";
  out += "<![CDATA[";
  std::size_t pos = 0;
  for (std::size_t found = text.find(kTerminator); found != std::string_view::npos;
       found = text.find(kTerminator, pos)) {
    out.append(text.substr(pos, found - pos));
    out += "]]]]><![CDATA[>";
    // The search resumes past the whole terminator, so "]]]>" is split once, with the first "]"
    // copied before the split.
    pos = found + kTerminator.size();
  }
  out.append(text.substr(pos));
  out += "]]>";
}

std::string wrap_cdata(std::string_view text) {
  std::string out;
  append_cdata(out, text);
  return out;
}

void append_indent(std::string& out, std::size_t level) {
  out.append(4 * level, ' ');
}

// The namespace is inserted without escaping.
void append_document_start(std::string& out, std::string_view root, std::string_view ns) {
  out.append(kDeclaration);
  out += "\n<";
  out.append(root);
  out += " xmlns=\"";
  out.append(ns);
  out += "\">\n";
}

// For opening `name="` and closing `"`, the text `<a name="x"><a name="y&amp;lt;">` gives x and
// "y&lt;". The &lt; pass finds nothing, and &amp; is undone last.
std::set<std::string> scan_document_names(std::string_view text, std::string_view opening,
                                          std::string_view closing) {
  std::set<std::string> names;
  std::size_t found = text.find(opening);
  while (found != std::string_view::npos) {
    const std::size_t start = found + opening.size();
    // The next opening bounds this piece, so a piece without a closing never runs into the
    // following name.
    found = text.find(opening, start);
    const std::string_view piece = text.substr(
        start, found == std::string_view::npos ? std::string_view::npos : found - start);
    const std::string_view name = piece.substr(0, piece.find(closing));
    // An empty name, such as from name="", is skipped. The loop still advances because found was
    // already moved on.
    if (name.empty()) {
      continue;
    }
    std::string unescaped{name};
    for (const auto& [from, to] : kScannedNameEscapes) {
      unescaped = replace_all(std::move(unescaped), from, to);
    }
    // The set drops duplicate names and keeps them in byte order.
    names.insert(std::move(unescaped));
  }
  return names;
}

} // namespace quillmark::revenue_documents
