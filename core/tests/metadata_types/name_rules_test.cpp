// Component name predicates: dotted names, identifiers, namespaces, suffixes, type rules and
// layout item keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metadata_types/name_rules.h"
#include "metadata_types/type_catalogue.h"

namespace quillmark::metadata_types {
namespace {

using ::testing::Optional;
using ::testing::Pair;

// The split happens at the first dot only, and later dots stay in the second half. Empty halves
// still split, while a name with no dot, including the empty name, gives nullopt.
TEST(SplitDottedName, SplitsAtTheFirstDot) {
  EXPECT_THAT(split_dotted_name("Account.Name.Extra"), Optional(Pair("Account", "Name.Extra")));
  // A leading dot gives an empty object part. The split accepts it and leaves the judgement to
  // is_valid_dotted_name.
  EXPECT_THAT(split_dotted_name(".x"), Optional(Pair("", "x")));
  EXPECT_THAT(split_dotted_name("Account."), Optional(Pair("Account", "")));
  EXPECT_EQ(split_dotted_name("Account"), std::nullopt);
  EXPECT_EQ(split_dotted_name(""), std::nullopt);
}

// Both predicates must agree on every row. Only ASCII is accepted, so the UTF-8 bytes of "é" fail
// whether they come at the start or the end. The first character must be a letter, which rules out
// both digits and '_'.
TEST(IsPlainIdentifier, AcceptsAnAsciiLetterThenLettersDigitsAndUnderscores) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  const Case cases[] = {
      {"a", true},
      {"A_1", true},
      {"x__c", true},
      {"Account", true},
      {"", false},
      {"1abc", false},
      {"_abc", false},
      {"a-b", false},
      {"a.b", false},
      {"caf\xC3\xA9", false},
      {"\xC3\xA9t\xC3\xA9", false},
      {"a b", false},
      {"a/b", false},
  };
  // The name is streamed after each check so that a failure shows which row broke.
  for (const Case& c : cases) {
    EXPECT_EQ(is_plain_identifier(c.name), c.plain) << c.name;
    EXPECT_EQ(is_plain_api_name(c.name), c.plain) << c.name;
  }
}

// The prefix "standard-" is matched case-sensitively and must be followed by a plain identifier.
// So an empty or digit-first remainder fails, and so does "Standard-".
TEST(IsStandardTabName, NeedsThePrefixAndAPlainIdentifier) {
  EXPECT_TRUE(is_standard_tab_name("standard-Account"));
  EXPECT_TRUE(is_standard_tab_name("standard-a_1"));
  EXPECT_FALSE(is_standard_tab_name("standard-"));
  EXPECT_FALSE(is_standard_tab_name("standard-1x"));
  EXPECT_FALSE(is_standard_tab_name("Standard-Account"));
  EXPECT_FALSE(is_standard_tab_name("Account"));
}

TEST(ContainsHelpers, FindDoubleUnderscoreAndSlash) {
  EXPECT_TRUE(contains_double_underscore("ns__X"));
  EXPECT_TRUE(contains_double_underscore("__"));
  EXPECT_FALSE(contains_double_underscore("a_b_c"));
  EXPECT_TRUE(contains_slash("a/b"));
  // Only '/' counts for contains_slash; a backslash is not reported.
  EXPECT_FALSE(contains_slash("a\\b"));
}

// A name counts as namespaced when some dot-separated segment still holds "__" after one known
// custom suffix (__c, __mdt, __e, __b or __x) is cut from its end. For example, "ns__Invoice__c"
// becomes "ns__Invoice" and is namespaced, while "Invoice__c" becomes "Invoice" and is not. A "__"
// with no suffix at all, as in "ns__Page", counts, and "__c" becomes empty and does not.
TEST(IsNamespacedName, LooksPastOneCustomSuffixPerSegment) {
  struct Case {
    std::string_view name;
    bool namespaced;
  };
  const Case cases[] = {
      {"ns__Invoice__c", true},
      {"Account.ns__Amount__c", true},
      {"ns__Rate__mdt", true},
      {"ns__Alert__e", true},
      {"ns__Big__b", true},
      {"ns__Ext__x", true},
      {"a__b__c", true},
      {"ns__Page", true},
      {"Invoice__c", false},
      {"Account.Amount__c", false},
      {"Big_Data__b", false},
      {"Ext__x", false},
      {"Rate__mdt", false},
      {"Account", false},
      {"__c", false},
      {"", false},
      // "__mdt" needs five bytes; a shorter segment keeps it.
      {"Type.Record", false},
      // Only one suffix is removed from a segment.
      {"Thing__c__c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_namespaced_name(c.name), c.namespaced) << c.name;
  }
}

// When the name has a dot, only the part after the first dot is checked. "ns__Object__c.Amount__c"
// is therefore false because "Amount__c" loses its suffix. A name with no dot is checked whole.
TEST(IsNamespacedMember, LooksOnlyAfterTheFirstDot) {
  EXPECT_FALSE(is_namespaced_member("ns__Object__c.Amount__c"));
  EXPECT_TRUE(is_namespaced_member("Account.ns__Amount__c"));
  EXPECT_TRUE(is_namespaced_member("ns__Thing__c"));
  EXPECT_FALSE(is_namespaced_member("Account.Rating"));
}

// The suffix picks the kind: __mdt gives CustomMetadataType, __e gives PlatformEvent and __c gives
// CustomObject. A namespaced name gives nullopt even when its suffix is known, and __b gives no
// kind. A bare "__c" with an empty stem still counts as CustomObject.
TEST(ObjectKindFromApiName, ReadsTheCustomSuffix) {
  struct Case {
    std::string_view name;
    std::optional<MetadataType> kind;
  };
  const Case cases[] = {
      {"Setting__mdt", MetadataType::CustomMetadataType},
      {"Alert__e", MetadataType::PlatformEvent},
      {"Invoice__c", MetadataType::CustomObject},
      {"Account", std::nullopt},
      {"__c", MetadataType::CustomObject},
      {"ns__Thing__c", std::nullopt},
      {"ns__Setting__mdt", std::nullopt},
      {"ns__Alert__e", std::nullopt},
      {"Big__b", std::nullopt},
      {"c", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(object_kind_from_api_name(c.name), c.kind) << c.name;
  }
}

// CustomObject accepts plain and namespaced names but refuses __mdt and __e, which belong to the
// other object kinds. CustomMetadataType needs __mdt and refuses a namespace, while PlatformEvent
// needs __e and allows one. Other types, such as CustomField and PermissionSet, pass any name.
TEST(NameMatchesTypeRule, AppliesSuffixesAndRefusesNamespacedMetadataTypes) {
  struct Case {
    MetadataType type;
    std::string_view name;
    bool matches;
  };
  // value() throws if the catalogue lacks the name, so a missing entry fails loudly and is not
  // skipped.
  const MetadataType permission_set = metadata_type_from_name("PermissionSet").value();
  const Case cases[] = {
      {MetadataType::CustomObject, "Invoice__c", true},
      {MetadataType::CustomObject, "Account", true},
      {MetadataType::CustomObject, "ns__Invoice__c", true},
      {MetadataType::CustomObject, "Setting__mdt", false},
      {MetadataType::CustomObject, "Alert__e", false},
      {MetadataType::CustomMetadataType, "Setting__mdt", true},
      {MetadataType::CustomMetadataType, "ns__Setting__mdt", false},
      {MetadataType::CustomMetadataType, "Setting__c", false},
      {MetadataType::CustomMetadataType, "mdt", false},
      {MetadataType::PlatformEvent, "Alert__e", true},
      {MetadataType::PlatformEvent, "ns__Alert__e", true},
      {MetadataType::PlatformEvent, "Alert__c", false},
      {MetadataType::CustomField, "anything at all", true},
      {permission_set, "ns__Admin", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_matches_type_rule(c.type, c.name), c.matches)
        << metadata_type_name(c.type) << " " << c.name;
  }
}

// With whole_name_only set, only an undotted name is valid. Otherwise the name needs a non-empty
// object part that starts with a letter, followed by a non-empty member part. The member may hold
// spaces and more dots, but no '/', '\\', tab, DEL or C1 control such as U+0085.
TEST(IsValidDottedName, ChecksObjectAndMemberParts) {
  struct Case {
    std::string_view name;
    bool whole_name_only;
    bool valid;
  };
  const Case cases[] = {
      {"Account.Rating", false, true},
      {"Account.Name.Extra", false, true},
      {"Account.My Field", false, true},
      {"Account.", false, false},
      {"Account", false, false},
      {".Rating", false, false},
      {"1Account.Rating", false, false},
      {"Account.a/b", false, false},
      {"Account.a\\b", false, false},
      {"Account.a\tb", false, false},
      {"Account.a\x7F", false, false},
      {"Account.a\xC2\x85", false, false},
      {"Account", true, true},
      {"Account.Rating", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_dotted_name(c.name, c.whole_name_only), c.valid)
        << c.name << " whole=" << c.whole_name_only;
  }
}

// Keys have the form "<layout>::<kind>:<item>". The split is at the first "::", so the item keeps
// any later "::" ("x::y"). The kind must be exactly "field" or "relatedList", with case respected.
// An empty layout or item, a single ':', or text after the first "::" that does not start with the
// kind all give nullopt.
TEST(ParseLayoutItemKey, ReadsFieldAndRelatedListKeys) {
  EXPECT_THAT(parse_layout_item_key("Account-Account Layout::field:Name"),
              Optional(LayoutItemKey{"Account-Account Layout", LayoutItemKind::Field, "Name"}));
  EXPECT_THAT(
      parse_layout_item_key("Case-Case Layout::relatedList:RelatedNoteList"),
      Optional(LayoutItemKey{"Case-Case Layout", LayoutItemKind::RelatedList, "RelatedNoteList"}));
  EXPECT_THAT(parse_layout_item_key("A::field:x::y"),
              Optional(LayoutItemKey{"A", LayoutItemKind::Field, "x::y"}));
  for (const std::string_view key :
       {"X::field:", "X::button:Save", "::field:Name", "X", "X:field:Name",
        "X::relatedList:", "X::Field:Name", "A::B::field:x"}) {
    EXPECT_EQ(parse_layout_item_key(key), std::nullopt) << key;
  }
}

} // namespace
} // namespace quillmark::metadata_types
