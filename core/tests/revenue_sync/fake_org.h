// Test helper: the bundle and constraint-model records of small orgs, answered by the SOQL
// texts the Revenue Cloud code sends, filtered by their IN-lists and equalities.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "fake_record_port.h"

namespace quillmark::revenue_sync::testing {

// One record list per object the fake answers; rows across tables link only through matching Id
// strings such as ParentProductId.
struct OrgTables {
  Records products;
  Records classifications;
  Records groups;
  Records components;
  Records options;
  Records entries;
  Records constraint_rows;
  Records expression_sets;
  Records definition_versions;
  Records set_versions;
};

// The unescaped literal after `field = '` in the SOQL text.
inline std::string equal_value(std::string_view soql, std::string_view field) {
  // Finds only the first `field = '`; a missing field gives an empty value. A backslash keeps the
  // next character, so `ApiName = 'a\'b'` gives a'b, and the scan stops at the first unescaped
  // quote or at the end of the text.
  const std::string needle = std::string(field) + " = '";
  const std::size_t at = soql.find(needle);
  if (at == std::string_view::npos) {
    return {};
  }
  std::string value;
  for (std::size_t i = at + needle.size(); i < soql.size() && soql[i] != '\''; ++i) {
    if (soql[i] == '\\' && i + 1 < soql.size()) {
      ++i;
    }
    value += soql[i];
  }
  return value;
}

inline Records filter_equal(const Records& records, std::string_view soql, std::string_view field) {
  // A record without the field, or with a non-string value, gives no text and never matches.
  const std::string value = equal_value(soql, field);
  Records found;
  for (const json::Json& r : records) {
    if (path_text(r, field) == value) {
      found.push_back(r);
    }
  }
  return found;
}

inline Records sorted_by_id(Records records) {
  // Stable, so records with equal Ids, or with no Id (sorted as empty text), keep their table
  // order.
  std::stable_sort(records.begin(), records.end(), [](const json::Json& a, const json::Json& b) {
    return path_text(a, "Id").value_or("") < path_text(b, "Id").value_or("");
  });
  return records;
}

// Installs the answers of the orgs, one table set per alias, on the port.
inline void serve_orgs(FakeRecordPort& port, std::map<std::string, OrgTables> orgs) {
  // Shared ownership keeps the tables alive in every installed rule after this call returns;
  // `port` is captured by reference only while the rules are installed.
  auto tables = std::make_shared<std::map<std::string, OrgTables>>(std::move(orgs));
  const auto rule = [&port, tables](std::string needle, auto answer) {
    port.on_query(std::move(needle),
                  [tables, answer](std::string_view alias, std::string_view soql) -> QueryAnswer {
                    // `operator[]` makes an empty table set for an alias not served, so such an
                    // org answers every query with no records.
                    return answer((*tables)[std::string(alias)], soql);
                  });
  };
  // Rules are added in this order after any the test added earlier, and the first matching needle
  // wins. Here the Name IN-list filters first, then the Type check, then the sort by Id: selecting
  // A in the relations test gives 01tA, 01tA2.
  rule("FROM Product2 WHERE Type = 'Bundle' AND Name IN", [](OrgTables& t, std::string_view q) {
    Records bundles;
    for (const json::Json& r : filter_in(t.products, q, "Name")) {
      if (path_text(r, "Type") == "Bundle") {
        bundles.push_back(r);
      }
    }
    return sorted_by_id(bundles);
  });
  rule("FROM Product2 WHERE Id IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.products, q, "Id"); });
  rule("FROM Product2 WHERE Name IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.products, q, "Name"); });
  rule("FROM ProductClassification ORDER BY Code",
       [](OrgTables& t, std::string_view) { return t.classifications; });
  rule("FROM ProductClassification WHERE Id IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.classifications, q, "Id"); });
  rule("FROM ProductClassification WHERE Code IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.classifications, q, "Code"); });
  rule("FROM ProductComponentGroup WHERE ParentProductId IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.groups, q, "ParentProductId"); });
  rule("FROM ProductComponentGroup WHERE Id IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.groups, q, "Id"); });
  rule("FROM ProductComponentGroup WHERE ParentProduct.Name IN",
       [](OrgTables& t, std::string_view q) {
         return filter_in(t.groups, q, "ParentProduct.Name");
       });
  rule("FROM ProductRelatedComponent WHERE ParentProductId IN",
       [](OrgTables& t, std::string_view q) {
         return filter_in(t.components, q, "ParentProductId");
       });
  rule("FROM ProductRelatedComponent WHERE Id IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.components, q, "Id"); });
  rule("FROM ProductRelatedComponent WHERE ParentProduct.Name IN",
       [](OrgTables& t, std::string_view q) {
         return filter_in(t.components, q, "ParentProduct.Name");
       });
  rule("FROM ProductSellingModelOption WHERE Product2Id IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.options, q, "Product2Id"); });
  rule("FROM PricebookEntry WHERE Product2Id IN",
       [](OrgTables& t, std::string_view q) { return filter_in(t.entries, q, "Product2Id"); });
  rule("FROM ExpressionSetConstraintObj WHERE ReferenceObjectId IN",
       [](OrgTables& t, std::string_view q) {
         return filter_in(t.constraint_rows, q, "ReferenceObjectId");
       });
  rule("FROM ExpressionSetConstraintObj WHERE ExpressionSetId =",
       [](OrgTables& t, std::string_view q) {
         return filter_equal(t.constraint_rows, q, "ExpressionSetId");
       });
  rule("FROM ExpressionSet WHERE UsageType",
       [](OrgTables& t, std::string_view) { return t.expression_sets; });
  rule("FROM ExpressionSet WHERE ApiName", [](OrgTables& t, std::string_view q) {
    return filter_equal(t.expression_sets, q, "ApiName");
  });
  rule("FROM ExpressionSetDefinitionVersion WHERE", [](OrgTables& t, std::string_view q) {
    // Matches on a nested path, so each version record must carry its definition as an object
    // holding DeveloperName.
    return filter_equal(t.definition_versions, q, "ExpressionSetDefinition.DeveloperName");
  });
  rule("FROM ExpressionSetVersion WHERE", [](OrgTables& t, std::string_view q) {
    return filter_equal(t.set_versions, q, "ExpressionSet.ApiName");
  });
}

} // namespace quillmark::revenue_sync::testing
