// Standard, local custom and managed names, suffix by suffix and with the letter case that matters.
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "documents/api_name_predicates.h"

namespace quillmark::documents {
namespace {

TEST(ApiNamePredicates, NamesByForm) {
  struct Case {
    std::string_view name;
    bool namespaced;
    bool standard;
    bool local_custom_object;
  };
  // Each row gives a name and the three answers expected; the predicates are judged apart, so one
  // name can be both namespaced and standard.
  const Case cases[] = {
      {"ns__Invoice__c", true, true, false},
      {"ns__Setting__mdt", true, true, false},
      {"ns__Alert__e", true, true, false},
      {"Invoice__c", false, false, true},
      {"Setting__mdt", false, false, false},
      {"Alert__e", false, false, false},
      {"Account", false, true, false},
      {"ns__Invoice", false, true, false},
      {"c", false, true, false},
      {"__c", false, false, true},
      {"Invoice__C", false, true, false},
      {"mdt", false, true, false},
      {"1ns__Invoice__c", false, false, true},
  };
  // Case matters: Invoice__C counts as standard, not as a local custom object, and a prefix
  // starting with a digit is no namespace, so 1ns__Invoice__c is a local custom object.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_namespaced_custom_name(c.name), c.namespaced);
    EXPECT_EQ(is_standard_api_name(c.name), c.standard);
    EXPECT_EQ(is_local_custom_object_name(c.name), c.local_custom_object);
  }
  // No name at all is not a local custom object.
  EXPECT_FALSE(is_local_custom_object_name(std::nullopt));
}

} // namespace
} // namespace quillmark::documents
