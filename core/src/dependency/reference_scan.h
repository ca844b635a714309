// The one way every reference scanner reads a retrieved metadata document: a single forward
// pass that captures the text of wanted elements and refuses what cannot be trusted.
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/element_frame.h"

namespace quillmark::dependency {

// The failure of one scan: the caller's label, copied unchanged, and what is wrong.
struct ScanFailure {
  std::string label;
  std::string message;

  friend bool operator==(const ScanFailure&, const ScanFailure&) = default;
};

using documents::ElementFrame;
using OpenElements = std::vector<ElementFrame>;

// One text or CDATA piece decoded: UTF-8 checked, the five entities and character references
// replaced. The empty text when the bytes are not UTF-8 or a reference cannot be replaced.
std::string read_xml_text_value(std::string_view raw);

// "Object.Field__c": a non-empty object part before the first '.', a field part without a
// further '.', ending in "__c" and carrying no namespace prefix.
bool is_custom_field_reference(std::string_view value);

// True when `open` followed by `element` is exactly `path` (local names from the root down)
// and every one of them is in the Metadata API namespace.
bool is_wanted_path(const OpenElements& open, const ElementFrame& element,
                    std::initializer_list<std::string_view> path);

// What one scanner adds to the common reading. `open` never holds the element concerned.
class ScanRules {
 public:
  virtual ~ScanRules() = default;

  virtual bool is_root(const ElementFrame& element) const = 0;
  virtual std::string root_failure() const = 0;

  // An id for the wanted element that starts, or none.
  virtual std::optional<int> wanted(const OpenElements& /*open*/,
                                    const ElementFrame& /*element*/) const {
    return std::nullopt;
  }
  // The trimmed value of a captured element; empty values only when `keeps_empty` says so.
  virtual void value(int /*wanted*/, std::string /*value*/) {}
  virtual bool keeps_empty(int /*wanted*/) const { return false; }

  // Every start tag (after the root check) and every end tag (after its value, if any).
  virtual void element_started(const OpenElements& /*open*/, const ElementFrame& /*element*/) {}
  virtual void element_ended(const OpenElements& /*open*/, const ElementFrame& /*element*/) {}
  // A text or CDATA piece read while nothing is captured, raw as written.
  virtual void uncaptured_text(const OpenElements& /*open*/, std::string_view /*raw*/) {}
};

// Skips leading U+FEFF characters and reads the whole document through `rules`. Failures: the
// root check, a DOCTYPE, a reference that cannot be resolved inside a captured value, the
// reader's own errors, no root, elements left open.
std::expected<void, ScanFailure> run_reference_scan(std::string_view label, std::string_view text,
                                                    ScanRules& rules);

// Runs a scan and hands back what the rules collected (`rules.finish()`), or the failure.
template <typename Rules>
auto scan_with_rules(std::string_view label, std::string_view text, Rules& rules)
    -> std::expected<decltype(rules.finish()), ScanFailure> {
  if (auto scanned = run_reference_scan(label, text, rules); !scanned) {
    return std::unexpected(std::move(scanned.error()));
  }
  return rules.finish();
}

// A root check for scanners with one root in the Metadata API namespace.
class SingleRootRules : public ScanRules {
 public:
  explicit SingleRootRules(std::string_view root) : root_(root) {}
  bool is_root(const ElementFrame& element) const override { return element.is(root_); }
  std::string root_failure() const override;

 private:
  std::string_view root_;
};

} // namespace quillmark::dependency
