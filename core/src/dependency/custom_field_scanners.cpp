// Reading lookup and roll-up summary references out of a custom field document.
#include "dependency/custom_field_scanners.h"

#include "text/case_mapping.h"

namespace quillmark::dependency {
namespace {

// One kind list serves both rule classes; each value() only receives the kinds its own wanted()
// returns.
enum Wanted : int { ReferenceTo, FilterField, SummarizedField, SummaryForeignKey, SummaryFilter };

// "$Source.Amount__c" names a field of the record being edited, not of another object.
bool names_the_source_record(std::string_view value) {
  // The prefix match ignores ASCII case, so "$SOURCE.Amount__c" is excluded as well; a value
  // shorter than the prefix never matches.
  constexpr std::string_view kSource = "$source.";
  return value.size() >= kSource.size() &&
         text::equals_ignore_ascii_case(value.substr(0, kSource.size()), kSource);
}

// Collects a lookup field's target objects and the custom fields its lookup filter tests.
class LookupRules final : public SingleRootRules {
 public:
  LookupRules() : SingleRootRules("CustomField") {}

  std::optional<int> wanted(const OpenElements& open, const ElementFrame& element) const override {
    if (is_wanted_path(open, element, {"CustomField", "referenceTo"})) {
      return ReferenceTo;
    }
    if (is_wanted_path(open, element, {"CustomField", "lookupFilter", "filterItems", "field"})) {
      return FilterField;
    }
    return std::nullopt;
  }

  // Reference targets are kept as written with no name test; filter fields that name the edited
  // record or fail the custom field test are dropped.
  void value(int wanted, std::string value) override {
    if (wanted == ReferenceTo) {
      result_.reference_targets.insert(std::move(value));
    } else if (!names_the_source_record(value) && is_custom_field_reference(value)) {
      result_.filter_fields.insert(std::move(value));
    }
  }

  // Moves the result out, so a rules object yields its references once.
  LookupReferences finish() { return std::move(result_); }

 private:
  LookupReferences result_;
};

// Collects a roll-up summary's aggregated field, foreign key and filter fields.
class SummaryRules final : public SingleRootRules {
 public:
  SummaryRules() : SingleRootRules("CustomField") {}

  std::optional<int> wanted(const OpenElements& open, const ElementFrame& element) const override {
    if (is_wanted_path(open, element, {"CustomField", "summarizedField"})) {
      return SummarizedField;
    }
    if (is_wanted_path(open, element, {"CustomField", "summaryForeignKey"})) {
      return SummaryForeignKey;
    }
    if (is_wanted_path(open, element, {"CustomField", "summaryFilterItems", "field"})) {
      return SummaryFilter;
    }
    return std::nullopt;
  }

  void value(int wanted, std::string value) override {
    // The custom field test runs before dispatch, so a non-custom summarized field leaves
    // summarized_field empty; a repeated summarizedField or summaryForeignKey replaces the earlier
    // one.
    if (!is_custom_field_reference(value)) {
      return;
    }
    if (wanted == SummarizedField) {
      result_.summarized_field = std::move(value);
    } else if (wanted == SummaryForeignKey) {
      result_.summary_foreign_key = std::move(value);
    } else {
      result_.filter_fields.insert(std::move(value));
    }
  }

  SummaryReferences finish() { return std::move(result_); }

 private:
  SummaryReferences result_;
};

} // namespace

std::expected<LookupReferences, ScanFailure> scan_custom_field_lookups(std::string_view label,
                                                                       std::string_view text) {
  // Each call scans with fresh rules, so nothing carries between documents.
  LookupRules rules;
  return scan_with_rules(label, text, rules);
}

std::expected<SummaryReferences, ScanFailure> scan_custom_field_summaries(std::string_view label,
                                                                          std::string_view text) {
  SummaryRules rules;
  return scan_with_rules(label, text, rules);
}

} // namespace quillmark::dependency
